// The shell in real windows on the test display: the page served from the internal origin, the
// route fallback on reload, links to the maker's site and the close path of the main window and
// of a pop-up.

#include "WindowTesting.h"
#include "shell/BrowserApp.h"
#include "shell/BrowserList.h"
#include "shell/ProductInfo.h"
#include "support/DeviceManagerTesting.h"
#include "support/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Quorvane::Testing::ScopedDeviceManagerInstance;
using Quorvane::Testing::TemporaryFolder;

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LOCALAPPDATA", folder.path().c_str(), 1);
        statePath = (folder.path() / "window_state.txt").string();
        BrowserSettings settings = WindowTestSettings(folder.path(), VX_TEST_EXTENSIONS_DIR);
        settings.client.windowStatePath = statePath;
        settings.client.openExternal = [this](const std::string& url) { openedExternally.push_back(url); };
        app = std::make_unique<BrowserApp>(settings);
    }

    void TearDown() override {
        if (WebKitWebView* view = app->MainView(); view != nullptr && list.Size() > 0) {
            gtk_window_close(Client::HostWindow(view));
            RunLoopUntil([&] { return list.Size() == 0; });
        }
        app.reset();
        ::unsetenv("LOCALAPPDATA");
    }

    // Starts the app and waits for the start page to finish loading.
    WebKitWebView* Start() {
        app->Initialize();
        if (!RunLoopUntil([&] { return app->MainView() != nullptr; })) return nullptr;
        WebKitWebView* view = app->MainView();
        loads = std::make_unique<LoadCounter>(view);
        if (!loads->WaitForLoadAfter(0)) return nullptr;
        return view;
    }

    std::string Script(WebKitWebView* view, const std::string& body) {
        return RunPageScript(view, body).value_or("no answer");
    }

    TemporaryFolder folder;
    ScopedDeviceManagerInstance manager{Quorvane::Testing::makeTestDeviceManager(
        std::make_shared<Quorvane::Testing::VirtualMidiPortLayer>(), folder.path())};
    int quits = 0;
    BrowserList list{[this] { ++quits; }};
    std::string statePath;
    std::vector<std::string> openedExternally;
    std::unique_ptr<BrowserApp> app;
    std::unique_ptr<LoadCounter> loads;
};

TEST_F(ShellWindow, PageLoadsFromTheInternalOriginWithItsElements) {
    WebKitWebView* view = Start();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(list.Size(), 1u);
    // The page opens at the start address and puts its device list's path in its place once its
    // first scan has answered, which may come after the load has finished.
    const std::string devicesAddress = std::string(ProductInfo::internalOrigin) + "devices";
    RunLoopUntil([&] { return std::string(webkit_web_view_get_uri(view)) == devicesAddress; });
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), devicesAddress);
    EXPECT_EQ(Script(view, R"(
        const parts = [document.doctype.name, document.documentElement.lang, document.title,
          document.querySelector('base').getAttribute('href'),
          document.querySelector('meta[charset]').getAttribute('charset'),
          document.querySelector('script[src="main.js"]').defer,
          !!document.querySelector('body > #modal > #modalContent'),
          document.body.children[1].id, isSecureContext];
        return parts.join('|');)"),
              "html|en|Velmora X|/|utf-8|true|true|container|true");
    // The style sheet, the script and the font all came from the internal origin.
    EXPECT_EQ(Script(view, R"(
        await document.fonts.ready;
        const sheet = document.styleSheets[0];
        return [sheet.href, sheet.cssRules.length > 100, document.querySelector('#container nav') !== null,
                document.fonts.check('12px "Velmora Sans"')].join('|');)"),
              std::string(ProductInfo::internalOrigin) + "bootstrap.min.css|true|true|true");
}

TEST_F(ShellWindow, RoutesReloadAsThePageButSubresourcesAreDeclined) {
    WebKitWebView* view = Start();
    ASSERT_NE(view, nullptr);
    int before = loads->Finished();
    const std::string route = std::string(ProductInfo::internalOrigin) + "devices";
    webkit_web_view_load_uri(view, route.c_str());
    ASSERT_TRUE(loads->WaitForLoadAfter(before));
    const std::string pageCheck = "return location.href + '|' + !!document.getElementById('container');";
    EXPECT_EQ(Script(view, pageCheck), route + "|true");

    before = loads->Finished();
    webkit_web_view_reload(view);
    ASSERT_TRUE(loads->WaitForLoadAfter(before));
    EXPECT_EQ(Script(view, pageCheck), route + "|true");

    EXPECT_EQ(Script(view, R"(
        const status = (path) => fetch(path).then(r => r.status + ' ' + r.headers.get('content-type'), () => 'failed');
        return [await status('main.js'), await status('devices'), await status('main.js?v=2'),
                await status('Main.js'), await status('licenses.txt')].join('|');)"),
              "200 text/javascript|failed|failed|failed|failed");
}

TEST_F(ShellWindow, MakerLinksOpenOutsideAndTheWindowStays) {
    WebKitWebView* view = Start();
    ASSERT_NE(view, nullptr);
    // The list's path replaces the start address once the first scan has answered, which under
    // load comes after the load has finished: the window is where it stays before the link goes.
    const std::string devicesAddress = std::string(ProductInfo::internalOrigin) + "devices";
    ASSERT_TRUE(RunLoopUntil([&] { return std::string(webkit_web_view_get_uri(view)) == devicesAddress; }));
    Script(view, "location.href = 'https://WWW.velmora-x.example/help'; return 'sent';");
    ASSERT_TRUE(RunLoopUntil([&] { return !openedExternally.empty(); }));
    EXPECT_EQ(openedExternally, std::vector<std::string>{"https://www.velmora-x.example/help"});
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), devicesAddress);
}

TEST_F(ShellWindow, ClosingSavesThePlacementAndEndsTheLoop) {
    WebKitWebView* view = Start();
    ASSERT_NE(view, nullptr);
    GtkWindow* window = Client::HostWindow(view);
    ASSERT_TRUE(RunLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    const WindowState shown = Client::GetHostWindowRect(window);
    EXPECT_EQ(shown.width, 1400);
    EXPECT_EQ(shown.height, 900);

    gtk_window_close(window);
    ASSERT_TRUE(RunLoopUntil([&] { return quits > 0; }));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(list.Size(), 0u);
    std::ifstream file(statePath);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), std::to_string(shown.x) + "\n" + std::to_string(shown.y) + "\n1400\n900\n");
}

TEST_F(ShellWindow, APopUpClosedFirstSavesNothingAndTheMainWindowStillSavesItsOwn) {
    WebKitWebView* view = Start();
    ASSERT_NE(view, nullptr);
    GtkWindow* window = Client::HostWindow(view);
    ASSERT_TRUE(RunLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    const WindowState shown = Client::GetHostWindowRect(window);

    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
    Script(view, "window.open('about:blank', '_blank', 'width=420,height=320'); return 'opened';");
    ASSERT_TRUE(RunLoopUntil([&] { return list.Size() == 2; }));
    WebKitWebView* popup = list.Views().back();
    ASSERT_NE(popup, view);
    GtkWindow* popupWindow = Client::HostWindow(popup);
    ASSERT_NE(popupWindow, nullptr);
    ASSERT_TRUE(RunLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(popupWindow)); }));

    gtk_window_close(popupWindow);
    ASSERT_TRUE(RunLoopUntil([&] { return list.Size() == 1; }));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(std::filesystem::exists(statePath));

    gtk_window_close(window);
    ASSERT_TRUE(RunLoopUntil([&] { return quits > 0; }));
    std::ifstream file(statePath);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), std::to_string(shown.x) + "\n" + std::to_string(shown.y) + "\n1400\n900\n");
}

TEST_F(ShellWindow, OpensAtASavedPlacement) {
    {
        std::ofstream file(statePath);
        file << "100\n50\n800\n600\n";
    }
    WebKitWebView* view = Start();
    ASSERT_NE(view, nullptr);
    GtkWindow* window = Client::HostWindow(view);
    ASSERT_TRUE(RunLoopUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    EXPECT_EQ(Client::GetHostWindowRect(window), (WindowState{100, 50, 800, 600}));
}

TEST_F(ShellWindow, ScreenshotAfterFirstPaint) {
    WebKitWebView* view = Start();
    ASSERT_NE(view, nullptr);
    // Two animation frames: the page has painted at least once.
    Script(view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return 'painted';");
    cairo_surface_t* shot = nullptr;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer out) {
            *static_cast<cairo_surface_t**>(out) =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        },
        &shot);
    ASSERT_TRUE(RunLoopUntil([&] { return shot != nullptr; }));
    std::filesystem::create_directories(VX_TEST_ARTIFACTS_DIR);
    const std::string path = std::string(VX_TEST_ARTIFACTS_DIR) + "/shell-window.png";
    EXPECT_EQ(cairo_surface_write_to_png(shot, path.c_str()), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(cairo_image_surface_get_width(shot), 0);
    cairo_surface_destroy(shot);
}

} // namespace
