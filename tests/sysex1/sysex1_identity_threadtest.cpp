// What the overview asks of a first-generation unit: identity texts, versions, the connection
// port's type and firmware capability, with their time-outs on a clock the test moves.

#include "SysEx1TestSupport.h"

#include "manager/ValueCache.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Fault = SimulatedSysEx1Unit::Fault;
using Store = SimulatedSysEx1Unit::Store;

std::vector<int> bytesOf(const QuorvaneDevice::DevFirmwareVersion& v) { return {v.major, v.minor, v.revision, v.build}; }

// Each case writes a firmware text into info slot 5. A fourth part is dropped, so build stays 0.
// "300" reads back as 44, which is 300 modulo 256. A two-part text makes the call itself throw
// std::invalid_argument instead of handing back a future.
TEST(SysEx1Versions, FirmwareAndHardwareTextsReadAsNumbers) {
    struct Case {
        const char* firmware;
        std::vector<int> expected; // empty: the text throws
    };
    const std::vector<Case> cases{
        {"2.1.13", {2, 1, 13, 0}},
        {"2.1.13.4", {2, 1, 13, 0}},
        {"300.1.2", {44, 1, 2, 0}},
        {"2.1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        // A new device and unit for every case, so each text is read from an untouched pair.
        SysEx1DeviceAndUnit both;
        both.unit.changeStore([&](Store& store) { store.info[5] = c.firmware; });
        if (c.expected.empty()) {
            EXPECT_THROW(both.device->FirmwareVersion(), std::invalid_argument);
        } else {
            EXPECT_EQ(bytesOf(valueOf(both.device->FirmwareVersion())), c.expected);
        }
    }

    // The default hardware text reads as major 1, minor 3, while a one-part text in info slot 6
    // throws just like a two-part firmware text.
    SysEx1DeviceAndUnit hardware;
    const auto version = valueOf(hardware.device->HardwareVersion());
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 3);
    SysEx1DeviceAndUnit single;
    single.unit.changeStore([](Store& store) { store.info[6] = "1"; });
    EXPECT_THROW(single.device->HardwareVersion(), std::invalid_argument);
}

TEST(SysEx1Versions, InTheBootloaderTheVersionsAreZeroWithoutAsking) {
    RecordedLog log;
    SysEx1DeviceAndUnit both;
    // This row replaces the unit's answer to 0x4001 with the reply this test treats as bootloader
    // mode. Both version calls then yield zeros and warn once each.
    both.unit.addRow(0x4001, [](const SysExMessage&) { return SimulatedSysEx1Unit::Reply{0x0002, {0x01, 0x00}}; });
    EXPECT_EQ(bytesOf(valueOf(both.device->FirmwareVersion())), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(valueOf(both.device->HardwareVersion()).major, 0);
    EXPECT_EQ(log.count(LogLevel::WARN, "Device is not in Application Mode"), 2u);
    // Its answer arrives after every earlier request, so the received lists checked below are
    // complete.
    valueOf(both.device->GetMIDIInfo()); // marker
    EXPECT_TRUE(both.unit.receivedWith(0x4007).empty());
    // One 0x4001 request serves both version calls.
    EXPECT_EQ(both.unit.receivedWith(0x4001).size(), 1u); // the mode is cached
}

TEST(SysEx1Identity, TextsComeFromTheCacheOrTheUnit) {
    RecordedLog log;
    SysEx1DeviceAndUnit both;
    auto& device = *both.device;
    EXPECT_EQ(valueOf(device.GetProductName()), "Studio Router");
    // The cache holds no serial yet, so the value comes from the unit.
    EXPECT_EQ(valueOf(device.GetSerialNumber()), "0000001A"); // asked: nothing cached yet
    EXPECT_EQ(valueOf(device.DevModelCode()), "model-9");
    EXPECT_EQ(valueOf(device.GetDevName()), "Stage left");
    // After the name in slot 16 is changed, the next read returns the new text, so the device name
    // is fetched again rather than kept.
    both.unit.changeStore([](Store& store) { store.info[16] = "Renamed"; });
    EXPECT_EQ(valueOf(device.GetDevName()), "Renamed");

    SysEx1DeviceAndUnit created;
    // With a serial cached beforehand, the future is ready at once. Only the marker reaches the
    // unit.
    created.device->valueCache.cacheString(ValueCache::serialNumberCode, 0, 0, "00ABCDEF");
    auto serial = created.device->GetSerialNumber();
    ASSERT_EQ(serial.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(serial.get(), "00ABCDEF");
    valueOf(created.device->GetMIDIInfo()); // marker
    EXPECT_EQ(created.unit.received().size(), 1u);
}

TEST(SysEx1Identity, UserDataAnswersFixedValues) {
    RecordedLog log;
    SysEx1DeviceAndUnit both;
    // Neither call asks the unit. The getter gives 0, the setter gives false, and each logs one
    // warning.
    EXPECT_EQ(valueOf(both.device->DevUserData()), 0);
    EXPECT_FALSE(valueOf(both.device->SetDevUserData(5)));
    EXPECT_EQ(log.count(LogLevel::WARN, "Function not implemented"), 2u);
    valueOf(both.device->GetMIDIInfo()); // marker
    EXPECT_EQ(both.unit.received().size(), 1u);
}

// Four of the cases bound the range for qvport-04: ports 12 and 15 are refused, and 13 and 14
// pass. The logged line shows the info bytes 8 and 2 and the host port around them, then the model
// and a trailing number that differs per model.
TEST(SysEx1FirmwareCapable, TheHostPortMustFallInTheModelsRange) {
    struct Case {
        const char* model; // empty: the unit is asked for its model code
        std::uint16_t hostPort;
        bool capable;
        const char* line;
    };
    const std::vector<Case> cases{
        {"qvport-04", 13, true, "Firmware Capable check: 8 13 2 with model qvport-04 2"},
        {"qvport-04", 12, false, "Firmware Capable check: 8 12 2 with model qvport-04 2"},
        {"qvport-04", 14, true, "Firmware Capable check: 8 14 2 with model qvport-04 2"}, // the upper bound
        {"qvport-04", 15, false, "Firmware Capable check: 8 15 2 with model qvport-04 2"},
        {"port-02", 11, true, "Firmware Capable check: 8 11 2 with model port-02 1"},
        {"qvport-02", 11, true, "Firmware Capable check: 8 11 2 with model qvport-02 1"},
        {"port-04", 11, true, "Firmware Capable check: 8 11 2 with model port-04 1"},
        {"qvsound4c", 11, true, "Firmware Capable check: 8 11 2 with model qvsound4c 1"},
        {"", 9, true, "Firmware Capable check: 8 9 2 with model model-9 0"},
        {"", 11, false, "Firmware Capable check: 8 11 2 with model model-9 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RecordedLog log;
        SysEx1DeviceAndUnit both;
        // An empty model leaves the cache empty, so the device asks the unit and gets "model-9".
        // For that model, port 9 passes and port 11 does not.
        if (*c.model) {
            both.device->valueCache.cacheString(ValueCache::modelCodeCode, 0, 0, c.model);
        }
        both.unit.changeStore([&](Store& store) {
            store.infoBytes = {8, 0, 0, 0, 2, 0, 0};
            store.hostPort = c.hostPort;
        });
        EXPECT_EQ(valueOf(both.device->FirmwareCapable()), c.capable);
        // Exactly one INFO line is written per check.
        EXPECT_EQ(log.textsAt(LogLevel::INFO), std::vector<std::string>{c.line});
    }
}

TEST(SysEx1ConnectionPort, TheTypeOfThePortTheComputerReachesTheUnitThrough) {
    SysEx1DeviceAndUnit both;
    // The default host port gives type 2, and host port 14 gives type 4.
    EXPECT_EQ(valueOf(both.device->DevMIDIPortInfo()), 2);
    both.unit.changeStore([](Store& store) { store.hostPort = 14; });
    EXPECT_EQ(valueOf(both.device->DevMIDIPortInfo()), 4);
}

// Holds the unit's answer to `command`, lets the operation wait for it, moves the clock and
// then releases the answer, which changes nothing any more.
TEST(SysEx1ConnectionPort, ALateDetailGivesRtpAndALateInfoZero) {
    struct Case {
        std::uint16_t heldCommand;
        int result;
        const char* error;
    };
    // A late 0x402A answer still yields 4, while a late 0x4020 answer yields 0. Each logs only its
    // own time-out.
    const std::vector<Case> cases{{0x402A, 4, "Timeout while waiting for GetMIDIPortDetail"},
                                  {0x4020, 0, "Timeout while waiting for GetMIDIInfo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        RecordedLog log;
        SysEx1DeviceAndUnit both;
        both.unit.injectFault(Fault::holdAnswer({c.heldCommand}));
        Running<int> running([&] { return both.device->DevMIDIPortInfo().get(); });
        // The clock moves only once the request is really waiting. Moving it earlier would let the
        // wait start with its deadline already passed.
        ASSERT_TRUE(both.unit.waitForHeldAnswers(1, patience));
        both.clock.advance(SysEx1Device::innerWait);
        EXPECT_EQ(running.get(), c.result);
        // The answer is released only after the result is taken, to show that a late answer no
        // longer changes it.
        both.unit.releaseHeldAnswers();
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
    }
}

TEST(SysEx1DeviceWait, TheDeadlineIs500MillisecondsAfterTheRequest) {
    // Just before the deadline the answer still counts ...
    {
        RecordedLog log;
        SysEx1DeviceAndUnit both;
        both.unit.injectFault(Fault::holdAnswer({0x4020}));
        Running<int> running([&] { return both.device->DevMIDIPortInfo().get(); });
        ASSERT_TRUE(both.unit.waitForHeldAnswers(1, patience));
        // One nanosecond short of innerWait, the released answer is still accepted: the result is
        // 2 and nothing is logged.
        both.clock.advance(SysEx1Device::innerWait - 1ns);
        both.unit.releaseHeldAnswers();
        EXPECT_EQ(running.get(), 2);
        EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
    }
    // ... at it, the wait is over.
    {
        RecordedLog log;
        SysEx1DeviceAndUnit both;
        both.unit.injectFault(Fault::holdAnswer({0x4020}));
        Running<int> running([&] { return both.device->DevMIDIPortInfo().get(); });
        ASSERT_TRUE(both.unit.waitForHeldAnswers(1, patience));
        // At exactly innerWait the wait has ended, and the result is 0 even though the answer is
        // released afterwards.
        both.clock.advance(SysEx1Device::innerWait);
        EXPECT_EQ(running.get(), 0);
        both.unit.releaseHeldAnswers();
    }
}

} // namespace
