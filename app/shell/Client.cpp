#include "shell/Client.h"

#include "api/ApiArguments.h"
#include "desktop/DiagnosticsReport.h"
#include "foundation/Log.h"
#include "manager/DeviceManager.h"
#include "shell/AlsaSequencerPorts.h"
#include "shell/FileManagerReveal.h"
#include "shell/AppDataFolder.h"
#include "core/AppLog.h"
#include "shell/BridgeMessages.h"
#include "bridge/BridgeWire.h"
#include "shell/BrowserList.h"
#include "shell/CallbackGuard.h"
#include "shell/ContextMenuPruning.h"
#include "shell/ExternalLinks.h"
#include "shell/ProductInfo.h"

#include <gio/gio.h>

#include <array>

namespace {

constexpr int defaultWidth = 1400;
constexpr int defaultHeight = 900;
constexpr const char* viewKey = "vx-web-view";
constexpr const char* iconName = "velmora-x";

// Browser navigation, delete and reload commands; the browser's find, print and view-source
// commands have no counterpart in WebKit's menu.
constexpr std::array<int, 5> removedCommands{
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
};

class WebKitMenu final : public PrunableMenu {
public:
    explicit WebKitMenu(WebKitContextMenu* menu) : menu(menu) {}
    int Count() const override { return static_cast<int>(webkit_context_menu_get_n_items(menu)); }
    bool IsSeparator(int index) const override { return webkit_context_menu_item_is_separator(item(index)); }
    int Command(int index) const override { return webkit_context_menu_item_get_stock_action(item(index)); }
    void RemoveAt(int index) override { webkit_context_menu_remove(menu, item(index)); }

private:
    WebKitContextMenuItem* item(int index) const {
        return webkit_context_menu_get_item_at_position(menu, static_cast<guint>(index));
    }
    WebKitContextMenu* menu;
};

} // namespace

Client::Client(WebKitWebContext* context, ClientOptions options) : context(context), options(std::move(options)) {
    if (this->options.windowStatePath.empty()) this->options.windowStatePath = WindowStatePath();
    resourceProvider = std::make_unique<BinaryResourceProvider>(ProductInfo::internalOrigin);
    deviceManager = Quorvane::DeviceManager::getInstance();
    self = std::make_shared<Client*>(this);
    // Finished calls come back to the main loop; one whose Client is gone by then is dropped.
    worker = std::make_unique<ApiCallWorker>([weak = std::weak_ptr<Client*>(self)](BrowserId browser, ApiReply reply) {
        struct Posted {
            std::weak_ptr<Client*> client;
            BrowserId browser;
            ApiReply reply;
        };
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                GuardCallback("device call reply", [&] {
                    auto* posted = static_cast<Posted*>(data);
                    if (const auto client = posted->client.lock()) (*client)->DeliverReply(posted->browser, posted->reply);
                });
                return G_SOURCE_REMOVE;
            },
            new Posted{weak, browser, std::move(reply)}, [](gpointer data) { delete static_cast<Posted*>(data); });
    });
    registry = std::make_unique<DeviceRegistry>(deviceManager);
    dispatcher = std::make_unique<MessageDispatcher>(
        *registry, [this](BrowserId browser, ApiReply reply) { SendReply(browser, dispatchToken, reply); },
        [this](ApiCall call) {
            for (auto it = pendingReplies.begin(); it != pendingReplies.end();) {
                it = it->second.reply.expired() ? pendingReplies.erase(it) : std::next(it);
            }
            pendingReplies[call.reply.get()] = {call.reply, dispatchToken};
            return worker->Post(std::move(call));
        },
        [this](BrowserId browser, MessageDispatcher::FileDialogRequest request, ApiReply reply) {
            OpenFileDialog(browser, std::move(request), std::move(reply));
        },
        [this](std::atomic<bool>& running) { return RunDiagnostics(running); });
    worker->Start();
    RefreshDevices();
}

Client::~Client() {
    fileDialog.Discard();
    StopDeviceCalls();
    self.reset();
    resourceProvider.reset();
    dispatcher.reset();
    registry.reset();
    deviceManager.reset();
}

void Client::StopDeviceCalls() { worker->Stop(); }

void Client::RefreshDevices() { registry->Refresh(); }

void Client::OpenFileDialog(BrowserId browser, MessageDispatcher::FileDialogRequest request, ApiReply reply) {
    // The answer comes after this dispatch, maybe after a reload: it keeps this call's context.
    const std::uint64_t token = dispatchToken;
    const auto view = views.find(browser);
    if (fileDialogBrowser || view == views.end()) {
        SendReply(browser, token, reply);
        return;
    }
    GtkWindow* parent = HostWindow(view->second);
    fileDialogBrowser = browser;
    auto answer = [weak = std::weak_ptr<Client*>(self), browser, token, reply](std::optional<std::string> path) {
        if (const auto client = weak.lock()) (*client)->AnswerFileDialog(browser, token, reply, std::move(path));
    };
    if (options.openFileDialog) {
        options.openFileDialog(parent, request, std::move(answer));
        return;
    }
    if (!fileDialog.Open(parent, request.filters, request.title, request.save, std::move(answer))) {
        fileDialogBrowser.reset();
        SendReply(browser, token, reply);
    }
}

void Client::AnswerFileDialog(BrowserId browser, std::uint64_t token, const ApiReply& reply,
                              std::optional<std::string> path) {
    fileDialogBrowser.reset();
    if (path) {
        // Linux file names are bytes; the bridge carries text, so such a name cannot travel.
        if (!g_utf8_validate(path->c_str(), -1, nullptr)) {
            gchar* shown = g_filename_display_name(path->c_str());
            AppLog(AppLogLevel::Warn, "APP",
                   "File selected with a name that is not UTF-8, answered as cancelled: " +
                       Quorvane::escapeForLog(shown));
            g_free(shown);
        } else {
            reply->GetArgumentList()->SetValue(1, MakeStringValue(*path));
            AppLog(AppLogLevel::Info, "APP", "File selected: " + Quorvane::escapeForLog(*path));
        }
    }
    SendReply(browser, token, reply);
}

std::string Client::RunDiagnostics(std::atomic<bool>& diagnosticsRunning) {
    DiagnosticsEnvironment environment;
    environment.manager = deviceManager;
    environment.sequencer = std::make_shared<AlsaSequencerPorts>();
    environment.dataFolder = AppDataFolder();
    environment.discovery.sleep = options.diagnosticsSleep;
    if (const auto manager = std::dynamic_pointer_cast<Quorvane::DeviceManager>(deviceManager)) {
        environment.layerInputs = [manager] { return manager->midiPortLayer()->availableInputs(); };
        environment.layerOutputs = [manager] { return manager->midiPortLayer()->availableOutputs(); };
        environment.discovery.transferRunning = [manager] { return manager->transferOrFirmwareUpdateRunning(); };
    }
    environment.reveal = options.revealInFileManager ? options.revealInFileManager : RevealInFileManager;
    return RunDiagnosticsReport(diagnosticsRunning, environment);
}

WebKitWebView* Client::CreateMainWindow(const std::string& url, const std::optional<WindowState>& placement) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    mainView = view;
    CreateWindowFor(view);
    GtkWindow* window = HostWindow(view);
    if (placement) {
        gtk_window_move(window, placement->x, placement->y);
        gtk_window_set_default_size(window, placement->width, placement->height);
    } else {
        gtk_window_set_default_size(window, defaultWidth, defaultHeight);
    }
    gtk_widget_show_all(GTK_WIDGET(window));
    webkit_web_view_load_uri(view, url.c_str());
    return view;
}

WebKitWebView* Client::CreateWindowFor(WebKitWebView* view) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_object_set_data(G_OBJECT(window), viewKey, view);
    ConnectView(view);
    g_signal_connect(window, "delete-event", G_CALLBACK(DeleteEventThunk), view);
    g_signal_connect(window, "destroy", G_CALLBACK(DestroyThunk), view);
    g_object_set_data(G_OBJECT(view), "vx-client", this);
    OnAfterCreated(view);
    return view;
}

void Client::ConnectView(WebKitWebView* view) {
    views[webkit_web_view_get_page_id(view)] = view;
    g_signal_connect(view, "user-message-received", G_CALLBACK(UserMessageThunk), this);
    g_signal_connect(view, "notify::title", G_CALLBACK(TitleThunk), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(DecidePolicyThunk), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(ContextMenuThunk), this);
    g_signal_connect(view, "create", G_CALLBACK(CreateThunk), this);
}

GtkWindow* Client::HostWindow(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

std::vector<MonitorRect> Client::Monitors() {
    std::vector<MonitorRect> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor == nullptr) continue;
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        monitors.push_back({area.x, area.y, area.width, area.height});
    }
    return monitors;
}

WindowState Client::GetHostWindowRect(GtkWindow* window) {
    if (window == nullptr || !gtk_widget_get_realized(GTK_WIDGET(window))) return {};
    WindowState state;
    gtk_window_get_position(window, &state.x, &state.y);
    gtk_window_get_size(window, &state.width, &state.height);
    return state;
}

void Client::OnAfterCreated(WebKitWebView* view) {
    if (auto* list = BrowserList::GetInstance()) list->Add(view);
}

bool Client::DoClose(WebKitWebView* view) {
    // A pop-up's placement would replace the main window's.
    if (view == mainView) SaveWindowState(options.windowStatePath, GetHostWindowRect(HostWindow(view)));
    return false;
}

void Client::OnBeforeClose(WebKitWebView* view) {
    pendingNavigations.erase(view);
    if (view == mainView) mainView = nullptr;
    const BrowserId id = webkit_web_view_get_page_id(view);
    if (auto* list = BrowserList::GetInstance()) list->Remove(view);
    views.erase(id);
    dispatcher->ForgetBrowser(id);
    // Its dialog goes with it, unanswered: nobody waits for the reply any more.
    if (fileDialogBrowser == id) {
        fileDialog.Discard();
        fileDialogBrowser.reset();
    }
}

void Client::OnTitleChange(WebKitWebView* view) { SetWindowIcon(view); }

void Client::SetWindowIcon(WebKitWebView* view) {
    // A themed icon by name: when the theme has none, the window keeps the icon it has.
    if (GtkWindow* window = HostWindow(view)) gtk_window_set_icon_name(window, iconName);
}

void Client::OpenExternal(const std::string& url) {
    if (options.openExternal) {
        options.openExternal(url);
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        AppLog(AppLogLevel::Warn, "APP",
               "Could not open " + Quorvane::escapeForLog(url) + " in the system browser: " +
                   Quorvane::escapeForLog(error != nullptr ? error->message : "unknown error"));
        if (error != nullptr) g_error_free(error);
    }
}

bool Client::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return false;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr) return false;
    const std::string url(uri);
    if (IsExternalUrl(url, ProductInfo::makerWebDomain)) {
        OpenExternal(url);
        webkit_policy_decision_ignore(decision);
        return true;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && url.starts_with(resourceProvider->Prefix())) {
        pendingNavigations[view] = url;
    }
    return false;
}

void Client::OnBeforeContextMenu(WebKitContextMenu* menu) {
    WebKitMenu adapter(menu);
    PruneContextMenu(adapter, removedCommands);
}

WebKitWebView* Client::OnCreatePopup(WebKitWebView* view) {
    auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr));
    g_signal_connect(popup, "ready-to-show", G_CALLBACK(ReadyToShowThunk), this);
    return popup;
}

void Client::HandleSchemeRequest(WebKitURISchemeRequest* request) {
    const std::string url = webkit_uri_scheme_request_get_uri(request);
    bool isNavigation = false;
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
        const auto pending = pendingNavigations.find(view);
        if (pending != pendingNavigations.end() && pending->second == url) {
            isNavigation = true;
            pendingNavigations.erase(pending);
        }
    }
    if (const auto response = resourceProvider->OnRequest(url, isNavigation)) {
        GInputStream* stream = g_memory_input_stream_new_from_data(
            response->bytes.data(), static_cast<gssize>(response->bytes.size()), nullptr);
        WebKitURISchemeResponse* answer =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(response->bytes.size()));
        webkit_uri_scheme_response_set_status(answer, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(answer, response->mimeType.c_str());
        // The page's own scripts read the type back from the headers, as from any server.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", response->mimeType.c_str());
        webkit_uri_scheme_response_set_http_headers(answer, headers); // takes the headers over
        webkit_uri_scheme_request_finish_with_response(request, answer);
        g_object_unref(answer);
        g_object_unref(stream);
        return;
    }
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such resource");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void Client::DeliverReply(BrowserId browser, ApiReply reply) {
    const auto pending = pendingReplies.find(reply.get());
    if (pending == pendingReplies.end()) {
        AppLog(AppLogLevel::Error, "IPC", "No page context for a reply to browser " + std::to_string(browser));
        return;
    }
    const std::uint64_t token = pending->second.token;
    pendingReplies.erase(pending);
    SendReply(browser, token, reply);
}

void Client::SendReply(BrowserId browser, std::uint64_t token, const ApiReply& reply) {
    // A closed view takes its page with it: nothing is waiting for the reply.
    const auto view = views.find(browser);
    if (view == views.end() || !reply) return;
    WebKitUserMessage* message =
        webkit_user_message_new(reply->GetName().c_str(), BridgeMessages::Encode(*reply, token));
    webkit_web_view_send_message_to_page(view->second, message, nullptr, nullptr, nullptr);
}

void Client::OnBridgeMessage(WebKitWebView* view, WebKitUserMessage* message) {
    const std::string name = webkit_user_message_get_name(message);
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !std::string(uri).starts_with(resourceProvider->Prefix())) {
        AppLog(AppLogLevel::Warn, "IPC",
               "Dropping bridge message " + Quorvane::escapeForLog(name) + " from a page outside the program");
        return;
    }
    auto decoded = BridgeMessages::Decode(name, webkit_user_message_get_parameters(message));
    if (!decoded.message) {
        AppLog(AppLogLevel::Error, "IPC", "Malformed bridge message " + Quorvane::escapeForLog(name));
        return;
    }
    dispatchToken = decoded.token;
    dispatcher->Dispatch(webkit_web_view_get_page_id(view), decoded.message);
}

gboolean Client::UserMessageThunk(WebKitWebView* view, WebKitUserMessage* message, gpointer client) {
    GuardCallback("bridge message", [&] { static_cast<Client*>(client)->OnBridgeMessage(view, message); });
    return TRUE;
}

gboolean Client::DeleteEventThunk(GtkWidget*, GdkEvent*, gpointer view) {
    return GuardCallback<gboolean>("window close", FALSE, [&] {
        auto* webView = static_cast<WebKitWebView*>(view);
        auto* client = static_cast<Client*>(g_object_get_data(G_OBJECT(webView), "vx-client"));
        return client != nullptr && client->DoClose(webView) ? TRUE : FALSE;
    });
}

void Client::DestroyThunk(GtkWidget*, gpointer view) {
    GuardCallback("window destroy", [&] {
        auto* webView = static_cast<WebKitWebView*>(view);
        if (auto* client = static_cast<Client*>(g_object_get_data(G_OBJECT(webView), "vx-client")))
            client->OnBeforeClose(webView);
    });
}

void Client::TitleThunk(WebKitWebView* view, GParamSpec*, gpointer client) {
    GuardCallback("title change", [&] { static_cast<Client*>(client)->OnTitleChange(view); });
}

gboolean Client::DecidePolicyThunk(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer client) {
    return GuardCallback<gboolean>("navigation policy", FALSE, [&] {
        return static_cast<Client*>(client)->OnDecidePolicy(view, decision, type) ? TRUE : FALSE;
    });
}

gboolean Client::ContextMenuThunk(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer client) {
    GuardCallback("context menu", [&] { static_cast<Client*>(client)->OnBeforeContextMenu(menu); });
    return FALSE;
}

GtkWidget* Client::CreateThunk(WebKitWebView* view, WebKitNavigationAction*, gpointer client) {
    return GuardCallback<GtkWidget*>("pop-up creation", nullptr,
                                     [&] { return GTK_WIDGET(static_cast<Client*>(client)->OnCreatePopup(view)); });
}

void Client::ReadyToShowThunk(WebKitWebView* view, gpointer client) {
    GuardCallback("pop-up window", [&] {
        auto* self = static_cast<Client*>(client);
        self->CreateWindowFor(view);
        GtkWindow* window = HostWindow(view);
        WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
        GdkRectangle geometry{0, 0, 0, 0};
        webkit_window_properties_get_geometry(properties, &geometry);
        if (geometry.width > 0 && geometry.height > 0)
            gtk_window_set_default_size(window, geometry.width, geometry.height);
        gtk_widget_show_all(GTK_WIDGET(window));
    });
}
