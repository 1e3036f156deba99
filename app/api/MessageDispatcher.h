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

class MessageDispatcher {
public:
    // Sends a reply to the page of the browser at once (UI thread).
    using SendReply = std::function<void(BrowserId browser, ApiReply reply)>;
    // Hands a checked device call to the call worker; false when it was not taken.
    using PostCall = std::function<bool(ApiCall call)>;

    MessageDispatcher(DeviceRegistry& registry, SendReply sendReply, PostCall postCall);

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

    DeviceRegistry& registry;
    const SendReply sendReply;
    const PostCall postCall;
    std::atomic<bool> diagnosticsRunning{false};
    std::map<BrowserId, std::shared_ptr<ContextGeneration>> generations;
};
