// The page bridge in a real window on the test display: libQuorvane's calls go to the browser
// process and their "FunctionReturn" comes back to the callbacks; script errors reach the log
// and the crash layer; frames of another origin get no bridge; a reload keeps the bridge working.

#include "WindowTesting.h"
#include "api/BridgeFunctionNames.h"
#include "shell/BrowserApp.h"
#include "shell/BrowserList.h"
#include "core/CrashReport.h"
#include "support/DeviceManagerTesting.h"
#include "support/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/StandardStreamCapture.h"

using namespace Quorvane::Testing;

namespace {

using Quorvane::Testing::ScopedDeviceManagerInstance;
using Quorvane::Testing::TemporaryFolder;

// A call with a callback, as the page makes it: resolves with the callback's arguments as JSON.
constexpr const char* callHelper = R"(
    const call = (name, id, ...rest) => new Promise(resolve =>
        libQuorvane[name](id, (...args) => resolve(JSON.stringify(args)), ...rest));
)";

class BridgeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LOCALAPPDATA", folder.path().c_str(), 1);
        CrashReport::StartCrashReporting();
        app = std::make_unique<BrowserApp>(WindowTestSettings(folder.path(), VX_TEST_EXTENSIONS_DIR));
        app->Initialize();
        ASSERT_TRUE(RunLoopUntil([&] { return app->MainView() != nullptr; }));
        view = app->MainView();
        loads = std::make_unique<LoadCounter>(view);
        ASSERT_TRUE(loads->WaitForLoadAfter(0));
    }

    void TearDown() override {
        if (view != nullptr && list.Size() > 0) {
            gtk_window_close(Client::HostWindow(view));
            RunLoopUntil([&] { return list.Size() == 0; });
        }
        loads.reset();
        app.reset();
        CrashReport::Stop();
        ::unsetenv("LOCALAPPDATA");
    }

    std::string Script(const std::string& body) {
        return RunPageScript(view, std::string(callHelper) + body).value_or("no answer");
    }

    TemporaryFolder folder;
    ScopedDeviceManagerInstance manager{Quorvane::Testing::makeTestDeviceManager(
        std::make_shared<Quorvane::Testing::VirtualMidiPortLayer>(), folder.path())};
    BrowserList list{[] {}};
    std::unique_ptr<BrowserApp> app;
    WebKitWebView* view = nullptr;
    std::unique_ptr<LoadCounter> loads;
};

TEST_F(BridgeWindow, CallsAnswerThroughFunctionReturn) {
    const std::string address = "{productId: '0021', serialNo: '0000001A'}";
    std::string answer;
    std::string log;
    {
        StandardStreamCapture output;
        answer = Script("libQuorvane.ScanDevices(); libQuorvane.ShowDevTools(1, () => {});"
                     "return [await call('GetDevices', 0), await call('IsConnected', " + address + "),"
                     "        await call('GetFirmwareVersion', " + address + "), await call('IsConnected', 0),"
                     "        Object.keys(libQuorvane).length, libQuorvane.ScanDevices()].join('|');");
        log = output.text();
    }
    EXPECT_EQ(answer, "[[]]|[false]|[]|[]|" + std::to_string(BridgeFunctionNames().size()) + "|");
    EXPECT_NE(log.find("[APP] [WARN] No device for GetFirmwareVersion (0021, 0000001A)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[APP] [WARN] Invalid Device Product/Serial dictionary\n"), std::string::npos) << log;
}

TEST_F(BridgeWindow, ArgumentErrorsAreThrownIntoThePage) {
    EXPECT_EQ(Script(R"(
        const thrown = (f) => { try { f(); return 'nothing'; } catch (e) { return e.message; } };
        return [thrown(() => libQuorvane.GetFirmwareVersion(0)), thrown(() => libQuorvane.GetFirmwareVersion(0, 5)),
                thrown(() => libQuorvane.LogBreadcrumb()), thrown(() => libQuorvane.LogJSError())].join('|');)"),
              "libQuorvane.GetFirmwareVersion requires at least (deviceId, callback)|"
              "libQuorvane.GetFirmwareVersion: second argument must be a callback function|nothing|nothing");
}

TEST_F(BridgeWindow, ThrownErrorReachesTheLogAndTheCrashLayer) {
    std::string answer;
    std::string log;
    {
        StandardStreamCapture output;
        // A script with an address of the page's origin, as the page's own bundle is.
        answer = Script(R"(
            const text = "function thrower() { throw new Error('boom from page'); }\nsetTimeout(thrower, 0);";
            const script = document.createElement('script');
            script.src = URL.createObjectURL(new Blob([text], {type: 'text/javascript'}));
            document.head.appendChild(script);
            return 'ok';)");
        RunLoopUntil([&] { return output.text().find("boom from page") != std::string::npos; });
        log = output.text();
    }
    EXPECT_EQ(answer, "ok");
    EXPECT_NE(log.find("[JS] [ERROR] Error: boom from page (blob:velmora://app/"), std::string::npos) << log;
    // The hook's own frame indent, then the log's: a stack line starts no record.
    EXPECT_NE(log.find(":1 )\n        at thrower (blob:velmora://app/"), std::string::npos) << log;

    // An unhandled rejection takes the same way, with the page's address as its source.
    {
        StandardStreamCapture output;
        answer = Script("Promise.reject(new Error('rejected by page')); return 'ok';");
        RunLoopUntil([&] { return output.text().find("rejected by page") != std::string::npos; });
        log = output.text();
    }
    // The page has moved its address from the start address to its device list by then.
    EXPECT_NE(log.find("[JS] [ERROR] Error: rejected by page (velmora://app/devices:0 )"), std::string::npos) << log;

    const auto events = folder.path() / "Velmora X" / "sentry-native" / "events";
    ASSERT_TRUE(std::filesystem::exists(events));
    EXPECT_FALSE(std::filesystem::is_empty(events));
}

TEST_F(BridgeWindow, FramesOfAnotherOriginGetNoBridge) {
    EXPECT_EQ(Script(R"(
        const frame = document.createElement('iframe');
        const answer = new Promise(resolve => window.addEventListener('message', e => resolve(e.data)));
        frame.src = 'data:text/html,<script>parent.postMessage(typeof libQuorvane, "*")</script>';
        document.body.appendChild(frame);
        return [typeof libQuorvane, await answer].join('|');)"),
              "object|undefined");
}

TEST_F(BridgeWindow, CallsKeepAnsweringAfterAReload) {
    EXPECT_EQ(Script("return await call('GetDevices', 0);"), "[[]]");
    const int before = loads->Finished();
    webkit_web_view_reload(view);
    ASSERT_TRUE(loads->WaitForLoadAfter(before));
    EXPECT_EQ(Script("return [await call('GetDevices', 0), await call('GetDevices', 0)].join('|');"), "[[]]|[[]]");
}

} // namespace
