#pragma once

// Every message the page's bridge sends to the browser process arrives here: the control
// messages (context creation, device scan, script errors, breadcrumbs), the calls answered at
// once ("GetDevices", "GetFilepath", "RunDiagnostics", "IsConnected"), and device calls, which
// are checked (address, registered device, table entry) and handed to the call worker. Every
// call with a callback gets exactly one "FunctionReturn" whose index 0 is the request's index 0,
// except a "Get" call made stale by a new page context (see ApiCallWorker).
//
// UI thread only, apart from the context counters, which call tasks read on the worker thread.

#include "api/ApiCallWorker.h"
#include "api/DeviceRegistry.h"
#include "api/Value.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MessageDispatcher {
public:
    // Sends a reply to the page of the browser at once (UI thread).
    using SendReply = std::function<void(BrowserId browser, ApiReply reply)>;
    // Hands a checked device call to the call worker; false when it was not taken.
    using PostCall = std::function<bool(ApiCall call)>;

    // What the page asked of a file dialog: accept filters in the page's order, title, save.
    struct FileDialogRequest {
        std::vector<std::string> filters;
        std::string title;
        bool save = false;
    };
    // Opens a file dialog for the page of the browser and answers later: it puts the chosen
    // path at reply index 1 (or nothing on cancel) and sends the reply, exactly once.
    using OpenFileDialog = std::function<void(BrowserId browser, FileDialogRequest request, ApiReply reply)>;
    // Runs the diagnostics report on this thread (it sets and clears the flag it is given) and
    // gives the path to report.
    using RunDiagnostics = std::function<std::string(std::atomic<bool>& diagnosticsRunning)>;

    // Without an opener or a runner those two calls are answered at once without a value.
    MessageDispatcher(DeviceRegistry& registry, SendReply sendReply, PostCall postCall,
                      OpenFileDialog openFileDialog = {}, RunDiagnostics runDiagnostics = {});

    // One message of the browser's page. Unknown names are device calls.
    void Dispatch(BrowserId browser, const Bridge::ProcessMessagePtr& message);

    // Drops the counter of a closed browser; call tasks keep their own reference.
    void ForgetBrowser(BrowserId browser);

    // Set for the length of a diagnostics run: "ScanDevices" then leaves the registry alone.
    std::atomic<bool>& DiagnosticsRunning() { return diagnosticsRunning; }

    // The counter of the browser, created at 0 on first use.
    std::shared_ptr<ContextGeneration> Generation(BrowserId browser);

private:
    void DispatchDeviceCall(BrowserId browser, const Bridge::ProcessMessagePtr& message, ApiReply reply);
    void DispatchFileDialog(BrowserId browser, const Bridge::ProcessMessagePtr& message, ApiReply reply);
    void DispatchDiagnostics(BrowserId browser, ApiReply reply);

    DeviceRegistry& registry;
    const SendReply sendReply;
    const PostCall postCall;
    const OpenFileDialog openFileDialog;
    const RunDiagnostics runDiagnostics;
    std::atomic<bool> diagnosticsRunning{false};
    std::map<BrowserId, std::shared_ptr<ContextGeneration>> generations;
};
