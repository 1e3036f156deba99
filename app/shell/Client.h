#pragma once

// The browser side of every window: brings up the page's resource provider and the device
// manager, creates the windows and answers WebKit about their life span, navigation, context
// menus and the internal origin's requests. UI thread only.

#include "api/ApiCallWorker.h"
#include "api/DeviceRegistry.h"
#include "api/MessageDispatcher.h"
#include "manager/QuorvaneDevice.h"
#include "manager/QuorvaneDeviceManager.h"
#include "shell/NativeFileDialog.h"
#include "shell/ResourceProvider.h"
#include "shell/WindowState.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ClientOptions {
    // Opens an address in the system browser; empty: through GIO.
    std::function<void(const std::string& url)> openExternal;
    // Where the placement is read and written; empty: WindowStatePath().
    std::string windowStatePath;
    // Shows a file dialog for a window and answers once with the path or nothing; empty: the
    // toolkit's native file chooser.
    std::function<void(GtkWindow* parent, const MessageDispatcher::FileDialogRequest& request,
                       NativeFileDialog::Answer answer)>
        openFileDialog;
    // The diagnostics report's wait between its polls; empty: a real sleep.
    std::function<void(std::chrono::milliseconds)> diagnosticsSleep;
    // Shows the report's file in the file manager; empty: RevealInFileManager.
    std::function<void(const std::string& path)> revealInFileManager;
};

class Client {
public:
    using DeviceAddress = std::pair<std::string, std::string>; // productId, serialNo

    Client(WebKitWebContext* context, ClientOptions options = {});
    ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens a window on `url` at the placement, or at 1400 by 900 where the system puts it.
    WebKitWebView* CreateMainWindow(const std::string& url, const std::optional<WindowState>& placement);

    // A request to the internal origin (from the web context's scheme handler).
    void HandleSchemeRequest(WebKitURISchemeRequest* request);

    // A finished device call's reply, on the UI thread.
    void DeliverReply(BrowserId browser, ApiReply reply);

    // Stops the device call worker: the call in progress finishes, queued ones are dropped, later
    // ones are refused (and logged). The program's shut-down calls it after the main loop has
    // ended and before the Client goes; otherwise the destructor does.
    void StopDeviceCalls();

    // A bridge message of a view's page (UI thread). Dispatched only while the view shows the
    // internal origin: user messages carry no frame, and no other page may reach a device.
    void OnBridgeMessage(WebKitWebView* view, WebKitUserMessage* message);

    // The window holding a view, or null.
    static GtkWindow* HostWindow(WebKitWebView* view);

    // Monitors of the default display.
    static std::vector<MonitorRect> Monitors();
    // The window's position and size as GTK reports and restores them; zeros when unreadable.
    static WindowState GetHostWindowRect(GtkWindow* window);

    const BinaryResourceProvider& ResourceProvider() const { return *resourceProvider; }

private:
    WebKitWebView* CreateWindowFor(WebKitWebView* view);
    void ConnectView(WebKitWebView* view);
    void RefreshDevices();
    // "GetFilepath": one dialog at a time; a second request is answered as cancelled.
    void OpenFileDialog(BrowserId browser, MessageDispatcher::FileDialogRequest request, ApiReply reply);
    void AnswerFileDialog(BrowserId browser, std::uint64_t token, const ApiReply& reply,
                          std::optional<std::string> path);
    std::string RunDiagnostics(std::atomic<bool>& diagnosticsRunning);
    // Sends the reply to the page context that made the call, if its view is still open.
    void SendReply(BrowserId browser, std::uint64_t token, const ApiReply& reply);
    static gboolean UserMessageThunk(WebKitWebView* view, WebKitUserMessage* message, gpointer client);

    // Handlers; each runs under a callback guard.
    void OnAfterCreated(WebKitWebView* view);
    bool DoClose(WebKitWebView* view);
    void OnBeforeClose(WebKitWebView* view);
    void OnTitleChange(WebKitWebView* view);
    bool OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void OnBeforeContextMenu(WebKitContextMenu* menu);
    WebKitWebView* OnCreatePopup(WebKitWebView* view);
    void SetWindowIcon(WebKitWebView* view);
    void OpenExternal(const std::string& url);

    static gboolean DeleteEventThunk(GtkWidget*, GdkEvent*, gpointer view);
    static void DestroyThunk(GtkWidget*, gpointer view);
    static void TitleThunk(WebKitWebView* view, GParamSpec*, gpointer client);
    static gboolean DecidePolicyThunk(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer client);
    static gboolean ContextMenuThunk(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                     gpointer client);
    static GtkWidget* CreateThunk(WebKitWebView* view, WebKitNavigationAction*, gpointer client);
    static void ReadyToShowThunk(WebKitWebView* view, gpointer client);

    std::shared_ptr<QuorvaneDeviceManager> deviceManager;
    std::unique_ptr<DeviceRegistry> registry;
    std::unique_ptr<MessageDispatcher> dispatcher;
    // The program's one device call worker: every device call runs on its thread.
    std::unique_ptr<ApiCallWorker> worker;
    // Replies posted from the worker run on the main loop only while this lives.
    std::shared_ptr<Client*> self;
    // The open views by page id, where replies go.
    std::map<BrowserId, WebKitWebView*> views;
    // The main window's view: only its placement is saved.
    WebKitWebView* mainView = nullptr;
    // The context token of the message being dispatched, and of each call handed to the worker
    // (weakly: a stale call is dropped with its reply).
    std::uint64_t dispatchToken = 0;
    struct PendingReply {
        std::weak_ptr<Bridge::ProcessMessage> reply;
        std::uint64_t token;
    };
    std::map<const Bridge::ProcessMessage*, PendingReply> pendingReplies;
    std::unique_ptr<BinaryResourceProvider> resourceProvider;
    // The page's file dialog and the browser whose page waits for it.
    NativeFileDialog fileDialog;
    std::optional<BrowserId> fileDialogBrowser;

    WebKitWebContext* context;
    ClientOptions options;
    // The address of each view's latest navigation under the internal origin, until its request
    // arrives: such a request is a document load, which may fall back to the page shell.
    std::map<WebKitWebView*, std::string> pendingNavigations;
};
