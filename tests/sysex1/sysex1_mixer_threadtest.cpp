// The mixer operations of a first-generation unit against the simulated unit: levels and pan
// with their bounds, the flags, time-outs and refusals, the mixer meters and the scenes.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"

#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Device = SysEx1Device;
using Fault = SimulatedSysEx1Unit::Fault;
using Store = SimulatedSysEx1Unit::Store;

// Builds the expected meter values the way the reader should. Raw 8192 is 0 dB and 4096 about
// -6.02 dB; raw 0 is taken as 1, giving about -78.27 dB instead of minus infinity.
double decibels(std::uint16_t raw) { return 20.0 * std::log10(std::max<double>(raw, 1) / 8192.0); }

// Gives tests a direct look at one stored input control record, so they can check what a write
// left in the unit. at throws if the record is absent.
class SysEx1MixerTest : public SysEx1UnitTest {
protected:
    SimulatedSysEx1Unit::MixerControl inputControl(int mixer, int output, int input) const {
        return unit.store().mixer.inputControls.at({mixer, output, input});
    }
};

// Stored levels are in 1/256 dB: 1536 / 256 = 6.0, -896 / 256 = -3.5 and -32767 / 256 =
// -127.99609375. Input and output reads agree.
TEST_F(SysEx1MixerTest, LevelsRead) {
    for (const auto& [wire, level] : {std::pair{1536, 6.0}, std::pair{-896, -3.5}, std::pair{-32767, -127.99609375}}) {
        SCOPED_TRACE(wire);
        unit.changeStore([wire = wire](Store& store) {
            store.mixer.inputControls[{3, 2, 4}].level = static_cast<std::int16_t>(wire);
            store.mixer.outputControls[{3, 1}].level = static_cast<std::int16_t>(wire);
        });
        EXPECT_EQ(valueOf(device.MixerInputLevel(3, 2, 4)), level);
        EXPECT_EQ(valueOf(device.MixerOutputLevel(3)), level);
    }
    // The output operations read output 1 of the mixer.
    EXPECT_EQ(unit.receivedWith(0x405E).back().data, hex("00 03 01"));
}

// Written levels are multiplied by 256, so -59.5 gives -15232. From -60 down the wire value is
// -32767; -60 itself logs nothing while -200 logs. Above +6 dB the level is capped at 1536 with a
// log line.
TEST_F(SysEx1MixerTest, InputLevelsWritten) {
    struct Case {
        double level;
        std::int16_t wire;
        const char* error; // nullptr: no ERROR line
    };
    const std::vector<Case> cases{
        {-59.5, -15232, nullptr},
        {-60.0, -32767, nullptr},
        {-200.0, -32767, "Input too low, setting to -128"},
        {7.0, 1536, "Input too high, setting to 6"},
        {0.0, 0, nullptr},
        {-3.5, -896, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // A recorder for this case alone, so the ERROR lines compared are only those this write
        // produced.
        RecordedLog caseLog;
        EXPECT_TRUE(valueOf(device.SetMixerInputLevel(1, 2, 3, c.level)));
        EXPECT_EQ(inputControl(1, 2, 3).level, c.wire);
        EXPECT_EQ(caseLog.textsAt(LogLevel::ERROR),
                  c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    }
}

// Pan saturates at ±127 without any ERROR line, unlike levels outside their range.
TEST_F(SysEx1MixerTest, PanIsBoundedAndFlagsWriteBack) {
    EXPECT_TRUE(valueOf(device.SetMixerInputPan(2, 1, 1, 200)));
    EXPECT_EQ(valueOf(device.MixerInputPan(2, 1, 1)), 127);
    EXPECT_TRUE(valueOf(device.SetMixerInputPan(2, 1, 1, -300)));
    EXPECT_EQ(valueOf(device.MixerInputPan(2, 1, 1)), -127);
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());

    // Each flag setter reads the record and writes it back with one field changed, and the reads
    // then see the change. Input 4 of the same output stays unmuted.
    EXPECT_TRUE(valueOf(device.SetMixerInputMute(2, 1, 3, true)));
    EXPECT_TRUE(valueOf(device.SetMixerInputSolo(2, 1, 3, true)));
    EXPECT_TRUE(valueOf(device.SetMixerInputStereo(2, 1, 3, true)));
    EXPECT_TRUE(valueOf(device.SetMixerOutputMuteStatus(2, true)));
    EXPECT_TRUE(valueOf(device.MixerInputMute(2, 1, 3)));
    EXPECT_TRUE(valueOf(device.MixerInputSolo(2, 1, 3)));
    EXPECT_TRUE(valueOf(device.MixerInputStereo(2, 1, 3)));
    EXPECT_TRUE(valueOf(device.MixerOutputMuteStatus(2)));
    EXPECT_FALSE(valueOf(device.MixerInputMute(2, 1, 4)));
    // The rest of the record went back as read.
    EXPECT_EQ(inputControl(2, 1, 3).level, -768);
    EXPECT_EQ(inputControl(2, 1, 3).pan, -64);
}

// Each setter writes the record it read back whole with only its own bytes changed. Every field
// of the records differs from its neighbours, so a setter that writes another's field or loses
// one shows; the records beside them keep theirs.
TEST_F(SysEx1MixerTest, WritesChangeOnlyTheirOwnBytes) {
    using Control = SimulatedSysEx1Unit::MixerControl;
    // Gathers every compared field into one tuple, so a whole record can be checked at once.
    const auto fieldsOf = [](const Control& c) {
        return std::tuple{c.presentFlags, c.level, c.mute,  c.solo,    c.option08,
                          c.stereo,       c.option20, c.pan, c.panExtra};
    };
    // Gives the two records under test fields that all differ from one another. The input has
    // every flag set; the output has 0x07, meaning level, mute and solo.
    unit.changeStore([](Store& store) {
        auto& input = store.mixer.inputControls[{2, 1, 3}];
        input = Control{};
        input.presentFlags = 0x7F;
        input.level = 768;
        input.mute = true;
        input.option08 = true;
        input.option20 = true;
        input.pan = -100;
        input.panExtra = 0x05;
        auto& output = store.mixer.outputControls[{2, 1}];
        output = Control{};
        output.presentFlags = 0x07;
        output.level = -768;
        output.solo = true;
    });
    // Snapshots the records one selector away from those written. They must come through every
    // write unchanged, and each must already exist in the store or at throws.
    const auto neighbours = [&] {
        const auto store = unit.store();
        return std::tuple{fieldsOf(store.mixer.inputControls.at({2, 1, 2})),
                          fieldsOf(store.mixer.inputControls.at({2, 1, 4})),
                          fieldsOf(store.mixer.inputControls.at({2, 2, 3})),
                          fieldsOf(store.mixer.outputControls.at({2, 2})),
                          fieldsOf(store.mixer.outputControls.at({1, 1}))};
    };
    const auto neighboursBefore = neighbours();
    // Input: version 1, mixer (2), output, input, flags, level (3), mute, solo, option 0x08,
    // stereo, option 0x20, pan (3), the byte after the pan.
    ByteVector inputRecord = hex("01 00 02 01 03 7F 00 06 00 01 00 01 00 01 7F 7F 1C 05");
    // Output: version 1, mixer (2), output, flags, level (3), mute, solo (3).
    ByteVector outputRecord = hex("01 00 02 01 07 7F 7A 00 00 00 00 01");
    struct Case {
        const char* name;
        std::function<std::future<bool>(Device&)> set;
        ByteVector* record;
        std::uint16_t command;
        std::size_t offset;
        ByteVector bytes;
    };
    const std::vector<Case> cases{
        {"SetMixerInputLevel -6.5", [](Device& d) { return d.SetMixerInputLevel(2, 1, 3, -6.5); }, &inputRecord,
         0x405D, 6, hex("7F 73 00")},
        {"SetMixerInputMute off", [](Device& d) { return d.SetMixerInputMute(2, 1, 3, false); }, &inputRecord, 0x405D,
         9, hex("00")},
        {"SetMixerInputSolo on", [](Device& d) { return d.SetMixerInputSolo(2, 1, 3, true); }, &inputRecord, 0x405D,
         10, hex("01")},
        {"SetMixerInputStereo on", [](Device& d) { return d.SetMixerInputStereo(2, 1, 3, true); }, &inputRecord,
         0x405D, 12, hex("01")},
        {"SetMixerInputPan 64", [](Device& d) { return d.SetMixerInputPan(2, 1, 3, 64); }, &inputRecord, 0x405D, 14,
         hex("00 00 40")},
        {"SetMixerOutputLevel -6.5", [](Device& d) { return d.SetMixerOutputLevel(2, -6.5); }, &outputRecord, 0x405F,
         5, hex("7F 73 00")},
        {"SetMixerOutputMuteStatus on", [](Device& d) { return d.SetMixerOutputMuteStatus(2, true); }, &outputRecord,
         0x405F, 8, hex("01")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected record is edited in place before each call, so it carries all earlier
        // cases' changes, and each write must send the record as the unit now holds it. For
        // example, level -6.5 is -1664, sent as 7F 73 00 at offset 6; pan 64 is sent as 00 00 40
        // at offset 14.
        std::copy(c.bytes.begin(), c.bytes.end(), c.record->begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_TRUE(valueOf(c.set(device)));
        const auto writes = unit.receivedWith(c.command);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().data, *c.record);
        EXPECT_EQ(neighbours(), neighboursBefore);
    }
    // After all the writes, the input holds the new level, mute off, solo and stereo on and pan
    // 64, with the option bits and the byte after the pan kept. The output has the new level and
    // mute on, with solo kept.
    const auto store = unit.store();
    EXPECT_EQ(fieldsOf(store.mixer.inputControls.at({2, 1, 3})),
              (std::tuple{std::uint8_t{0x7F}, std::int16_t{-1664}, false, true, true, true, true, std::int16_t{64},
                          std::uint8_t{0x05}}));
    EXPECT_EQ(fieldsOf(store.mixer.outputControls.at({2, 1})),
              (std::tuple{std::uint8_t{0x07}, std::int16_t{-1664}, true, true, false, false, false, std::int16_t{0},
                          std::uint8_t{0}}));
}

// Output levels 0.5 and -130 are refused, as are NaN and infinity for an input level. Each refusal
// logs the range message and sends nothing, while -129 is written as -32767 and 0 as 0.
TEST_F(SysEx1MixerTest, LevelsWithoutAWireFormAreRefusedUnsent) {
    for (double level : {0.5, -130.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(level);
        EXPECT_FALSE(valueOf(device.SetMixerOutputLevel(1, level)));
    }
    EXPECT_FALSE(valueOf(device.SetMixerInputLevel(1, 1, 1, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_FALSE(valueOf(device.SetMixerInputLevel(1, 1, 1, std::numeric_limits<double>::infinity())));
    EXPECT_EQ(log.count(LogLevel::ERROR, "Input not within range."), 5u);
    EXPECT_TRUE(unit.received().empty());

    EXPECT_TRUE(valueOf(device.SetMixerOutputLevel(1, -129.0)));
    EXPECT_EQ(unit.store().mixer.outputControls.at({1, 1}).level, -32767);
    EXPECT_TRUE(valueOf(device.SetMixerOutputLevel(1, 0.0)));
    EXPECT_EQ(unit.store().mixer.outputControls.at({1, 1}).level, 0);
}

// A record whose flags hold only the level (0x01) makes the mute setter return false without
// writing. The level setter, whose field is present, writes once.
TEST_F(SysEx1MixerTest, ASetterOfAFieldTheRecordLacksWritesNothing) {
    unit.changeStore([](Store& store) { store.mixer.inputControls[{3, 1, 2}].presentFlags = 0x01; });
    EXPECT_FALSE(valueOf(device.SetMixerInputMute(3, 1, 2, true)));
    // Outputs carry level, mute and solo: no stereo, no pan.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "has no such field; nothing written").size(), 1u);
    EXPECT_TRUE(unit.receivedWith(0x405D).empty());
    EXPECT_TRUE(valueOf(device.SetMixerInputLevel(3, 1, 2, -6.0)));
    EXPECT_EQ(unit.receivedWith(0x405D).size(), 1u);
}

TEST_F(SysEx1MixerTest, TimeOutWordings) {
    // Each case holds the answer to one command and gives the exact ERROR wording its timeout must
    // log. Reads of the same record use two different phrasings.
    const std::vector<TimeOutWording> cases{
        {"MixerInputLevel", 0x405C, [](Device& d) { return d.MixerInputLevel(1, 1, 1).get() == 0.0; },
         "Timeout while waiting for GetMixerInputControlValue"},
        {"MixerInputPan", 0x405C, [](Device& d) { return d.MixerInputPan(1, 1, 1).get() == 0; },
         "Timeout waiting for GetMixerInputControlValue"},
        {"MixerInputSolo", 0x405C, [](Device& d) { return !d.MixerInputSolo(1, 1, 1).get(); },
         "Timeout waiting for GetMixerInputControlValue"},
        {"SetMixerInputMute read", 0x405C, [](Device& d) { return !d.SetMixerInputMute(1, 1, 1, true).get(); },
         "Timeout while waiting for GetMixerInputControlValue"},
        {"SetMixerInputStereo write", 0x405D, [](Device& d) { return !d.SetMixerInputStereo(1, 1, 1, true).get(); },
         "Timeout while waiting for SetMixerInputControlValue"},
        {"MixerOutputLevel", 0x405E, [](Device& d) { return d.MixerOutputLevel(1).get() == 0.0; },
         "Timeout while waiting for GetMixerOutputControlValue"},
        {"MixerOutputMuteStatus", 0x405E, [](Device& d) { return !d.MixerOutputMuteStatus(1).get(); },
         "Timeout waiting for GetMixerOutputControlValue"},
        {"SetMixerOutputLevel read", 0x405E, [](Device& d) { return !d.SetMixerOutputLevel(1, -6.0).get(); },
         "Timeout while waiting for GetMixerOutputControlValue"},
        {"SetMixerOutputMuteStatus write", 0x405F, [](Device& d) { return !d.SetMixerOutputMuteStatus(1, true).get(); },
         "Timeout while waiting for SetMixerOutputControlValue"},
    };
    // Runs each case on a fresh device and unit. The extra check applies only to cases whose held
    // command is a read.
    expectTimeOutWordings(cases, [](const TimeOutWording& c, SysEx1DeviceAndUnit& fresh) {
        // A late read writes nothing.
        if (c.held == 0x405C || c.held == 0x405E) {
            // The held read is the only request, so a setter whose read times out sends no write.
            EXPECT_EQ(fresh.unit.received().size(), 1u);
        }
    });
}

// Selectors wider than their wire form throw std::out_of_range from the future and log at least
// one ERROR line. Output 129 and input 128 exceed 7 bits, and mixer 16384 exceeds 14.
TEST_F(SysEx1MixerTest, SelectorsThatDoNotTravelReachTheCaller) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"mixer output 129 in a read", [&] { device.MixerInputLevel(1, 129, 1).get(); }},
        {"mixer output 129 in a write", [&] { device.SetMixerInputMute(1, 129, 1, true).get(); }},
        {"mixer input 128 in a read", [&] { device.MixerInputPan(1, 1, 128).get(); }},
        {"mixer 16384 in an output write", [&] { device.SetMixerOutputMuteStatus(16384, true).get(); }},
        {"mixer 16384 in the meters", [&] { device.GetMixerMeters(16384).get(); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        const auto before = log.textsAt(LogLevel::ERROR).size();
        EXPECT_THROW(call(), std::out_of_range);
        EXPECT_GE(log.textsAt(LogLevel::ERROR).size(), before + 1);
    }
    EXPECT_TRUE(unit.received().empty());
}

// GetMixerMeters reads four lists for one mixer and joins them. A and B alternate up to the
// shorter of the two, then the last value of C is appended (first case) or the last of D (second
// case). The first case gives 8192, 7301, 4106, 3659, 5800.
TEST_F(SysEx1MixerTest, MixerMetersInterleaveTheFourLists) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> a, b, c, d;
        std::vector<std::uint16_t> expected; // raw values of the result, in order
    };
    const std::vector<Case> cases{
        {"A, B, last of C", {8192, 4106}, {7301, 3659}, {819, 5800}, {}, {8192, 7301, 4106, 3659, 5800}},
        {"B shorter than A", {8192, 4106, 2048}, {7301}, {}, {100}, {8192, 7301, 100}},
        {"all empty", {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.changeStore([&](Store& store) {
            store.mixer.meters[{3, 1, 1}] = c.a;
            store.mixer.meters[{3, 2, 1}] = c.b;
            store.mixer.meters[{3, 1, 2}] = c.c;
            store.mixer.meters[{3, 2, 2}] = c.d;
        });
        // The expected decibels use the same formula as the reader, so an exact comparison works.
        std::vector<double> expected;
        for (std::uint16_t raw : c.expected) {
            expected.push_back(decibels(raw));
        }
        EXPECT_EQ(valueOf(device.GetMixerMeters(3)), expected);
    }
    // Lists A to D are the meter selectors (1, 1), (2, 1), (1, 2) and (2, 2) of mixer 3, requested
    // in that order.
    const auto sent = unit.receivedWith(0x4060);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0].data, hex("00 03 01 01"));
    EXPECT_EQ(sent[1].data, hex("00 03 02 01"));
    EXPECT_EQ(sent[2].data, hex("00 03 01 02"));
    EXPECT_EQ(sent[3].data, hex("00 03 02 02"));
    // The request is the interface operation's own future.
    EXPECT_EQ(valueOf(device.GetMixerMeterValue(1, 1, 1)).size(), 8u);
}

TEST_F(SysEx1MixerTest, ALateMeterListEndsTheWaits) {
    // The device's clock counts its readings, so the test knows when the wait for B has taken
    // its deadline: once A is answered, at most one more reading belongs to A's wait.
    std::mutex mutex;
    std::condition_variable read;
    int readings = 0;
    // Wraps the test clock so every reading the device takes is counted and announced, without
    // changing the time returned.
    device.setWaitClock([&, source = both.clock.source()] {
        {
            std::lock_guard lock(mutex);
            ++readings;
        }
        read.notify_all();
        return source();
    });
    // B and D (output 2) are held: were D waited for, the operation would not come back.
    unit.injectFault(Fault::holdAnswer({0x4060, 2}).times(2));
    // Counting from here lets the check below find the four meter requests among everything the
    // unit has received.
    const auto receivedBefore = unit.received().size();
    Running<std::vector<double>> running([&] { return device.GetMixerMeters(1).get(); });
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience)); // A has been answered before B is held
    {
        std::unique_lock lock(mutex);
        // Three readings past the mark leave at least two in B's wait, so its deadline is set
        // before the clock moves.
        const int mark = readings;
        ASSERT_TRUE(read.wait_for(lock, patience, [&] { return readings >= mark + 3; }));
    }
    // One meterWait ends B's wait, and the operation then drops C and D as well: the result is
    // empty and a single timeout line is logged.
    both.clock.advance(Device::meterWait);
    EXPECT_TRUE(running.get().empty());
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Timeout while waiting for GetMixerMeterValue (4x)"});
    // The four requests left before the first wait; the unit reads them on its own thread.
    ASSERT_TRUE(unit.waitForReceived(receivedBefore + 4, patience));
    EXPECT_EQ(unit.receivedWith(0x4060).size(), 4u);
    unit.releaseHeldAnswers();
}

// SetScene reads the current scene, saves it, then switches. From scene 1 to 2 that sends 7F, then
// 01 7F 01, then 01 7F 02.
TEST_F(SysEx1MixerTest, SetSceneSavesTheSceneItLeaves) {
    EXPECT_TRUE(valueOf(device.SetScene(2)));
    std::vector<std::pair<std::uint16_t, ByteVector>> sent;
    for (const auto& message : unit.received()) {
        sent.emplace_back(SimulatedSysEx1Unit::sentCommand(message.command), message.data);
    }
    const std::vector<std::pair<std::uint16_t, ByteVector>> expected{
        {0x406A, hex("7F")}, {0x406C, hex("01 7F 01")}, {0x406D, hex("01 7F 02")}};
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Scene is 1"));
    EXPECT_EQ(unit.store().scene, 2);
    EXPECT_EQ(unit.store().savedScenes, std::vector<int>{1});
    EXPECT_EQ(valueOf(device.GetScene()), 2);

    // Back from scene B: B is the scene stored.
    EXPECT_TRUE(valueOf(device.SetScene(1)));
    // Switching back from scene 2 saves scene 2, so the store lists both saves in order.
    const auto saves = unit.receivedWith(0x406C);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves.back().data, hex("01 7F 02"));
    EXPECT_EQ(unit.store().savedScenes, (std::vector<int>{1, 2}));
    EXPECT_EQ(unit.store().scene, 1);

    // Scene 3 and scene 0 are refused with the range message, and nothing is sent for either.
    const auto sentBefore = unit.received().size();
    EXPECT_FALSE(valueOf(device.SetScene(3)));
    EXPECT_FALSE(valueOf(device.SetScene(0)));
    EXPECT_EQ(log.count(LogLevel::ERROR, "Input not within range."), 2u);
    EXPECT_EQ(unit.received().size(), sentBefore);
}

// A late answer to either the scene read or the save ends SetScene with false and only that
// timeout's line. The switch (0x406D) is never sent, and a late read also prevents the save.
TEST_F(SysEx1MixerTest, NoSwitchWithoutTheSave) {
    struct Case {
        const char* name;
        std::uint16_t held;
        const char* error;
    };
    for (const auto& c : {Case{"scene read late", 0x406A, "Timeout while waiting for GetScene"},
                          Case{"save late", 0x406C, "Timeout while waiting for SaveCurrentScene"}}) {
        SCOPED_TRACE(c.name);
        RecordedLog caseLog;
        // Each case gets its own device and unit, so the answer held in one case cannot reach the
        // other.
        SysEx1DeviceAndUnit fresh;
        fresh.unit.injectFault(Fault::holdAnswer({c.held}));
        Running<bool> running([&] { return fresh.device->SetScene(2).get(); });
        ASSERT_TRUE(fresh.unit.waitForHeldAnswers(1, patience));
        fresh.clock.advance(Device::innerWait);
        EXPECT_FALSE(running.get());
        fresh.unit.releaseHeldAnswers();
        EXPECT_EQ(caseLog.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
        EXPECT_TRUE(fresh.unit.receivedWith(0x406D).empty());
        if (c.held == 0x406A) {
            EXPECT_TRUE(fresh.unit.receivedWith(0x406C).empty());
        }
    }
}

// SaveCurrentScene needs the scene number first. If GetScene's answer misses innerWait, the call
// fails and no save is sent.
TEST_F(SysEx1MixerTest, SaveCurrentSceneWithALateScene) {
    unit.injectFault(Fault::holdAnswer({0x406A}));
    Running<bool> running([&] { return device.SaveCurrentScene().get(); });
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    both.clock.advance(Device::innerWait);
    EXPECT_FALSE(running.get());
    unit.releaseHeldAnswers();
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Timeout while waiting for GetScene"));
    EXPECT_TRUE(unit.receivedWith(0x406C).empty());
}

// For the model string sound-0012, the bit-depth write saves the current scene (0x406C) before the
// format write (0x4011). For the other model only the format write is sent.
TEST_F(SysEx1MixerTest, FormatWritesOfOneModelStoreTheScene) {
    for (const std::string model : {"sound-0012", "qvsound-02"}) {
        SCOPED_TRACE(model);
        SysEx1DeviceAndUnit fresh;
        fresh.unit.changeStore([&](Store& store) {
            store.info[3] = model;
            store.audio.blocks = {{1, 24, 4}, {2, 16, 4}};
            store.audio.currentBlock = 2;
        });
        EXPECT_TRUE(valueOf(fresh.device->SetAudioBitDepth(24)));
        std::vector<std::uint16_t> order;
        for (const auto& message : fresh.unit.received()) {
            // Keeps only the save and format-write commands, so their order can be compared.
            const auto command = SimulatedSysEx1Unit::sentCommand(message.command);
            if (command == 0x406C || command == 0x4011) {
                order.push_back(command);
            }
        }
        const std::vector<std::uint16_t> expected =
            model == "sound-0012" ? std::vector<std::uint16_t>{0x406C, 0x4011} : std::vector<std::uint16_t>{0x4011};
        EXPECT_EQ(order, expected);
    }
}

} // namespace
