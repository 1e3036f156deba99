#include "WindowTesting.h"

#include <memory>

BrowserSettings WindowTestSettings(const std::filesystem::path& folder, const std::string& extensionsDirectory) {
    BrowserSettings settings;
    settings.cachePath = (folder / "web-cache").string();
    settings.extensionsDirectory = extensionsDirectory;
    settings.client.windowStatePath = (folder / "window_state.txt").string();
    settings.client.openExternal = [](const std::string&) {};
    return settings;
}

bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Wakes the blocking iteration now and then, so the deadline is seen without any event.
    const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool reached = done();
    while (!reached && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
        reached = done();
    }
    g_source_remove(tick);
    return reached;
}

std::optional<std::string> RunPageScript(WebKitWebView* view, const std::string& body,
                                         std::chrono::milliseconds deadline) {
    struct Outcome {
        bool finished = false;
        std::optional<std::string> value;
    };
    // Shared with the callback, which may come after the deadline or never.
    const auto outcome = std::make_shared<Outcome>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::shared_ptr<Outcome>> held(static_cast<std::shared_ptr<Outcome>*>(data));
            Outcome& out = **held;
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                char* text = jsc_value_to_string(value);
                out.value = text != nullptr ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                out.value = std::string("script failed: ") + (error != nullptr ? error->message : "?");
                if (error != nullptr) g_error_free(error);
            }
            out.finished = true;
        },
        new std::shared_ptr<Outcome>(outcome));
    if (!RunLoopUntil([&] { return outcome->finished; }, deadline)) return std::nullopt;
    return outcome->value;
}

LoadCounter::LoadCounter(WebKitWebView* view) : view(WEBKIT_WEB_VIEW(g_object_ref(view))) {
    handler = g_signal_connect(view, "load-changed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                                   if (event == WEBKIT_LOAD_FINISHED) ++static_cast<LoadCounter*>(self)->finished;
                               }),
                               this);
}

LoadCounter::~LoadCounter() {
    // A destroyed widget has dropped its handlers already.
    if (g_signal_handler_is_connected(view, handler)) g_signal_handler_disconnect(view, handler);
    g_object_unref(view);
}

bool LoadCounter::WaitForLoadAfter(int previous) {
    return RunLoopUntil([&] { return finished > previous; });
}
