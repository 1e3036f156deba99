// A unit on the network in the real window: the process-wide manager runs its network side on
// loopback only, a second-generation unit answers behind its configuration session on
// 127.0.0.2, and the page finds it (multicast DNS, the configuration session, discovery and the
// registry reads over that session) and talks to it through "FunctionReturn". A lost peer is
// noticed only until the first manager of a process has shut down, so this test has an
// executable of its own.

#include "WindowTesting.h"
#include "shell/BrowserApp.h"
#include "shell/BrowserList.h"
#include "core/CrashReport.h"
#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Vocabulary.h"
#include "support/DeviceManagerTesting.h"
#include "support/NetworkUnit.h"
#include "support/Patience.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiSessionTesting.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

constexpr const char* callHelper = R"(
    const call = (name, id, ...rest) => new Promise(resolve =>
        libQuorvane[name](id, (...args) => resolve(JSON.stringify(args)), ...rest));
)";

// The manager's network side: loopback alone, the test's own ports, the unit's configuration
// port; no MIDI ports at all.
std::shared_ptr<DeviceManager> loopbackManagerFor(const NetworkUnit& network, const TemporaryFolder& folder) {
    RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(6);
    settings.mdnsGroup.port = network.mdnsPort();
    settings.configPort = network.configurationPort();
    return makeLoopbackNetworkDeviceManager(std::make_shared<VirtualMidiPortLayer>(), folder.path(), settings);
}

class RtpDirectWindow : public ::testing::Test {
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
        // The manager's sessions end before the unit behind them goes.
        manager->shutdown();
    }

    std::string Script(const std::string& body) {
        return RunPageScript(view, std::string(callHelper) + body).value_or("no answer");
    }

    RecordedLog log;
    ProgramRtpMidiLibrary library;
    TemporaryFolder folder;
    SimulatedSysEx2Unit unit;
    NetworkUnit network{unit};
    std::shared_ptr<DeviceManager> manager = loopbackManagerFor(network, folder);
    ScopedDeviceManagerInstance scope{manager};
    BrowserList list{[] {}};
    std::unique_ptr<BrowserApp> app;
    WebKitWebView* view = nullptr;
    std::unique_ptr<LoadCounter> loads;
};

TEST_F(RtpDirectWindow, ThePageFindsANetworkUnitAndItsCallsTravelOverTheSession) {
    network.announce();

    // The page scans and lists devices until the unit appears.
    std::string devices = "[[]]";
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            devices = Script("libQuorvane.ScanDevices(); return await call('GetDevices', 0);");
            return devices != "[[]]" && devices != "no answer";
        },
        patience))
        << devices;
    ASSERT_NE(devices.find("\"serialNo\":\"0ABCDEF12\""), std::string::npos) << devices;

    const std::size_t requestsBefore = unit.requests().size();
    const std::size_t answersBefore = network.answers().size();
    const std::string answer = Script(R"(
        const id = JSON.parse(await call('GetDevices', 0))[0][0];
        return [await call('GetProductName', id), await call('GetIsBootloader', id),
                await call('SetDevName', id, 'Stage Left'), await call('GetDevName', id)].join('|');)");
    EXPECT_EQ(answer, "[\"Velmora X4\"]|[false]|[true]|[\"Stage Left\"]") << devices;

    // The unit is on no MIDI port: everything it read and answered travelled over its session.
    EXPECT_GT(unit.requests().size(), requestsBefore);
    EXPECT_GT(network.answers().size(), answersBefore);
    EXPECT_FALSE(unit.requestsOfType(SysEx2MsgType::SetParmVal).empty());
    EXPECT_TRUE(log.waitForPart(LogLevel::INFO, "RTP-direct: created device " + std::to_string(unit.deviceKey())));
}

} // namespace
