#pragma once

// The page bridge's half in WebKit's web process. In the main frame of the internal origin, and
// only there, each new window object gets the object libQuorvane: one function per name the
// browser handed over at start. A call becomes a message to the browser process with an
// operation index (process-wide, never reset) and the context token of its JavascriptHandler;
// the browser's "FunctionReturn" brings the result back to the callback of that call. Uncaught
// script errors and unhandled rejections of that page go to the browser as "JSError".
// The web process's main thread only.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One call in flight: the context it was made in and its callback (both referenced).
struct PendingCall {
    JSCContext* context = nullptr;
    JSCValue* callback = nullptr;
};

class JavascriptHandler {
public:
    JavascriptHandler(WebKitWebPage* page, std::uint64_t token);
    ~JavascriptHandler();
    JavascriptHandler(const JavascriptHandler&) = delete;
    JavascriptHandler& operator=(const JavascriptHandler&) = delete;

    std::uint64_t Token() const { return token; }

    // One call of a libQuorvane function; throws into the page on argument errors.
    void Execute(const std::string& name, GPtrArray* arguments);

    // Calls the pending callback for the index with the values; false when none is pending.
    bool Deliver(int index, GVariant* values);

    // Sends a message of this context: token, arguments.
    void Send(const char* name, GVariant* arguments) const;

private:
    void SendFunctionCall(const std::string& name, GPtrArray* arguments);
    void SendLogMessage(const char* name, GPtrArray* arguments) const;

    WebKitWebPage* page; // the page outlives its window objects
    const std::uint64_t token;
    std::map<int, PendingCall> pending;
};

class RendererApp {
public:
    RendererApp(std::string internalOrigin, std::vector<std::string> functionNames);

    void OnPageCreated(WebKitWebPage* page);
    // A closed page's handler goes with it.
    void ForgetPage(std::uint64_t pageId) { handlers.erase(pageId); }
    void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);
    bool OnProcessMessageReceived(WebKitWebPage* page, WebKitUserMessage* message);

private:
    void InstallErrorReporting(JSCContext* context, const std::shared_ptr<JavascriptHandler>& handler);

    const std::string internalOrigin;
    const std::vector<std::string> functionNames;
    // The current handler of each page; replaced with every new window object.
    std::map<std::uint64_t, std::shared_ptr<JavascriptHandler>> handlers;
};
