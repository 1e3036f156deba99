#pragma once

// The browser side of every window: brings up the page's resource provider and the device
// manager, creates the windows and answers WebKit about their life span, navigation, context
// menus and the internal origin's requests. UI thread only.

#include "api/ApiCallWorker.h"
#include "manager/QuorvaneDevice.h"
#include "manager/QuorvaneDeviceManager.h"
#include "shell/ResourceProvider.h"
#include "shell/WindowState.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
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
    std::map<DeviceAddress, std::shared_ptr<QuorvaneDevice>> DevicesByAddress;
    std::map<std::uint64_t, DeviceAddress> AddressesByKey;
    std::atomic<bool> DiagnosticsRunning{false};
    std::map<BrowserId, std::shared_ptr<ContextGeneration>> ContextGenerations;
    std::unique_ptr<BinaryResourceProvider> resourceProvider;

    WebKitWebContext* context;
    ClientOptions options;
    // The address of each view's latest navigation under the internal origin, until its request
    // arrives: such a request is a document load, which may fall back to the page shell.
    std::map<WebKitWebView*, std::string> pendingNavigations;
};
