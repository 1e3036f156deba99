#include "api/MessageDispatcher.h"

#include "api/ApiArguments.h"
#include "api/ApiTables.h"
#include "foundation/Log.h"
#include "core/AppLog.h"
#include "core/Breadcrumbs.h"

#include <string>
#include <utility>

namespace {

// The string at the index, or empty when missing or of another type.
std::string StringAt(const Bridge::ListPtr& list, std::size_t index) {
    return index < list->GetSize() ? list->GetString(index) : std::string();
}

} // namespace

MessageDispatcher::MessageDispatcher(DeviceRegistry& registry, SendReply sendReply, PostCall postCall,
                                     OpenFileDialog openFileDialog, RunDiagnostics runDiagnostics)
    : registry(registry), sendReply(std::move(sendReply)), postCall(std::move(postCall)),
      openFileDialog(std::move(openFileDialog)), runDiagnostics(std::move(runDiagnostics)) {}

std::shared_ptr<ContextGeneration> MessageDispatcher::Generation(BrowserId browser) {
    auto& counter = generations[browser];
    if (!counter) counter = std::make_shared<ContextGeneration>(0);
    return counter;
}

void MessageDispatcher::ForgetBrowser(BrowserId browser) { generations.erase(browser); }

void MessageDispatcher::Dispatch(BrowserId browser, const Bridge::ProcessMessagePtr& message) {
    if (!message) return;
    const std::string& name = message->GetName();
    const auto& arguments = message->GetArgumentList();

    if (name == "ContextCreated") {
        Generation(browser)->fetch_add(1);
        return;
    }
    if (name == "ScanDevices") {
        if (!diagnosticsRunning.load()) registry.Refresh();
        return;
    }
    if (name == "ShowDevTools") {
        // Developer tools stay off; the page sends this on every render.
        return;
    }
    if (name == "JSError") {
        CaptureJSError(StringAt(arguments, 0), StringAt(arguments, 1), StringAt(arguments, 2));
        return;
    }
    if (name == "Breadcrumb") {
        std::string category = StringAt(arguments, 0);
        if (category.empty()) category = "app";
        AddBreadcrumb(category, StringAt(arguments, 1));
        return;
    }

    auto reply = Bridge::ProcessMessage::Create("FunctionReturn");
    reply->GetArgumentList()->SetValue(0, arguments->GetValue(0));

    if (name == "GetDevices") {
        reply->GetArgumentList()->SetValue(1, registry.DeviceList());
        sendReply(browser, std::move(reply));
        return;
    }
    if (name == "GetFilepath") {
        DispatchFileDialog(browser, message, std::move(reply));
        return;
    }
    if (name == "RunDiagnostics") {
        DispatchDiagnostics(browser, std::move(reply));
        return;
    }
    DispatchDeviceCall(browser, message, std::move(reply));
}

void MessageDispatcher::DispatchFileDialog(BrowserId browser, const Bridge::ProcessMessagePtr& message,
                                           ApiReply reply) {
    FileDialogRequest request;
    // Read in this order: filters, title, save flag (each reader may write its line).
    const auto filters = GetDictionaryArgument(message, 0);
    request.title = GetStringArgument(message, 1);
    request.save = GetBoolArgument(message, 2);
    // A page array arrives keyed "0", "1", ...; a missing or non-string entry stays empty.
    if (filters) {
        for (std::size_t i = 0; i < filters->GetSize(); ++i) {
            const std::string key = std::to_string(i);
            request.filters.push_back(filters->GetType(key) == Bridge::ValueType::String ? filters->GetString(key)
                                                                                         : std::string());
        }
    }
    if (!openFileDialog) {
        sendReply(browser, std::move(reply));
        return;
    }
    openFileDialog(browser, std::move(request), std::move(reply));
}

void MessageDispatcher::DispatchDiagnostics(BrowserId browser, ApiReply reply) {
    if (runDiagnostics) {
        const std::string path = runDiagnostics(diagnosticsRunning);
        // Devices that came back (or arrived) during the report are registered before the page
        // hears of it.
        registry.Refresh();
        reply->GetArgumentList()->SetValue(1, MakeStringValue(path));
    }
    sendReply(browser, std::move(reply));
}

void MessageDispatcher::DispatchDeviceCall(BrowserId browser, const Bridge::ProcessMessagePtr& message,
                                           ApiReply reply) {
    const std::string& name = message->GetName();
    const auto& arguments = message->GetArgumentList();
    const auto address = arguments->GetSize() > 1 ? arguments->GetDictionary(1) : nullptr;
    if (!address || address->GetType("productId") != Bridge::ValueType::String ||
        address->GetType("serialNo") != Bridge::ValueType::String) {
        AppLog(AppLogLevel::Warn, "APP", "Invalid Device Product/Serial dictionary");
        sendReply(browser, std::move(reply));
        return;
    }
    const DeviceRegistry::DeviceAddress key{address->GetString("productId"), address->GetString("serialNo")};
    auto device = registry.Find(key);

    if (name == "IsConnected") {
        reply->GetArgumentList()->SetBool(1, device != nullptr && registry.IsConnected(key));
        sendReply(browser, std::move(reply));
        return;
    }
    if (!device) {
        AppLog(AppLogLevel::Warn, "APP",
               "No device for " + Quorvane::escapeForLog(name) + " (" + Quorvane::escapeForLog(key.first) + ", " +
                   Quorvane::escapeForLog(key.second) + ")");
        sendReply(browser, std::move(reply));
        return;
    }
    const ApiHandler* handler = FindApiHandler(name);
    if (handler == nullptr) {
        AppLog(AppLogLevel::Error, "APP", "No API entry for function " + Quorvane::escapeForLog(name));
        sendReply(browser, std::move(reply));
        return;
    }

    ApiCall call;
    call.handler = *handler;
    call.request = message;
    call.device = std::move(device);
    call.reply = std::move(reply);
    call.browser = browser;
    call.generation = Generation(browser);
    call.snapshot = call.generation->load();
    call.isGet = IsGetCall(name);
    // A call the worker does not take is dropped with what it holds; the worker has logged it.
    postCall(std::move(call));
}
