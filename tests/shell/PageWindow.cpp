#include "PageWindow.h"

#include "core/CrashReport.h"
#include "support/Patience.h"

#include <cairo.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace Quorvane::Testing {

std::string ScriptString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void PageWindow::SetUp() {
    output = std::make_unique<StandardStreamCapture>();
    ::setenv("LOCALAPPDATA", folder.path().c_str(), 1);
    CrashReport::StartCrashReporting();
}

void PageWindow::TearDown() {
    if (view != nullptr && list.Size() > 0) {
        gtk_window_close(Client::HostWindow(view));
        RunLoopUntil([&] { return list.Size() == 0; });
    }
    if (messageHook != 0) g_signal_remove_emission_hook(messageSignal, messageHook);
    loads.reset();
    app.reset();
    for (auto& unit : secondGeneration) unit->stop();
    CrashReport::Stop();
    ::unsetenv("LOCALAPPDATA");
    const std::string text = output->text();
    output.reset();
    if (HasFailure()) std::fprintf(stderr, "The program's output during the test:\n%s\n", text.c_str());
}

SimulatedSysEx2Unit& PageWindow::AddSecondGenerationUnit(std::uint16_t productId, std::uint64_t serialNumber) {
    const std::string id = "p" + std::to_string(++portCount);
    auto farEnd = layer->addPortPair({"Unit " + id, id});
    secondGeneration.push_back(std::make_unique<SimulatedSysEx2Unit>(productId, serialNumber));
    secondGeneration.back()->attach(farEnd);
    secondGenerationPorts.push_back(std::move(farEnd));
    return *secondGeneration.back();
}

SimulatedSysEx1Unit& PageWindow::AddFirstGenerationUnit(std::uint16_t productId, std::uint64_t serialNumber) {
    const std::string id = "p" + std::to_string(++portCount);
    firstGeneration.push_back(std::make_unique<SimulatedSysEx1Unit>(*layer, MidiPortInfo{"Unit " + id, id},
                                                                    productId, serialNumber));
    return *firstGeneration.back();
}

SimulatedSysEx2Unit& PageWindow::AddRestartableSecondGenerationUnit() {
    const std::string id = "p" + std::to_string(++portCount);
    secondGeneration.push_back(std::make_unique<SimulatedSysEx2Unit>(SimulatedSysEx2Unit::defaultProductId,
                                                                     SimulatedSysEx2Unit::defaultSerialNumber));
    secondGeneration.back()->attachRestartable(*layer, MidiPortInfo{"Unit " + id, id});
    secondGenerationPorts.push_back(nullptr);
    return *secondGeneration.back();
}

const std::shared_ptr<VirtualMidiFarEnd>& PageWindow::FarEndOf(const SimulatedSysEx2Unit& unit) const {
    for (std::size_t i = 0; i < secondGeneration.size(); ++i) {
        if (secondGeneration[i].get() == &unit) return secondGenerationPorts[i];
    }
    throw std::invalid_argument("not a unit of this window");
}

void PageWindow::BeforePageMessage(const std::string& name, std::function<void()> action) {
    awaitedMessage = name;
    beforeAwaitedMessage = std::move(action);
    if (messageHook == 0) {
        // An emission hook runs before the signal's handlers, the program's among them.
        messageSignal = g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW);
        messageHook = g_signal_add_emission_hook(messageSignal, 0, &PageWindow::PageMessageHook, this, nullptr);
    }
}

gboolean PageWindow::PageMessageHook(GSignalInvocationHint*, guint count, const GValue* values, gpointer window) {
    auto* self = static_cast<PageWindow*>(window);
    if (count < 2 || !self->beforeAwaitedMessage) return TRUE;
    auto* message = WEBKIT_USER_MESSAGE(g_value_get_object(&values[1]));
    if (message == nullptr || self->awaitedMessage != webkit_user_message_get_name(message)) return TRUE;
    const auto action = std::exchange(self->beforeAwaitedMessage, nullptr);
    action();
    return TRUE;
}

bool PageWindow::Open() {
    auto settings = WindowTestSettings(folder.path(), VX_TEST_EXTENSIONS_DIR);
    settings.client.diagnosticsSleep = [this](std::chrono::milliseconds interval) {
        if (diagnosticsSleep) diagnosticsSleep(interval);
    };
    settings.client.revealInFileManager = [this](const std::string& path) { revealed.push_back(path); };
    app = std::make_unique<BrowserApp>(std::move(settings));
    app->Initialize();
    if (!RunLoopUntil([&] { return app->MainView() != nullptr; })) return false;
    view = app->MainView();
    loads = std::make_unique<LoadCounter>(view);
    return loads->WaitForLoadAfter(0);
}

bool PageWindow::OpenFirstUnitSection(const std::string& section) {
    const std::string tab = "header a[href$='/" + section + "']";
    return Open() && WaitFor("document.querySelector('#deviceTable tbody th a')") &&
           Click("#deviceTable tbody th a") && WaitFor("document.querySelector(" + ScriptString(tab) + ")") &&
           Click(tab) && WaitFor("location.pathname.endsWith(" + ScriptString("/" + section) + ")");
}

std::string PageWindow::Script(const std::string& body) {
    return RunPageScript(view, body).value_or("no answer");
}

bool PageWindow::WaitFor(const std::string& expression) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const std::string check = "try { return String(!!(" + expression + ")); } catch (e) { return 'false'; }";
    while (std::chrono::steady_clock::now() < deadline) {
        // Each look has a deadline of its own: a look sent as the page navigates can go
        // unanswered, and must not take the whole wait with it.
        if (RunPageScript(view, check, std::chrono::seconds(5)) == "true") return true;
        // Lets the page and the program work a little before the next look.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        RunLoopUntil([&] { return std::chrono::steady_clock::now() >= next; });
    }
    return false;
}

bool PageWindow::Click(const std::string& selector) {
    return Script("const e = document.querySelector(" + ScriptString(selector) +
                  "); if (!e) return 'none'; e.click(); return 'ok';") == "ok";
}

bool PageWindow::Fill(const std::string& selector, const std::string& text) {
    return Script("const e = document.querySelector(" + ScriptString(selector) + "); if (!e) return 'none';"
                  "e.focus(); e.value = " + ScriptString(text) + ";"
                  "e.dispatchEvent(new Event('input', {bubbles: true})); return 'ok';") == "ok";
}

bool PageWindow::Choose(const std::string& selector, const std::string& value) {
    return Script("const s = document.querySelector(" + ScriptString(selector) + "); const v = " +
                  ScriptString(value) + "; if (!s || ![...s.options].some(o => o.value === v)) return 'none';"
                  "s.value = v; s.dispatchEvent(new Event('change', {bubbles: true})); return 'ok';") == "ok";
}

std::optional<std::string> PageWindow::Text(const std::string& selector) {
    const std::string answer = Script("const e = document.querySelector(" + ScriptString(selector) +
                                      "); return e ? 't' + e.textContent : 'n';");
    if (answer.empty() || answer[0] != 't') return std::nullopt;
    return answer.substr(1);
}

std::string PageWindow::Path() { return Script("return location.pathname;"); }

bool PageWindow::Focus(const std::string& selector) {
    return Script("const e = document.querySelector(" + ScriptString(selector) +
                  "); if (!e) return 'none'; e.focus(); return document.activeElement === e ? 'ok' : 'unfocused';") ==
           "ok";
}

std::string PageWindow::FocusedName() {
    return Script("const e = document.activeElement;"
                  "return e ? (e.getAttribute('aria-label') || e.textContent.trim()) : '';");
}

void PageWindow::PressKey(unsigned keyval) {
    GtkWidget* toplevel = GTK_WIDGET(Client::HostWindow(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    GdkDisplay* display = gtk_widget_get_display(toplevel);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
        event->key.send_event = FALSE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
        gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

bool PageWindow::Reload() {
    const int before = loads->Finished();
    webkit_web_view_reload(view);
    return loads->WaitForLoadAfter(before);
}

std::optional<std::string> PageWindow::Screenshot(const std::string& name) {
    struct Snapshot {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } snapshot;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer out) {
            auto* taken = static_cast<Snapshot*>(out);
            taken->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            taken->done = true;
        },
        &snapshot);
    if (!RunLoopUntil([&] { return snapshot.done; }) || snapshot.surface == nullptr) return std::nullopt;
    cairo_surface_t* shot = snapshot.surface;
    std::filesystem::create_directories(VX_TEST_ARTIFACTS_DIR);
    const std::string path = std::string(VX_TEST_ARTIFACTS_DIR) + "/" + name + ".png";
    const bool written = cairo_surface_write_to_png(shot, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(shot);
    if (!written) return std::nullopt;
    return path;
}

namespace {

// The visible file-chooser dialog among the toplevel windows, or null.
GtkFileChooserDialog* ShowingFileDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooserDialog* found = nullptr;
    for (GList* it = windows; it != nullptr && found == nullptr; it = it->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            found = GTK_FILE_CHOOSER_DIALOG(it->data);
    }
    g_list_free(windows);
    return found;
}

} // namespace

bool PageWindow::FileDialogShowing() { return ShowingFileDialog() != nullptr; }

PageWindow::FileDialogSeen PageWindow::DescribeFileDialog(GtkFileChooserDialog* dialog) const {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    FileDialogSeen seen;
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    seen.title = title != nullptr ? title : "";
    seen.save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
    seen.confirmsOverwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
    seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
    seen.transientForMainWindow = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == Client::HostWindow(view);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* it = filters; it != nullptr; it = it->next) {
        const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(it->data));
        seen.filterNames.push_back(name != nullptr ? name : "");
    }
    g_slist_free(filters);
    return seen;
}

std::optional<PageWindow::FileDialogSeen> PageWindow::AnswerFileDialog(const std::string& path) {
    GtkFileChooserDialog* dialog = nullptr;
    if (!RunLoopUntil([&] { return (dialog = ShowingFileDialog()) != nullptr; })) return std::nullopt;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    const FileDialogSeen seen = DescribeFileDialog(dialog);
    const std::filesystem::path chosen(path);
    if (seen.save) {
        gtk_file_chooser_set_current_folder(chooser, chosen.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, chosen.filename().c_str());
    } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
    // The chooser loads the folder before it selects; answer once it holds the path.
    const bool holds = RunLoopUntil([&] {
        gchar* current = gtk_file_chooser_get_filename(chooser);
        const bool same = current != nullptr && path == current;
        g_free(current);
        return same;
    });
    if (!holds) return std::nullopt;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return seen;
}

std::optional<PageWindow::FileDialogSeen> PageWindow::CancelFileDialog() {
    GtkFileChooserDialog* dialog = nullptr;
    if (!RunLoopUntil([&] { return (dialog = ShowingFileDialog()) != nullptr; })) return std::nullopt;
    const FileDialogSeen seen = DescribeFileDialog(dialog);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return seen;
}

} // namespace Quorvane::Testing
