// The audio operations of a first-generation unit against the simulated unit: formats and clock
// by model kind, the channel controls and the port meters, with their time-outs and refusals.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Device = SysEx1Device;
using Fault = SimulatedSysEx1Unit::Fault;
using Store = SimulatedSysEx1Unit::Store;

// Drives the audio calls of SysEx1Device against a SimulatedSysEx1Unit whose store each test
// shapes with changeStore. Each test then checks the returned value, the requests the unit
// received under each command code, the saves the unit counted and the log lines. Table tests that
// need an untouched unit per case build a fresh SysEx1DeviceAndUnit and RecordedLog inside the
// loop, so requests and log lines don't carry over between cases. Time-out tests hold one answer,
// wait until it is held, advance the shared clock by Device::innerWait and then release it.
// globalModel is a code the device handles as a global-parameter model, reading 0x4040 and writing
// 0x4041.
constexpr const char* globalModel = "qvsound-02";

// Fixture over SysEx1UnitTest that adds only useModel; device, unit, log and clock come from the
// base.
class SysEx1AudioTest : public SysEx1UnitTest {
protected:
    // The unit's model code, and formats (1, 24, 4), (2, 16, 4), (3, 24, 7) with `current` in force.
    void useModel(const std::string& model, std::uint8_t current = 2) {
        unit.changeStore([&](Store& store) {
            // info[3] is the model code the device asks for with 0x4007; it decides which read and
            // write commands carry the format.
            store.info[3] = model;
            // Each block is {number, bit depth, sample rate}, so block 2 in force reads as depth
            // 16 and rate 4.
            store.audio.blocks = {{1, 24, 4}, {2, 16, 4}, {3, 24, 7}};
            store.audio.currentBlock = current;
        });
    }
};

// Each getter reads the global record once, so the two calls make two 0x4040 requests and no
// 0x4032 configuration-information request.
TEST_F(SysEx1AudioTest, FormatOfTheBlockInForce) {
    useModel(globalModel);
    EXPECT_EQ(valueOf(device.GetAudioBitDepth()), 16);
    EXPECT_EQ(valueOf(device.AudioSampleRate()), 4);
    EXPECT_EQ(unit.receivedWith(0x4040).size(), 2u);
    EXPECT_TRUE(unit.receivedWith(0x4032).empty());

    // A full list of ten with its last block in force.
    unit.changeStore([](Store& store) {
        // Ten blocks whose last differs from the rest show that the lookup reaches the final entry
        // rather than stopping early.
        store.audio.blocks.clear();
        for (std::uint8_t number = 1; number <= 10; ++number) {
            store.audio.blocks.push_back({number, 24, 4});
        }
        store.audio.blocks.back() = {10, 16, 7};
        store.audio.currentBlock = 10;
    });
    EXPECT_EQ(valueOf(device.GetAudioBitDepth()), 16);
    EXPECT_EQ(valueOf(device.AudioSampleRate()), 7);
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// A setter keeps the other half of the format in force and looks for the first block with both
// values. Block 2 (16, 4) with depth 24 seeks (24, 4) and finds block 1. Block 1 with rate 7 seeks
// (24, 7) and finds block 3.
TEST_F(SysEx1AudioTest, BlockSearch) {
    struct Case {
        const char* name;
        std::uint8_t current;
        bool depth; // SetAudioBitDepth, else SetAudioSampleRate
        int value;
        int block; // 0: no match
    };
    const std::vector<Case> cases{
        {"depth 24 keeps rate 4", 2, true, 24, 1},
        {"depth 32 matches nothing", 2, true, 32, 0},
        {"rate 7 keeps depth 24", 1, false, 7, 3},
        {"rate 7 with depth 16 matches nothing", 2, false, 7, 0},
        {"the first of two equal pairs wins", 3, false, 7, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate log and unit per case keep the INFO line and the write count of one case out
        // of the next.
        RecordedLog caseLog;
        SysEx1DeviceAndUnit fresh;
        fresh.unit.changeStore([&](Store& store) {
            store.info[3] = globalModel;
            store.audio.blocks = {{1, 24, 4}, {2, 16, 4}, {3, 24, 7}, {4, 24, 7}};
            store.audio.currentBlock = c.current;
        });
        const bool answer = valueOf(c.depth ? fresh.device->SetAudioBitDepth(c.value) : fresh.device->SetAudioSampleRate(c.value));
        EXPECT_EQ(answer, c.block != 0);
        // The INFO line is logged even on a miss, with 0 as the block number.
        EXPECT_TRUE(caseLog.contains(LogLevel::INFO, "Set block to #" + std::to_string(c.block)));
        const auto writes = fresh.unit.receivedWith(0x4041);
        if (c.block == 0) {
            EXPECT_TRUE(caseLog.contains(LogLevel::ERROR, "Doesn't match any bit depth/sample rate combination. "));
            EXPECT_TRUE(writes.empty());
            // A miss sends no write and triggers no save.
            EXPECT_EQ(fresh.unit.store().saves(), 0);
        } else {
            ASSERT_EQ(writes.size(), 1u);
            // The write's last byte is the number of the block put in force.
            EXPECT_EQ(writes[0].data.back(), c.block);
            EXPECT_EQ(fresh.unit.store().audio.currentBlock, c.block);
            EXPECT_EQ(fresh.unit.store().saveRestoreCodes, std::vector<int>{1}); // SaveGlobalAndPreset
        }
    }
}

// The format write carries back the record it read, the block in force changed: settingA (3)
// and settingB (6) of the unit's start state stay as they were.
TEST_F(SysEx1AudioTest, ModelKindByExactCode) {
    struct Case {
        std::string model;
        std::uint16_t read;
        std::uint16_t write;
        bool sceneSave;
        const char* payload;
    };
    // Both payloads end in the new block number 1 and carry settingA 3 and settingB 6 from the
    // record as read. The global record is two bytes longer than the configuration-information
    // one.
    const char* global = "01 00 00 00 00 03 00 00 06 01";
    const char* configInfo = "01 00 00 03 00 00 06 01";
    // The kind follows the whole code exactly: a trailing space, an extra digit or an empty code
    // falls to the configuration-information commands. Only "sound-0012" also asks for a scene
    // save.
    const std::vector<Case> cases{
        {"sound-0012", 0x4040, 0x4041, true, global},        {"qvsound-02", 0x4040, 0x4041, false, global},
        {"qvsound-04", 0x4040, 0x4041, false, global},       {"qvsound4c", 0x4040, 0x4041, false, global},
        {"qvsound-02 ", 0x4032, 0x4033, false, configInfo},  {"sound-00123", 0x4032, 0x4033, false, configInfo},
        {"", 0x4032, 0x4033, false, configInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("model \"" + c.model + "\"");
        RecordedLog caseLog;
        SysEx1DeviceAndUnit fresh;
        fresh.unit.changeStore([&](Store& store) {
            store.info[3] = c.model;
            store.audio.blocks = {{1, 24, 4}, {2, 16, 4}};
            store.audio.currentBlock = 2;
        });
        // From block 2 (16, 4), depth 24 seeks (24, 4), so block 1 is put in force and the block
        // list stays unchanged.
        EXPECT_TRUE(valueOf(fresh.device->SetAudioBitDepth(24)));
        EXPECT_EQ(fresh.unit.receivedWith(c.read).size(), 1u);
        const auto writes = fresh.unit.receivedWith(c.write);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].data, hex(c.payload));
        const auto stored = fresh.unit.store().audio;
        EXPECT_EQ(std::tuple(stored.settingA, stored.settingB, stored.currentBlock, stored.blocks),
                  std::tuple(std::uint8_t{3}, std::uint8_t{6}, std::uint8_t{1},
                             std::vector<std::array<std::uint8_t, 3>>{{1, 24, 4}, {2, 16, 4}}));
        // The scene save is not built yet: it answers "not available yet", dropped unread.
        EXPECT_EQ(caseLog.textsAt(LogLevel::ERROR).size(), 0u);
        // The count stays at one even with sceneSave set, since the scene save sends nothing the
        // unit counts.
        EXPECT_EQ(fresh.unit.store().saves(), 1);
    }
}

// The store request carries no preset number in this generation, so the number a format write
// passes to SaveGlobalAndPreset never reaches the unit; only whether the save goes out shows.
TEST_F(SysEx1AudioTest, SavesFollowOnlyAnAnsweredWrite) {
    useModel(globalModel);
    // Holding the answer to the format write lets the setter's own wait time out while the unit
    // still has the request.
    unit.injectFault(Fault::holdAnswer({0x4041}));
    Running<bool> running([&] { return device.SetAudioBitDepth(24).get(); });
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    // Advancing by exactly innerWait is what ends the setter's wait. The held answer is released
    // only after the result is in, so its late arrival must not start a save.
    both.clock.advance(Device::innerWait);
    EXPECT_FALSE(running.get());
    unit.releaseHeldAnswers();
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Timeout while waiting for SetAudioGlobalParm or SetAudioConfigInfo"));
    valueOf(device.GetAudioClockInfo()); // marker
    // 0x4011 is the store request; it is absent because the write went unanswered in time.
    EXPECT_TRUE(unit.receivedWith(0x4011).empty());
}

TEST_F(SysEx1AudioTest, ClockSource) {
    // Global-parameter model: the clock record, a write of the source alone, "Set as " at ERROR.
    useModel(globalModel);
    unit.changeStore([](Store& store) { store.audio.clockSource = 3; });
    // The global-parameter model reads the source from the clock record and writes just the
    // source, "01 02", under 0x404D.
    EXPECT_EQ(valueOf(device.AudioClockSource()), 3);
    EXPECT_TRUE(valueOf(device.SetAudioClockSource(2)));
    EXPECT_EQ(unit.receivedWith(0x404D).back().data, hex("01 02"));
    // Success is reported at ERROR level, so a tally of ERROR lines here counts this line.
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Set as 2"});
    EXPECT_EQ(unit.store().saves(), 1);
    // Cleared so the refusal checks below see only their own lines.
    log.clear();

    // Sources 0 and 4 are refused before sending, so 0x404D keeps the single write made above.
    for (int refused : {0, 4}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(valueOf(device.SetAudioClockSource(refused)));
        EXPECT_TRUE(log.contains(LogLevel::ERROR, "Input not within range."));
    }
    EXPECT_EQ(unit.receivedWith(0x404D).size(), 1u);
}

// Without useModel the unit's start model takes the configuration-information path. The write goes
// to 0x403B, and a fresh read gives back the 3 just set.
TEST_F(SysEx1AudioTest, ClockSourceOfAConfigurationInformationModel) {
    EXPECT_EQ(valueOf(device.AudioClockSource()), 1); // "model-9"
    EXPECT_TRUE(valueOf(device.SetAudioClockSource(3)));
    EXPECT_EQ(unit.receivedWith(0x403B).back().data, hex("01 03"));
    EXPECT_EQ(valueOf(device.AudioClockSource()), 3);
    EXPECT_EQ(unit.store().saves(), 1);
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

TEST_F(SysEx1AudioTest, ALateModelCodeSendsNothing) {
    useModel(globalModel);
    // Holding the model-code answer stalls the setter before it knows which command to use.
    unit.injectFault(Fault::holdAnswer({0x4007}));
    Running<bool> running([&] { return device.SetAudioBitDepth(24).get(); });
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    both.clock.advance(Device::innerWait);
    EXPECT_FALSE(running.get());
    unit.releaseHeldAnswers();
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Timeout while waiting for ModelNumber"});
    valueOf(device.GetAudioClockInfo()); // marker
    // The two requests are the model-code request and the final GetAudioClockInfo, so no format
    // read or write went out after the time-out.
    EXPECT_EQ(unit.received().size(), 2u);
}

TEST_F(SysEx1AudioTest, BlockInForceOutsideTheList) {
    // 0 is below the first block and 11 past the last, so the number in force names no block in
    // the list.
    for (std::uint8_t current : {0, 11}) {
        SCOPED_TRACE(static_cast<int>(current));
        RecordedLog caseLog;
        SysEx1DeviceAndUnit fresh;
        fresh.unit.changeStore([&](Store& store) {
            store.info[3] = globalModel;
            store.audio.currentBlock = current;
        });
        // Both getters give 0 and the setter gives false, each logging once, hence three matching
        // lines and no 0x4041 write.
        EXPECT_EQ(valueOf(fresh.device->GetAudioBitDepth()), 0);
        EXPECT_EQ(valueOf(fresh.device->AudioSampleRate()), 0);
        EXPECT_FALSE(valueOf(fresh.device->SetAudioSampleRate(6)));
        EXPECT_EQ(caseLog.matching(LogLevel::ERROR, "is outside the format list").size(), 3u);
        EXPECT_TRUE(fresh.unit.receivedWith(0x4041).empty());
    }
}

// Levels are written as level × 256 truncated toward zero: -6.5 gives -1664, -59.999 gives
// -15359.744 and so -15359, 127.99 gives 32765. From -60 down the unit gets -32767, and only the
// lowest case also logs the too-low line.
TEST_F(SysEx1AudioTest, LevelsBothWays) {
    struct Case {
        double level;
        std::int16_t written;
        bool tooLow;
    };
    const std::vector<Case> cases{{-6.5, -1664, false},       {-59.999, -15359, false}, {-60.0, -32767, false},
                                  {-100.0, -32767, false},     {-200.0, -32767, true},   {12.0, 3072, false},
                                  {127.99, 32765, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        log.clear();
        EXPECT_TRUE(valueOf(device.SetVolumeLevel(1, 0, 4, c.level)));
        // The stored control is keyed {port, controller, channel}.
        EXPECT_EQ(unit.store().audio.controls.at({1, 0, 4}).volume, c.written);
        EXPECT_EQ(log.contains(LogLevel::ERROR, "Input too low, setting to -128"), c.tooLow);
    }
    unit.changeStore([](Store& store) {
        store.audio.controls[{1, 0, 4}].volume = -1536;
        store.audio.controls[{1, 0, 5}].volume = static_cast<std::int16_t>(0x8001);
        store.audio.controls[{1, 0, 6}].presentFlags = 0;
    });
    // Reading divides by 256: -1536 gives -6.0 and 0x8001, that is -32767, gives -127.99609375. A
    // record with presentFlags 0 has no level, so the read gives 0.0.
    EXPECT_DOUBLE_EQ(valueOf(device.VolumeLevel(1, 0, 4)), -6.0);
    EXPECT_DOUBLE_EQ(valueOf(device.VolumeLevel(1, 0, 5)), -127.99609375);
    EXPECT_DOUBLE_EQ(valueOf(device.VolumeLevel(1, 0, 6)), 0.0);
}

TEST_F(SysEx1AudioTest, LevelsWithoutAScaleAreRefusedUnsent) {
    // From 128 up, and for NaN and either infinity, there is no scaled value. The call logs one
    // range error and sends nothing, which leaves only the final GetAudioClockInfo request.
    for (double level : {128.0, 1000.0, std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(level);
        log.clear();
        EXPECT_FALSE(valueOf(device.SetVolumeLevel(1, 0, 1, level)));
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Input not within range."});
    }
    valueOf(device.GetAudioClockInfo()); // marker
    EXPECT_EQ(unit.received().size(), 1u);
}

TEST_F(SysEx1AudioTest, FlagsReadAndWrite) {
    using Getter = std::future<bool> (Device::*)(int, int, int);
    using Setter = std::future<bool> (Device::*)(int, int, int, bool);
    struct Case {
        const char* name;
        Getter get;
        Setter set;
        // A pointer to the stored flag, so one loop can check any control against the unit's
        // store.
        bool SimulatedSysEx1Unit::AudioControl::*field;
        bool start; // input 2 of port 1 as the unit starts
    };
    const std::vector<Case> cases{
        {"mute", &Device::MuteStatus, &Device::SetMuteStatus, &SimulatedSysEx1Unit::AudioControl::mute, false},
        {"stereo", &Device::StereoStatus, &Device::SetStereoStatus, &SimulatedSysEx1Unit::AudioControl::stereo, true},
        {"phantom power", &Device::PhantomPowerStatus, &Device::SetPhantomPowerStatus,
         &SimulatedSysEx1Unit::AudioControl::phantomPower, true},
        {"high impedance", &Device::HighImpedanceStatus, &Device::SetHighImpedanceStatus,
         &SimulatedSysEx1Unit::AudioControl::highImpedance, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one unit: each toggles its flag on channel 2 and reads it back. The last
        // write therefore carries all four toggled values.
        EXPECT_EQ(valueOf((device.*c.get)(1, 0, 2)), c.start);
        EXPECT_TRUE(valueOf((device.*c.set)(1, 0, 2, !c.start)));
        EXPECT_EQ(unit.store().audio.controls.at({1, 0, 2}).*c.field, !c.start);
        EXPECT_EQ(valueOf((device.*c.get)(1, 0, 2)), !c.start);
    }
    // The write carries the record as read: levels kept (512 and 256), every flagged field.
    EXPECT_EQ(unit.receivedWith(0x404B).back().data, hex("01 00 01 00 02 06 1F 00 04 00 00 02 00 01 00 01 00"));
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// Each setter of a channel writes the record it read back whole with only its own bytes changed.
// The record's fields all differ, so a setter that writes a neighbour's field or loses one shows;
// the channels beside it keep their records.
TEST_F(SysEx1AudioTest, ChannelWritesChangeOnlyTheirOwnBytes) {
    using Control = SimulatedSysEx1Unit::AudioControl;
    // A tuple of every stored field lets one comparison catch a change to any of them.
    const auto fieldsOf = [](const Control& c) {
        return std::tuple{c.presentFlags, c.volume, c.secondLevel, c.mute, c.phantomPower, c.highImpedance, c.stereo};
    };
    unit.changeStore([](Store& store) {
        auto& control = store.audio.controls[{1, 0, 3}];
        control.presentFlags = 0x1F;
        control.volume = 768;
        control.secondLevel = -512;
        control.mute = true;
        control.phantomPower = false;
        control.highImpedance = true;
        control.stereo = false;
    });
    // Snapshot of channels 2 and 4, taken before and after each write to channel 3.
    const auto neighbours = [&] {
        const auto store = unit.store();
        return std::pair{fieldsOf(store.audio.controls.at({1, 0, 2})), fieldsOf(store.audio.controls.at({1, 0, 4}))};
    };
    const auto neighboursBefore = neighbours();
    // version 1, port (2), controller, detail, kind 6, flags, volume (3), second level (3), mute,
    // phantom power, high impedance, stereo.
    ByteVector record = hex("01 00 01 00 03 06 1F 00 06 00 7F 7C 00 01 00 01 00");
    struct Case {
        const char* name;
        std::function<std::future<bool>(Device&)> set;
        std::size_t offset;
        ByteVector bytes;
    };
    const std::vector<Case> cases{
        {"SetVolumeLevel -6.5", [](Device& d) { return d.SetVolumeLevel(1, 0, 3, -6.5); }, 7, hex("7F 73 00")},
        {"SetMuteStatus off", [](Device& d) { return d.SetMuteStatus(1, 0, 3, false); }, 13, hex("00")},
        {"SetPhantomPowerStatus on", [](Device& d) { return d.SetPhantomPowerStatus(1, 0, 3, true); }, 14, hex("01")},
        {"SetHighImpedanceStatus off", [](Device& d) { return d.SetHighImpedanceStatus(1, 0, 3, false); }, 15,
         hex("00")},
        {"SetStereoStatus on", [](Device& d) { return d.SetStereoStatus(1, 0, 3, true); }, 16, hex("01")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected record is patched cumulatively. Each setter reads back what the previous
        // one wrote, so earlier changes stay in later writes.
        std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_TRUE(valueOf(c.set(device)));
        const auto writes = unit.receivedWith(0x404B);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().data, record);
        EXPECT_EQ(neighbours(), neighboursBefore);
    }
    const auto stored = unit.store().audio.controls.at({1, 0, 3});
    // The final store has the level from the first case and the four flags as last written.
    // secondLevel and presentFlags are unchanged.
    EXPECT_EQ(fieldsOf(stored), (std::tuple{std::uint8_t{0x1F}, std::int16_t{-1664}, std::int16_t{-512}, false, true,
                                           false, true}));
}

TEST_F(SysEx1AudioTest, ASetterOfAFieldTheRecordLacksWritesNothing) {
    // Outputs carry levels, mute and stereo: no phantom power, and a record of flags 0x01 no mute.
    unit.changeStore([](Store& store) { store.audio.controls[{1, 1, 3}].presentFlags = 0x01; });
    // The first call fails because controller 1's records lack phantom power. The second fails
    // because flags 0x01 on channel 3 leave out mute.
    EXPECT_FALSE(valueOf(device.SetPhantomPowerStatus(1, 1, 2, true)));
    EXPECT_FALSE(valueOf(device.SetMuteStatus(1, 1, 3, true)));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "has no such field; nothing written").size(), 2u);
    EXPECT_TRUE(unit.receivedWith(0x404B).empty());
    // With the bit set the same write goes out.
    EXPECT_TRUE(valueOf(device.SetMuteStatus(1, 1, 2, true)));
    EXPECT_EQ(unit.receivedWith(0x404B).size(), 1u);
}

TEST_F(SysEx1AudioTest, TimeOutWordings) {
    // Each case pairs the command whose answer goes unanswered with a call and the exact error it
    // logs. The lambda returns true when the call gave its failure value. HighImpedanceStatus
    // words its line without "while".
    const std::vector<TimeOutWording> cases{
        {"VolumeLevel", 0x404A, [](Device& d) { return d.VolumeLevel(1, 0, 1).get() == 0.0; },
         "Timeout while waiting for GetAudioControlDetailValue"},
        {"HighImpedanceStatus", 0x404A, [](Device& d) { return !d.HighImpedanceStatus(1, 0, 1).get(); },
         "Timeout waiting for GetAudioControlDetailValue"},
        {"SetMuteStatus read", 0x404A, [](Device& d) { return !d.SetMuteStatus(1, 0, 1, true).get(); },
         "Timeout while waiting for GetAudioControlDetailValue"},
        {"SetMuteStatus write", 0x404B, [](Device& d) { return !d.SetMuteStatus(1, 0, 1, true).get(); },
         "Timeout while waiting for SetAudioControlDetailValue"},
        {"GetAudioBitDepth", 0x4032, [](Device& d) { return d.GetAudioBitDepth().get() == 0; },
         "Timeout while waiting for GetAudioGlobalParm or GetAudioConfigInfo"},
        {"AudioSampleRate model code", 0x4007, [](Device& d) { return d.AudioSampleRate().get() == 0; },
         "Timeout while waiting for ModelNumber"},
        {"AudioClockSource", 0x403A, [](Device& d) { return d.AudioClockSource().get() == 0; },
         "Timeout while waiting for GetAudioClockInfo"},
        {"SetAudioClockSource model code", 0x4007, [](Device& d) { return !d.SetAudioClockSource(2).get(); },
         "Timeout while waiting for ModelNumber"},
        {"SetAudioClockSource", 0x403B, [](Device& d) { return !d.SetAudioClockSource(2).get(); },
         "Timeout while waiting for SetAudioClockInfo"},
    };
    expectTimeOutWordings(cases);
}

TEST_F(SysEx1AudioTest, SelectorsThatDoNotTravelReachTheCaller) {
    // Port 16384 and controller 128 can't be encoded in a request. The error comes out of get() as
    // std::out_of_range after one ERROR line.
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"port 16384 in a read", [&] { device.MuteStatus(16384, 0, 1).get(); }},
        {"controller 128 in a read", [&] { device.VolumeLevel(1, 128, 1).get(); }},
        {"port 16384 in a write", [&] { device.SetVolumeLevel(16384, 0, 1, -6.0).get(); }},
        {"controller 128 in a write", [&] { device.SetStereoStatus(1, 128, 1, true).get(); }},
        {"meter port 16384", [&] { device.GetAudioPortSourceMeters(16384).get(); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        auto before = log.textsAt(LogLevel::ERROR).size();
        EXPECT_THROW(call(), std::out_of_range);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), before + 1);
    }
    valueOf(device.GetAudioClockInfo()); // marker
    // Only the final GetAudioClockInfo request arrived, so none of the refused selectors went out.
    EXPECT_EQ(unit.received().size(), 1u);
}

TEST_F(SysEx1AudioTest, MetersAreTheRequestsFuture) {
    unit.injectFault(Fault::holdAnswer({0x403E}));
    auto meters = device.GetAudioPortDestinationMeters(1);
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    // With the answer held the future is still pending, so the call hands back the request's own
    // future rather than a finished value.
    EXPECT_EQ(meters.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    unit.releaseHeldAnswers();
    // Destination port 1 gives eight meters, all zero, once the answer is released. Source port 2
    // gives two.
    EXPECT_EQ(valueOf(std::move(meters)), std::vector<double>(8, 0.0));
    EXPECT_EQ(valueOf(device.GetAudioPortSourceMeters(2)).size(), 2u);
}

} // namespace
