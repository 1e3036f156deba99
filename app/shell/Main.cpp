// The program's entry point. WebKit starts its own web and network processes, so this
// executable only ever runs as the browser process; a start in another role ends at once.

#include "juce/JuceDeviceManager.h"
#include "manager/DeviceManager.h"
#include "network/RtpMidiDeviceManager.h"
#include "shell/AppDataFolder.h"
#include "core/AppLog.h"
#include "shell/BrowserApp.h"
#include "shell/BrowserList.h"
#include "shell/CallbackGuard.h"
#include "core/CrashReport.h"
#include "core/LibraryLogForwarder.h"
#include "shell/ProcessType.h"
#include "shell/ProductInfo.h"
#include "shell/UpdateChecker.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The web extension sits in "web-extensions" beside the executable.
std::string ExtensionsDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (executable.parent_path() / "web-extensions").string();
}

// Ctrl+C and SIGTERM end the program the way closing its windows does: each window closes (and
// saves its placement), the last one ends the main loop, and the shut-down below runs in its
// order. With no window open, or on a second signal, the loop ends at once.
struct QuitSignals {
    bool closing = false;

    static gboolean Received(gpointer data) {
        GuardCallback("quit signal", [&] { static_cast<QuitSignals*>(data)->Quit(); });
        return G_SOURCE_CONTINUE;
    }

    void Quit() {
        BrowserList* list = BrowserList::GetInstance();
        if (closing || list == nullptr || list->Size() == 0) {
            AppLog(AppLogLevel::Info, "APP", "Quit signal: ending the main loop");
            gtk_main_quit();
            return;
        }
        closing = true;
        AppLog(AppLogLevel::Info, "APP", "Quit signal: closing the windows");
        const std::vector<WebKitWebView*> views(list->Views().begin(), list->Views().end());
        for (WebKitWebView* view : views) {
            if (GtkWindow* window = Client::HostWindow(view)) gtk_window_close(window);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    CreateAppDataFolder();
    CrashReport::StartCrashReporting();
    const CommandLine commandLine = CommandLine::FromArgv(argc, argv);
    if (GetProcessType(commandLine) != ProcessType::Browser) return 0;

    const AppLogFile logFile(LogFilePath());
    InstallLibraryLogForwarder();
    AppLog(AppLogLevel::Info, "APP", ProductInfo::startBanner);
    AppLog(AppLogLevel::Info, "APP", ProductInfo::versionBanner);

    BrowserList browserList([] { gtk_main_quit(); });
    if (!gtk_init_check(&argc, &argv)) {
        AppLog(AppLogLevel::Error, "APP", "Cannot open the display; the window cannot be shown");
        return 1;
    }
    QuitSignals quitSignals;
    const guint interruptSource = g_unix_signal_add(SIGINT, QuitSignals::Received, &quitSignals);
    const guint terminateSource = g_unix_signal_add(SIGTERM, QuitSignals::Received, &quitSignals);
    Quorvane::useJuceDeviceManager();

    BrowserSettings settings;
    settings.cachePath = WebCacheFolder();
    settings.extensionsDirectory = ExtensionsDirectory();
    BrowserApp app(settings);
    app.Initialize();

    UpdateChecker updates;
    updates.SetAppcastUrl(ProductInfo::updateFeedUrl);
    updates.SetAppBuildVersion(ProductInfo::version);
    updates.Init();
    updates.CheckUpdateWithoutUi();

    gtk_main();
    // From here a signal takes its default action again, so a shut-down that hangs can be ended.
    g_source_remove(interruptSource);
    g_source_remove(terminateSource);

    updates.Cleanup();
    AppLog(AppLogLevel::Info, "APP", "Shut-down: update checker stopped");
    app.StopDeviceCalls();
    AppLog(AppLogLevel::Info, "APP", "Shut-down: device call worker stopped");
    app.Shutdown();
    AppLog(AppLogLevel::Info, "APP", "Shut-down: browser stopped");
    Quorvane::RtpMidiDeviceManager::shutdownAll();
    Quorvane::DeviceManager::releaseInstance();
    AppLog(AppLogLevel::Info, "APP", "Shut-down: network MIDI stopped");
    return 0;
}
