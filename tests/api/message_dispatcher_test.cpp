// The browser-side dispatch of page messages: control messages, the calls answered at once, the
// failure rows with their exact lines, and the hand-over of checked device calls to the worker.

#include "api/MessageDispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApiTestValues.h"
#include "support/AppLogText.h"
#include "support/CrashReportFolder.h"
#include "support/StandardStreamCapture.h"
#include "support/MockQuorvaneDevice.h"
#include "support/MockQuorvaneDeviceManager.h"

using namespace Quorvane::Testing;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

constexpr BrowserId browser = 4;

class Dispatch : public CrashReportFiles {
protected:
    Dispatch() {
        ON_CALL(*device, GetSerialNumber()).WillByDefault([] { return Quorvane::readyFuture(std::string("0000001A")); });
        ON_CALL(*device, DevModelCode()).WillByDefault([] { return Quorvane::readyFuture(std::string("0021")); });
        ON_CALL(*manager, ScanAndListDevices()).WillByDefault([this] { return listed; });
        ON_CALL(*manager, ListDevices()).WillByDefault([this] { return listed; });
    }

    void Register() {
        listed = {{1, device}};
        StandardStreamCapture quiet;
        registry.Refresh();
    }

    // The message and what it left: sent replies, posted calls, log text.
    std::string Run(Bridge::ProcessMessagePtr message) {
        StandardStreamCapture output;
        dispatcher.Dispatch(browser, message);
        return WithoutTimeStamps(output.text());
    }

    Bridge::ProcessMessagePtr Message(const std::string& name, std::vector<Bridge::ValuePtr> arguments) {
        auto message = Bridge::ProcessMessage::Create(name);
        for (auto& argument : arguments) message->GetArgumentList()->SetValue(message->GetArgumentList()->GetSize(), argument);
        return message;
    }

    std::shared_ptr<NiceMock<MockQuorvaneDeviceManager>> manager = std::make_shared<NiceMock<MockQuorvaneDeviceManager>>();
    std::shared_ptr<NiceMock<MockQuorvaneDevice>> device = std::make_shared<NiceMock<MockQuorvaneDevice>>();
    QuorvaneDeviceManager::DeviceList listed;
    DeviceRegistry registry{manager};
    std::vector<std::pair<BrowserId, ApiReply>> sent;
    std::vector<ApiCall> posted;
    MessageDispatcher dispatcher{registry, [this](BrowserId b, ApiReply r) { sent.emplace_back(b, std::move(r)); },
                                 [this](ApiCall call) {
                                     posted.push_back(std::move(call));
                                     return true;
                                 }};
};

const Bridge::ValuePtr validAddress() {
    return Dictionary({{"productId", String("0021")}, {"serialNo", String("0000001A")}});
}

// Rows whose reply carries index 0 only, with the one line each writes.
TEST_F(Dispatch, FailureRowsReplyWithTheIndexAloneAndTheirLine) {
    Register();
    struct Row {
        const char* what;
        std::string name;
        std::vector<Bridge::ValuePtr> arguments;
        std::string line;
    };
    const std::vector<Row> rows{
        {"address is the number 0", "GetPortCount", {Int(11), Int(0)}, "[T] [APP] [WARN] Invalid Device Product/Serial dictionary\n"},
        {"no address", "GetPortCount", {Int(11)}, "[T] [APP] [WARN] Invalid Device Product/Serial dictionary\n"},
        {"serialNo an integer", "GetPortCount", {Int(11), Dictionary({{"productId", String("0021")}, {"serialNo", Int(26)}})},
         "[T] [APP] [WARN] Invalid Device Product/Serial dictionary\n"},
        {"IsConnected without an address", "IsConnected", {Int(11), Int(0)},
         "[T] [APP] [WARN] Invalid Device Product/Serial dictionary\n"},
        {"unregistered device", "GetPortCount", {Int(11), Dictionary({{"productId", String("0021")}, {"serialNo", String("X")}})},
         "[T] [APP] [WARN] No device for GetPortCount (0021, X)\n"},
        {"name in no table", "NoSuchCall", {Int(11), validAddress()}, "[T] [APP] [ERROR] No API entry for function NoSuchCall\n"},
        {"lower-case first letter", "getPortCount", {Int(11), validAddress()},
         "[T] [APP] [ERROR] No API entry for function getPortCount\n"},
        {"page text escaped", "No\nCall", {Int(11), validAddress()}, "[T] [APP] [ERROR] No API entry for function No\\nCall\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        sent.clear();
        EXPECT_EQ(Run(Message(row.name, row.arguments)), row.line);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, browser);
        EXPECT_EQ(sent[0].second->GetName(), "FunctionReturn");
        EXPECT_EQ(sent[0].second->GetArgumentList()->GetSize(), 1u);
        EXPECT_EQ(sent[0].second->GetArgumentList()->GetInt(0), 11);
    }
    EXPECT_TRUE(posted.empty());
}

TEST_F(Dispatch, ReplyIndexKeepsTheRequestsTypeAndValue) {
    EXPECT_EQ(Run(Message("GetPortCount", {String("seven"), Int(0)})),
              "[T] [APP] [WARN] Invalid Device Product/Serial dictionary\n");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second->GetArgumentList()->GetType(0), Bridge::ValueType::String);
    EXPECT_EQ(sent[0].second->GetArgumentList()->GetString(0), "seven");
}

TEST_F(Dispatch, ImmediateAnswers) {
    Register();
    const auto unknown = Dictionary({{"productId", String("0021")}, {"serialNo", String("X")}});
    struct Row {
        std::string name;
        std::vector<Bridge::ValuePtr> arguments;
        Bridge::ValuePtr expected; // null: no value after the index
    };
    const std::vector<Row> rows{
        {"GetDevices", {Int(1), Int(0)}, List({Dictionary({{"productId", String("0021")}, {"serialNo", String("0000001A")}})})},
        {"IsConnected", {Int(2), validAddress()}, Bool(true)},
        {"IsConnected", {Int(3), unknown}, Bool(false)},
        {"GetFilepath", {Int(4), Int(0), PageArray({}), String("title"), Bool(false)}, nullptr},
        {"RunDiagnostics", {Int(5), Int(0)}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sent.clear();
        EXPECT_EQ(Run(Message(row.name, row.arguments)), "");
        ASSERT_EQ(sent.size(), 1u);
        const auto& reply = sent[0].second->GetArgumentList();
        EXPECT_EQ(reply->GetInt(0), row.arguments[0]->GetInt());
        if (row.expected) {
            ASSERT_EQ(reply->GetSize(), 2u);
            EXPECT_TRUE(reply->GetValue(1)->IsEqual(*row.expected));
        } else {
            EXPECT_EQ(reply->GetSize(), 1u);
        }
    }
    EXPECT_TRUE(posted.empty());
}

TEST_F(Dispatch, IsConnectedIsFalseOnceTheManagerDropsTheDevice) {
    Register();
    listed.clear();
    Run(Message("IsConnected", {Int(1), validAddress()}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].second->GetArgumentList()->GetBool(1));
}

TEST_F(Dispatch, ControlMessagesSendNothing) {
    EXPECT_EQ(Run(Message("ShowDevTools", {Int(1), Int(2)})), "");
    EXPECT_EQ(Run(Message("ContextCreated", {})), "");
    EXPECT_EQ(dispatcher.Generation(browser)->load(), 1u);
    EXPECT_EQ(dispatcher.Generation(browser + 1)->load(), 0u);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(posted.empty());
}

TEST_F(Dispatch, ScanDevicesRefreshesUnlessDiagnosticsRun) {
    listed = {{1, device}};
    dispatcher.DiagnosticsRunning() = true;
    EXPECT_EQ(Run(Message("ScanDevices", {})), "");
    EXPECT_EQ(registry.Size(), 0u);
    dispatcher.DiagnosticsRunning() = false;
    EXPECT_EQ(Run(Message("ScanDevices", {})), "[T] [APP] [INFO] Adding device: 0021, 0000001A\n"
                                              "[T] [CRUMB] [INFO] device.connected: 0021 (0000001A)\n");
    EXPECT_EQ(registry.Size(), 1u);
}

TEST_F(Dispatch, ScriptErrorsAndBreadcrumbsReachTheLogAndTheCrashLayer) {
    EXPECT_EQ(Run(Message("JSError", {String("boom")})), "[T] [JS] [ERROR] boom ()\n\n");
    // Message, stack, source: each string at its own place.
    EXPECT_EQ(Run(Message("JSError", {String("bad"), String("at f (main.js:3:9)"), String("main.js")})),
              "[T] [JS] [ERROR] bad (main.js)\n    at f (main.js:3:9)\n");
    EXPECT_EQ(Run(Message("Breadcrumb", {String(""), String("x")})), "[T] [CRUMB] [INFO] app: x\n");
    EXPECT_EQ(Run(Message("Breadcrumb", {})), "[T] [CRUMB] [INFO] app: \n");
    EXPECT_EQ(Run(Message("Breadcrumb", {Int(3), String("y")})), "[T] [CRUMB] [INFO] app: y\n");
    EXPECT_NE(Breadcrumbs().find(R"("message":"x","timestamp":"T","category":"app")"), std::string::npos);
    std::string events;
    for (const auto& file : EventFiles()) events += ReadFile(file);
    EXPECT_EQ(EventFiles().size(), 2u);
    EXPECT_NE(events.find(R"j("stack":"at f (main.js:3:9)")j"), std::string::npos) << events;
    EXPECT_NE(events.find(R"("source":"main.js")"), std::string::npos) << events;
    EXPECT_TRUE(sent.empty());
}

// A checked call goes to the worker with everything its task needs; nothing is sent yet.
TEST_F(Dispatch, DeviceCallIsPostedWithItsSnapshot) {
    Register();
    Run(Message("ContextCreated", {}));
    Run(Message("ContextCreated", {}));
    const auto request = Message("GetFirmwareVersion", {Int(9), validAddress()});
    EXPECT_EQ(Run(request), "");
    Run(Message("SetPresetName", {Int(10), validAddress(), Int(1), String("a")}));
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].request, request);
    EXPECT_EQ(posted[0].device, device);
    EXPECT_EQ(posted[0].browser, browser);
    EXPECT_EQ(posted[0].snapshot, 2u);
    EXPECT_EQ(posted[0].generation, dispatcher.Generation(browser));
    EXPECT_TRUE(posted[0].isGet);
    EXPECT_NE(posted[0].handler, nullptr);
    EXPECT_EQ(posted[0].reply->GetName(), "FunctionReturn");
    EXPECT_EQ(posted[0].reply->GetArgumentList()->GetSize(), 1u);
    EXPECT_EQ(posted[0].reply->GetArgumentList()->GetInt(0), 9);
    EXPECT_FALSE(posted[1].isGet);
}

} // namespace

namespace {

// "GetFilepath" with an opener: arguments read in order with their defaults, the reply handed
// over unsent; "RunDiagnostics" with a runner: flag, refresh, then the path.
class DispatchWithDialogs : public Dispatch {
protected:
    struct Opened {
        BrowserId browser;
        MessageDispatcher::FileDialogRequest request;
        ApiReply reply;
    };
    std::vector<Opened> opened;
    bool flagDuringReport = false;
    MessageDispatcher withDialogs{
        registry, [this](BrowserId b, ApiReply r) { sent.emplace_back(b, std::move(r)); },
        [](ApiCall) { return true; },
        [this](BrowserId b, MessageDispatcher::FileDialogRequest request, ApiReply reply) {
            opened.push_back({b, std::move(request), std::move(reply)});
        },
        [this](std::atomic<bool>& running) {
            running = true;
            flagDuringReport = withDialogs.DiagnosticsRunning().load();
            // A unit that arrived during the report: the refresh after it registers the unit.
            listed = {{1, device}};
            withDialogs.Dispatch(browser, Message("ScanDevices", {}));
            EXPECT_EQ(registry.Size(), 0u) << "no refresh while the report runs";
            running = false;
            return std::string("/data/output_20260101-000000.log");
        }};

    std::string RunWith(Bridge::ProcessMessagePtr message) {
        StandardStreamCapture output;
        withDialogs.Dispatch(browser, message);
        return WithoutTimeStamps(output.text());
    }
};

TEST_F(DispatchWithDialogs, FilePathRequestsReadFiltersTitleAndSaveFlag) {
    struct Row {
        const char* what;
        std::vector<Bridge::ValuePtr> arguments;
        std::vector<std::string> filters;
        std::string title;
        bool save;
        std::string lines;
    };
    const std::vector<Row> rows{
        {"page array", {Int(1), Int(0), PageArray({String("a"), String("b")}), String("Select Restore File"), Bool(false)},
         {"a", "b"}, "Select Restore File", false, ""},
        {"save dialog", {Int(2), Int(0), PageArray({String("Sysex File|.syx")}), String("Select Backup File"), Bool(true)},
         {"Sysex File|.syx"}, "Select Backup File", true, ""},
        {"a non-string entry stays empty", {Int(3), Int(0), PageArray({Int(5), String("x")}), String(""), Bool(false)},
         {"", "x"}, "", false, ""},
        {"filters not an array", {Int(4), Int(0), String("audio/midi"), String("T"), Bool(false)}, {}, "T", false,
         "GetDictionaryArgument: Looking for dictionary, received 5\n"},
        {"nothing given", {Int(5), Int(0)}, {}, "", false,
         "GetDictionaryArgument: Looking for dictionary, received 0\n"
         "GetStringArgument: Looking for string, received 0\n"
         "GetBoolArgument: Looking for bool, received 0\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        opened.clear();
        EXPECT_EQ(RunWith(Message("GetFilepath", row.arguments)), row.lines);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].browser, browser);
        EXPECT_EQ(opened[0].request.filters, row.filters);
        EXPECT_EQ(opened[0].request.title, row.title);
        EXPECT_EQ(opened[0].request.save, row.save);
        EXPECT_EQ(opened[0].reply->GetArgumentList()->GetSize(), 1u);
        EXPECT_EQ(opened[0].reply->GetArgumentList()->GetInt(0), row.arguments[0]->GetInt());
    }
    EXPECT_TRUE(sent.empty()) << "the dialog answers later";
}

TEST_F(DispatchWithDialogs, DiagnosticsRefreshTheRegistryBeforeReplyingWithThePath) {
    EXPECT_EQ(RunWith(Message("RunDiagnostics", {Int(6), Int(0)})),
              "[T] [APP] [INFO] Adding device: 0021, 0000001A\n"
              "[T] [CRUMB] [INFO] device.connected: 0021 (0000001A)\n");
    EXPECT_TRUE(flagDuringReport);
    EXPECT_FALSE(withDialogs.DiagnosticsRunning().load());
    EXPECT_EQ(registry.Size(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    const auto& reply = sent[0].second->GetArgumentList();
    ASSERT_EQ(reply->GetSize(), 2u);
    EXPECT_EQ(reply->GetInt(0), 6);
    EXPECT_EQ(reply->GetString(1), "/data/output_20260101-000000.log");
}

} // namespace
