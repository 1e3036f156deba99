// The failover operations of a first-generation unit against the simulated unit: the eleven
// settings with their ranges (a refused value sends nothing, an accepted one reads back), the
// recovery switch, the block's flags, arming and the alarm, the short wait of the alarm reads,
// time-outs, and the fixed answers.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Device = SysEx1Device;
using Fault = SimulatedSysEx1Unit::Fault;
using Store = SimulatedSysEx1Unit::Store;

// Command numbers the simulated unit files each request under: reads and writes of the whole
// block, and reads and writes of the single value that arming and the alarm use.
constexpr std::uint16_t getBlock = 0x4102;
constexpr std::uint16_t setBlock = 0x4103;
constexpr std::uint16_t getValue = 0x4104;
constexpr std::uint16_t setValue = 0x4105;

// Offsets in the unit's stored block (the write's layout after 1, 3, 0).
constexpr std::size_t flagsOffset = 5;
// The recovery switch byte, 1 for on and 0 for off; the flags byte at flagsOffset carries auto-arm
// as 0x04, auto-switch-scene as 0x08 and auto-route as 0x10, as the flag cases below show.
constexpr std::size_t recoveryOffset = 17;

// Adds one counter on top of the unit, device and log the base fixture provides.
class SysEx1FailoverTest : public SysEx1UnitTest {
protected:
    // Counts every request with this command the unit has received so far; tests take it before
    // and after a call, so a difference of zero shows that nothing of that kind went out.
    std::size_t sentWith(std::uint16_t command) const { return unit.receivedWith(command).size(); }
};

// Walks each ranged setting across its edges: a refused value must send neither the block read nor
// the block write and must log one range error, while an accepted one must send one write and read
// back unchanged.
TEST_F(SysEx1FailoverTest, SettingsTakeTheirRangeAndReadBack) {
    using Set = std::function<std::future<bool>(Device&, int)>;
    using Get = std::function<std::future<int>(Device&)>;
    // Pairs a setter with its getter and the inclusive range the setter takes.
    struct Setting {
        const char* name;
        Set set;
        Get get;
        int lowest, highest;
    };
    // Each entry's member pointers bind to the std::function types, with the device passed as the
    // first argument.
    const std::vector<Setting> settings{
        {"TriggerMode", &Device::SetTriggerMode, &Device::TriggerMode, 1, 4},
        {"AudioTriggerLevel", &Device::SetAudioTriggerLevel, &Device::AudioTriggerLevel, 1, 3},
        {"AudioTriggerChannel", &Device::SetAudioTriggerChannel, &Device::AudioTriggerChannel, 1, 14},
        {"AudioTimeout", &Device::SetAudioTimeout, &Device::AudioTimeout, 1, 16363},
        {"MidiTriggerLevel", &Device::SetMidiTriggerLevel, &Device::MidiTriggerLevel, 1, 3},
        {"MidiTriggerChannel", &Device::SetMidiTriggerChannel, &Device::MidiTriggerChannel, 1, 16},
        {"MidiTimeout", &Device::SetMidiTimeout, &Device::MidiTimeout, 1, 16363},
        {"RecoveryFlags", &Device::SetRecoveryFlags, &Device::GetRecoveryFlags, 0, 127},
        {"RecoveryChannels", &Device::SetRecoveryChannels, &Device::GetRecoveryChannels, 0, 65535},
    };
    for (const auto& setting : settings) {
        // Below, at both ends and above the range; the masks' old examples are refused too.
        std::vector<int> values{setting.lowest - 1, setting.lowest, setting.highest, setting.highest + 1};
        if (std::string(setting.name) == "RecoveryFlags") {
            // 0x1FF is 511, far above 127, and must be refused like any other value out of range.
            values.push_back(0x1FF);
        }
        if (std::string(setting.name) == "RecoveryChannels") {
            // 0x10001 is 65537, just above the 16-bit limit of 65535.
            values.push_back(0x10001);
        }
        for (int value : values) {
            SCOPED_TRACE(std::string(setting.name) + " " + std::to_string(value));
            // Acceptance follows only from the range: AudioTimeout 16364 is above 16363 and so is
            // refused.
            const bool accepted = value >= setting.lowest && value <= setting.highest;
            // The counts are taken per value, so each check below sees only what this one call
            // sent and logged.
            const auto reads = sentWith(getBlock);
            const auto writes = sentWith(setBlock);
            const auto refusals = log.count(LogLevel::ERROR, "Input not within range.");
            EXPECT_EQ(valueOf(setting.set(device, value)), accepted);
            if (!accepted) {
                EXPECT_EQ(sentWith(getBlock), reads);
                EXPECT_EQ(sentWith(setBlock), writes);
                EXPECT_EQ(log.count(LogLevel::ERROR, "Input not within range."), refusals + 1);
                // A refused value skips the readback, since nothing was written.
                continue;
            }
            // Only the write count is checked here; the getter's read must then give the value
            // back as stored.
            EXPECT_EQ(sentWith(setBlock), writes + 1);
            EXPECT_EQ(valueOf(setting.get(device)), value);
        }
    }
    // The other fields travel back as read: the preset's flags, ports and recovery switch.
    const auto block = unit.store().hardwareBlock;
    // After every setting's writes the flags byte is still the preset's 0x44, the switch is still
    // 1 and the ports are still 1 and 4: the setters send these fields back as they read them.
    EXPECT_EQ(block.at(flagsOffset), 0x44);
    EXPECT_EQ(block.at(recoveryOffset), 1);
    EXPECT_EQ(valueOf(device.GetRecoveryPorts()), (std::vector<int>{1, 4}));
}

// The preset block as the unit stores it (the write's layout after 1, 3, 0): every field differs
// from its neighbours, the fields the unit keeps for itself included.
const ByteVector presetBlock = hex("02 23 14 5C 11 44 22 33 03 02 05 00 50 03 09 01 48 01 02 03 7F 7F "
                                   "0C 09 00 00 00 00 00 00 00 00 00 00 00");

// Every field of the preset differs from its neighbours, so a getter that reads a neighbour's byte
// gives the wrong number here.
TEST_F(SysEx1FailoverTest, EachSettingReadsItsOwnField) {
    // The fixture's unit must start with this block, since every expected value below is read out
    // of it.
    ASSERT_EQ(unit.store().hardwareBlock, presetBlock);
    struct Case {
        const char* name;
        std::function<std::future<int>(Device&)> get;
        int value;
    };
    // Timeouts take two bytes of seven bits each, high first: AudioTimeout's 00 50 at offsets 11
    // and 12 gives 80, and MidiTimeout's 01 48 at 15 and 16 gives 128 + 72 = 200; the recovery
    // channels' 03 7F 7F at 19 to 21 give 3·16384 + 127·128 + 127 = 65535.
    const std::vector<Case> cases{
        {"TriggerMode", &Device::TriggerMode, 3},
        {"AudioTriggerLevel", &Device::AudioTriggerLevel, 2},
        {"AudioTriggerChannel", &Device::AudioTriggerChannel, 5},
        {"AudioTimeout", &Device::AudioTimeout, 80},
        {"MidiTriggerLevel", &Device::MidiTriggerLevel, 3},
        {"MidiTriggerChannel", &Device::MidiTriggerChannel, 9},
        {"MidiTimeout", &Device::MidiTimeout, 200},
        {"RecoveryFlags", &Device::GetRecoveryFlags, 0x02},
        {"RecoveryChannels", &Device::GetRecoveryChannels, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueOf(c.get(device)), c.value);
    }
    // Recovery mode comes from byte 17 (01) and the ports from the bitmap at 23, whose 09 sets the
    // bits of ports 1 and 4; the flags 0x44 have 0x04 set and 0x08 clear, hence auto-arm on and
    // auto-switch off.
    EXPECT_TRUE(valueOf(device.GetMidiRecoveryMode()));
    EXPECT_EQ(valueOf(device.GetRecoveryPorts()), (std::vector<int>{1, 4}));
    EXPECT_TRUE(valueOf(device.GetAutoArm()));
    EXPECT_FALSE(valueOf(device.GetAutoSwitchScene()));
}

// Every write of the block sends it whole: after each one the unit's block is the one before it
// with exactly the setting's own bytes changed, so the fields the unit keeps and the other
// side's trigger travel back as read.
TEST_F(SysEx1FailoverTest, EachWriteChangesOnlyItsOwnBytes) {
    // Each case names the bytes its write must put at its offset; everything else must stay as the
    // unit had it.
    struct Case {
        const char* name;
        std::function<std::future<bool>(Device&)> set;
        // Ports take twelve bytes from 23, four to a byte: port p sets bit (p - 1) % 4 of byte 23
        // + (p - 1) / 4, so 33 gives 01 at 31 and 44 gives 08 at 33; timeouts split the same way
        // as above, 16363 into 7F 6B and 1000 into 07 68.
        std::size_t offset;
        ByteVector bytes;
    };
    // Cases run in order on one unit, so the flag cases chain: auto-arm off takes 0x44 to 0x40,
    // auto-switch on takes 0x40 to 0x48, and AutoRoute takes 0x48 to 0x58.
    const std::vector<Case> cases{
        {"SetTriggerMode 4", [](Device& d) { return d.SetTriggerMode(4); }, 8, hex("04")},
        {"SetAudioTriggerLevel 3", [](Device& d) { return d.SetAudioTriggerLevel(3); }, 9, hex("03")},
        {"SetAudioTriggerChannel 14", [](Device& d) { return d.SetAudioTriggerChannel(14); }, 10, hex("0E")},
        {"SetAudioTimeout 16363", [](Device& d) { return d.SetAudioTimeout(16363); }, 11, hex("7F 6B")},
        {"SetMidiTriggerLevel 1", [](Device& d) { return d.SetMidiTriggerLevel(1); }, 13, hex("01")},
        {"SetMidiTriggerChannel 16", [](Device& d) { return d.SetMidiTriggerChannel(16); }, 14, hex("10")},
        {"SetMidiTimeout 1000", [](Device& d) { return d.SetMidiTimeout(1000); }, 15, hex("07 68")},
        {"SetRecoveryFlags 0x0D", [](Device& d) { return d.SetRecoveryFlags(0x0D); }, 18, hex("0D")},
        {"SetRecoveryChannels 0x1234", [](Device& d) { return d.SetRecoveryChannels(0x1234); }, 19, hex("00 24 34")},
        {"SetRecoveryPorts 33, 44", [](Device& d) { return d.SetRecoveryPorts({33, 44}); }, 23,
         hex("00 00 00 00 00 00 00 00 01 00 08 00")},
        {"SetAutoArm off", [](Device& d) { return d.SetAutoArm(false); }, 5, hex("40")},
        {"SetAutoSwitchScene on", [](Device& d) { return d.SetAutoSwitchScene(true); }, 5, hex("48")},
        {"AutoRoute", [](Device& d) { return d.AutoRoute(); }, 5, hex("58")},
        {"SetMidiRecoveryMode off", [](Device& d) { return d.SetMidiRecoveryMode(false); }, 17, hex("00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected block starts from the unit's current block, so each case also checks that
        // the earlier cases' changes were sent back untouched.
        ByteVector expected = unit.store().hardwareBlock;
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_TRUE(valueOf(c.set(device)));
        const auto writes = unit.receivedWith(setBlock);
        ASSERT_FALSE(writes.empty());
        // The request itself: version 1, the constant 3, 0, then the block.
        ByteVector request = hex("01 03 00");
        request.insert(request.end(), expected.begin(), expected.end());
        // The write carries the whole block after its prefix, and the unit then stores exactly
        // that block.
        EXPECT_EQ(writes.back().data, request);
        EXPECT_EQ(unit.store().hardwareBlock, expected);
    }
}

// The value just inside each range is written first, so the refused value that follows has a known
// block to leave untouched.
TEST_F(SysEx1FailoverTest, LimitsOfTheSettings) {
    // The last value each setting takes and the first it refuses, as numbers of the unit.
    struct Case {
        const char* name;
        std::function<std::future<bool>(Device&, int)> set;
        int lastTaken, firstRefused;
    };
    const std::vector<Case> cases{
        {"TriggerMode high", &Device::SetTriggerMode, 4, 5},
        {"TriggerMode low", &Device::SetTriggerMode, 1, 0},
        {"AudioTriggerLevel", &Device::SetAudioTriggerLevel, 3, 4},
        {"AudioTriggerChannel", &Device::SetAudioTriggerChannel, 14, 15},
        {"AudioTimeout high", &Device::SetAudioTimeout, 16363, 16364},
        {"AudioTimeout low", &Device::SetAudioTimeout, 1, 0},
        {"MidiTriggerLevel", &Device::SetMidiTriggerLevel, 3, 4},
        {"MidiTriggerChannel", &Device::SetMidiTriggerChannel, 16, 17},
        {"MidiTimeout high", &Device::SetMidiTimeout, 16363, 16364},
        {"MidiTimeout low", &Device::SetMidiTimeout, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(valueOf(c.set(device, c.lastTaken)));
        const auto block = unit.store().hardwareBlock;
        const auto writes = sentWith(setBlock);
        EXPECT_FALSE(valueOf(c.set(device, c.firstRefused)));
        // A refusal sends no write and leaves the stored block as the accepted value left it.
        EXPECT_EQ(sentWith(setBlock), writes);
        EXPECT_EQ(unit.store().hardwareBlock, block);
    }
}

TEST_F(SysEx1FailoverTest, RecoveryPortsAreWrittenWholeAndEachMustBeAPortOfTheBitmap) {
    // A repeated port is written once and the read gives the ports sorted, so 35, 33, 35 reads
    // back as 33 and 35.
    EXPECT_TRUE(valueOf(device.SetRecoveryPorts({35, 33, 35})));
    EXPECT_EQ(valueOf(device.GetRecoveryPorts()), (std::vector<int>{33, 35}));
    // The new list replaces the earlier one rather than adding to it: 33 and 35 are gone.
    EXPECT_TRUE(valueOf(device.SetRecoveryPorts({48, 1})));
    EXPECT_EQ(valueOf(device.GetRecoveryPorts()), (std::vector<int>{1, 48}));

    const auto writes = sentWith(setBlock);
    // Ports run from 1 to 48, twelve bytes of four; one port outside that range, here 0, 49 or -1,
    // refuses the whole list even with a valid 2 beside it.
    for (const std::vector<int>& refused : {std::vector<int>{0, 2}, std::vector<int>{2, 49}, std::vector<int>{-1}}) {
        EXPECT_FALSE(valueOf(device.SetRecoveryPorts(refused)));
    }
    EXPECT_EQ(sentWith(setBlock), writes);
    // One range error is logged per refused list, and the ports still read back as the last
    // accepted write.
    EXPECT_EQ(log.count(LogLevel::ERROR, "Input not within range."), 3u);
    EXPECT_EQ(valueOf(device.GetRecoveryPorts()), (std::vector<int>{1, 48}));

    // An empty list is accepted and clears every port.
    EXPECT_TRUE(valueOf(device.SetRecoveryPorts({})));
    EXPECT_TRUE(valueOf(device.GetRecoveryPorts()).empty());
}

TEST_F(SysEx1FailoverTest, RecoverySwitch) {
    // Off still sends the recovery fields that were read: flags 0x02, all channels, ports 1 and 4.
    EXPECT_TRUE(valueOf(device.GetMidiRecoveryMode()));
    // Turning recovery off sends the block with only byte 17 changed to 0.
    EXPECT_TRUE(valueOf(device.SetMidiRecoveryMode(false)));
    const auto block = unit.store().hardwareBlock;
    // Guards the slice below, which reads up to offset 24.
    ASSERT_GE(block.size(), 24u);
    EXPECT_EQ(ByteVector(block.begin() + recoveryOffset, block.begin() + 24), hex("00 02 03 7F 7F 0C 09"));

    // A unit with recovery off sends no recovery fields: they read as nothing.
    EXPECT_FALSE(valueOf(device.GetMidiRecoveryMode()));
    // With the switch off the getters give 0 and an empty list, even though the bytes are still in
    // the unit's block.
    EXPECT_EQ(valueOf(device.GetRecoveryFlags()), 0);
    EXPECT_EQ(valueOf(device.GetRecoveryChannels()), 0);
    EXPECT_TRUE(valueOf(device.GetRecoveryPorts()).empty());

    EXPECT_TRUE(valueOf(device.SetMidiRecoveryMode(true)));
    // Turning it back on writes 1 at byte 17, and the getter follows.
    EXPECT_EQ(unit.store().hardwareBlock.at(recoveryOffset), 1);
    EXPECT_TRUE(valueOf(device.GetMidiRecoveryMode()));
}

// Each operation must read the flags byte the unit holds now and change only its own bit.
TEST_F(SysEx1FailoverTest, FlagsOfTheBlock) {
    struct Case {
        const char* name;
        std::uint8_t before;
        std::function<std::future<bool>(Device&)> operation;
        std::uint8_t written;
    };
    // 0x6B has 0x08 set, so turning auto-switch off gives 0x63 with the other bits kept; AutoRoute
    // sets 0x10 and still sends a write when 0x10 is already set.
    const std::vector<Case> cases{
        {"SetAutoArm off", 0x1C, [](Device& d) { return d.SetAutoArm(false); }, 0x18},
        {"SetAutoArm on", 0x00, [](Device& d) { return d.SetAutoArm(true); }, 0x04},
        {"SetAutoSwitchScene on", 0x00, [](Device& d) { return d.SetAutoSwitchScene(true); }, 0x08},
        {"SetAutoSwitchScene off, other bits kept", 0x6B, [](Device& d) { return d.SetAutoSwitchScene(false); }, 0x63},
        {"AutoRoute", 0x00, [](Device& d) { return d.AutoRoute(); }, 0x10},
        {"AutoRoute already set: written again", 0x10, [](Device& d) { return d.AutoRoute(); }, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags byte is set before each case, so the written value can only match if the
        // operation read the byte afresh.
        unit.changeStore([&](Store& store) { store.hardwareBlock.at(flagsOffset) = c.before; });
        const auto writes = sentWith(setBlock);
        EXPECT_TRUE(valueOf(c.operation(device)));
        // Every operation sends exactly one block write, including the one that changes nothing.
        EXPECT_EQ(sentWith(setBlock), writes + 1);
        EXPECT_EQ(unit.store().hardwareBlock.at(flagsOffset), c.written);
    }
    // Reads decode the same bits: 0x04 alone means auto-arm, 0x08 alone means auto-switch, and
    // 0x00 means neither.
    for (const auto& [flags, autoArm, autoSwitch] :
         {std::tuple{0x04, true, false}, std::tuple{0x08, false, true}, std::tuple{0x00, false, false}}) {
        SCOPED_TRACE(flags);
        unit.changeStore([flags = flags](Store& store) { store.hardwareBlock.at(flagsOffset) = static_cast<std::uint8_t>(flags); });
        EXPECT_EQ(valueOf(device.GetAutoArm()), autoArm);
        EXPECT_EQ(valueOf(device.GetAutoSwitchScene()), autoSwitch);
    }
}

TEST_F(SysEx1FailoverTest, ArmingAndTheAlarm) {
    // Arming writes the alarm bit with it and reads nothing first.
    EXPECT_TRUE(valueOf(device.SetFailoverArmed(true)));
    // Armed is 0x01 and the alarm is 0x02: arming gives 3 and disarming gives 2, and no value read
    // goes out for either.
    EXPECT_EQ(unit.store().hardwareValue, 3);
    EXPECT_TRUE(valueOf(device.SetFailoverArmed(false)));
    EXPECT_EQ(unit.store().hardwareValue, 2);
    EXPECT_EQ(sentWith(getValue), 0u);

    // Clearing reads the value and writes it back with 0x02 cleared: 3 becomes 1, 2 becomes 0, and
    // 1 stays 1.
    for (const auto& [before, after] : {std::pair{3, 1}, std::pair{2, 0}, std::pair{1, 1}}) {
        SCOPED_TRACE(before);
        unit.changeStore([before = before](Store& store) { store.hardwareValue = static_cast<std::uint8_t>(before); });
        EXPECT_TRUE(valueOf(device.ClearFailoverAlarm()));
        EXPECT_EQ(unit.store().hardwareValue, after);
    }

    unit.changeStore([](Store& store) { store.hardwareValue = 2; });
    // The value 2 has only the alarm bit and 1 has only the armed bit, so the two reads tell them
    // apart.
    EXPECT_TRUE(valueOf(device.FailoverAlarm()));
    EXPECT_FALSE(valueOf(device.FailoverArmed()));
    unit.changeStore([](Store& store) { store.hardwareValue = 1; });
    EXPECT_FALSE(valueOf(device.FailoverAlarm()));
    EXPECT_TRUE(valueOf(device.FailoverArmed()));
}

// A held alarm or armed read counts only if its answer comes within 70 ms of simulated time.
TEST_F(SysEx1FailoverTest, AlarmReadsWaitSeventyMilliseconds) {
    using Read = std::function<std::future<bool>(Device&)>;
    struct Case {
        const char* name;
        Read read;
        std::chrono::milliseconds answeredAfter;
        bool counts;
    };
    const Read alarm = [](Device& d) { return d.FailoverAlarm(); };
    const Read armed = [](Device& d) { return d.FailoverArmed(); };
    // An answer at 69 ms still counts; at 71 ms, still within the page's 500 ms, it does not.
    const std::vector<Case> cases{
        {"FailoverAlarm at 69 ms", alarm, 69ms, true},
        {"FailoverAlarm at 71 ms", alarm, 71ms, false},
        {"FailoverArmed at 69 ms", armed, 69ms, true},
        {"FailoverArmed at 71 ms", armed, 71ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own device, unit, clock and log recorder, so held answers and
        // advanced time do not carry over.
        RecordedLog caseLog;
        SysEx1DeviceAndUnit fresh;
        // The value 3 reads true for both the alarm and armed, so a false result can only be the
        // default after a time-out.
        fresh.unit.changeStore([](Store& store) { store.hardwareValue = 3; });
        // The unit keeps its answer to the value read until released, which lets the clock move
        // while the read waits.
        fresh.unit.injectFault(Fault::holdAnswer({getValue}));
        // Running runs the blocking read on another thread while the test thread drives the clock.
        Running<bool> running([&] { return c.read(*fresh.device).get(); });
        // A bounded wait for the request to reach the unit and for its answer to be held.
        ASSERT_TRUE(fresh.unit.waitForHeldAnswers(1, patience));
        fresh.clock.advance(c.answeredAfter);
        // Order matters: in time, the answer is released before the result is taken; when late,
        // the result is taken first, so the read has already given up when the answer arrives.
        if (c.counts) {
            fresh.unit.releaseHeldAnswers();
            EXPECT_TRUE(running.get());
        } else {
            EXPECT_FALSE(running.get());
            fresh.unit.releaseHeldAnswers();
        }
        // A late answer logs exactly one time-out line.
        EXPECT_EQ(caseLog.count(LogLevel::ERROR, "Timeout while waiting for GetHardwareValue"), c.counts ? 0u : 1u);
    }
}

// Holding the answer to one step of each operation past the device's inner wait must give the
// default result, and a late read must send no write after it.
TEST_F(SysEx1FailoverTest, LateAnswersGiveTheDefaultAndWriteNothingAfterALateRead) {
    struct Case {
        const char* name;
        std::uint16_t held;
        std::function<bool(Device&)> call; // true when the answer is the default
        const char* line;
        // The number of write requests of the operation's kind the unit must see: 0 after a late
        // read, and 1 when the late step is the write itself.
        std::size_t writes;
    };
    const std::vector<Case> cases{
        {"a getter's read", getBlock, [](Device& d) { return d.AudioTimeout().get() == 0; },
         "Timeout while waiting for GetHardwareParm", 0},
        {"the ports' read", getBlock, [](Device& d) { return d.GetRecoveryPorts().get().empty(); },
         "Timeout while waiting for GetHardwareParm", 0},
        {"a setter's read", getBlock, [](Device& d) { return !d.SetMidiTimeout(40).get(); },
         "Timeout while waiting for GetHardwareParm", 0},
        {"a setter's write", setBlock, [](Device& d) { return !d.SetMidiTimeout(40).get(); },
         "Timeout while waiting for SetHardwareParm", 1},
        {"a flag's write", setBlock, [](Device& d) { return !d.AutoRoute().get(); },
         "Timeout while waiting for SetHardwareParm", 1},
        {"the alarm clear's read", getValue, [](Device& d) { return !d.ClearFailoverAlarm().get(); },
         "Timeout while waiting for GetHardwareValue", 0},
        {"the arming's write", setValue, [](Device& d) { return !d.SetFailoverArmed(true).get(); },
         "Timeout while waiting for SetHardwareValue", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedLog caseLog;
        SysEx1DeviceAndUnit fresh;
        fresh.unit.injectFault(Fault::holdAnswer({c.held}));
        Running<bool> running([&] { return c.call(*fresh.device); });
        ASSERT_TRUE(fresh.unit.waitForHeldAnswers(1, patience));
        // Advancing by the device's own inner wait is what makes the held answer late.
        fresh.clock.advance(Device::innerWait);
        EXPECT_TRUE(running.get());
        // Released only after the result is taken, so the answer comes too late to change it.
        fresh.unit.releaseHeldAnswers();
        // Block commands are counted against the block write and value commands against the value
        // write, so the alarm clear's late read must leave zero value writes.
        const auto setCommand = c.held == getBlock || c.held == setBlock ? setBlock : setValue;
        EXPECT_EQ(fresh.unit.receivedWith(setCommand).size(), c.writes);
        // The time-out line stands between the operation's own TRACE lines.
        std::vector<std::string> lines;
        // Other levels are dropped, so the order of entry, time-out and return is compared on its
        // own.
        for (const auto& line : caseLog.lines()) {
            if (line.level == LogLevel::TRACE || line.level == LogLevel::ERROR) {
                lines.push_back(line.text);
            }
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"Entering", c.line, "Returning"}));
    }
}

// These operations answer from the device alone: no request reaches the unit and no log line is
// written.
TEST_F(SysEx1FailoverTest, FixedAnswersSendAndLogNothing) {
    const auto before = unit.received().size();
    const auto linesBefore = log.lines().size();
    EXPECT_EQ(valueOf(device.FailoverMode()), 0);
    EXPECT_FALSE(valueOf(device.SetFailoverMode(2)));
    EXPECT_FALSE(valueOf(device.GetFailoverMidiPanic()));
    EXPECT_FALSE(valueOf(device.SetFailoverMidiPanic(true)));
    EXPECT_FALSE(valueOf(device.GetFailoverClearAlarm()));
    EXPECT_FALSE(valueOf(device.SetFailoverClearAlarm(true)));
    EXPECT_EQ(unit.received().size(), before);
    EXPECT_EQ(log.lines().size(), linesBefore);
}

} // namespace
