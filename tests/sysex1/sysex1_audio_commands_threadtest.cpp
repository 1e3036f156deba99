// The first-generation audio command set against the simulated unit: the bytes each request
// carries, what its reply decodes to, and how replies that do not fit end.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"
#include "support/StandardStreamCapture.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Device = SysEx1Device;
using Fault = SimulatedSysEx1Unit::Fault;

// Adds nothing to SysEx1UnitTest: the audio command tests get a suite name of their own and share
// its recorded log, device, simulated unit and manual clock.
class SysEx1AudioCommandsTest : public SysEx1UnitTest {};

// Each case makes one call and then asks for the requests with its command word once the unit has
// seen `total` messages in all. Because `total` grows by one per case, every call must send
// exactly one request, and the last request with that word is the one compared. The writes are
// then read back from the unit's store and, for the control, through the device.
TEST_F(SysEx1AudioCommandsTest, EachRequestCarriesItsPayload) {
    Device::AudioPortParm port;
    port.portId = 2;
    port.portSetting = 0;
    // The write's input count of 8 is what the store must hold for port 2 once all cases have run.
    port.outputChannelCount = 6;
    port.inputChannelCount = 8;
    // The name's digit is '0' + port in seven bits: port 83 gives 131, sent as 03.
    Device::AudioPortParm port83 = port;
    // Only the id differs from `port`, so the two expected SetAudioPortParm payloads differ only
    // in their third byte (02 against 53) and in the name's digit byte (32 against 03).
    port83.portId = 83;

    Device::AudioControlDetailValue mute;
    mute.portId = 1;
    mute.controllerNumber = 0;
    mute.detailNumber = 3;
    // Only mute is flagged, so its expected payload is shorter than the levels case's; the control
    // addressed is port 1, controller 0, detail 3.
    mute.presentFlags = Device::mutePresent;
    mute.mute = true;
    mute.volume = 100; // not flagged: does not travel

    // Copied from `mute`, so it addresses the same control. The read-back at the end finds this
    // write's volume and the earlier write's mute: a write changes only the fields it flags.
    Device::AudioControlDetailValue levels = mute;
    levels.presentFlags = Device::levelsPresent;
    levels.volume = -256;
    levels.secondLevel = 0;

    // The same record goes to both SetAudioConfigInfo and SetAudioGlobalParm; their expected
    // payloads are 8 and 10 bytes long.
    Device::AudioGlobalParm format;
    format.settingA = 3;
    format.settingB = 4;
    format.currentBlock = 2;

    Device::AudioPatchbayParm patch;
    patch.blockId = 2;
    // patchCount decides how many entries travel: two here, so the unit's patchbay 2 holds two
    // entries afterwards.
    patch.patchCount = 2;
    patch.patchBlocks[0] = {1, 5, 1};
    patch.patchBlocks[1] = {2, 6, 130};
    patch.patchBlocks[2] = {3, 7, 1}; // past patchCount: not sent

    Device::AudioClockParm clock;
    // The store ends with clock source 3, not 2, because SetAudioClockInfo(3) comes after this
    // write in the list.
    clock.clockSource = 2;

    struct Case {
        const char* name;
        std::uint16_t command;
        std::string payload;
        // Each call sends one request; the writes also check that their future answers true, while
        // the reads only need a value within the patience.
        std::function<void()> call;
    };
    const std::vector<Case> cases{
        {"SetAudioPortParm port 2", 0x4043, "01 00 02 00 06 08 00 0F 04 55 53 42 32 01 05",
         [&] { EXPECT_TRUE(valueOf(device.SetAudioPortParm(port))); }},
        {"SetAudioPortParm port 83", 0x4043, "01 00 53 00 06 08 00 0F 04 55 53 42 03 01 05",
         [&] { valueOf(device.SetAudioPortParm(port83)); }},
        {"SetAudioControlDetailValue with mute only", 0x404B, "01 00 01 00 03 06 02 01",
         [&] { EXPECT_TRUE(valueOf(device.SetAudioControlDetailValue(mute))); }},
        {"SetAudioControlDetailValue with levels", 0x404B, "01 00 01 00 03 06 01 7F 7E 00 00 00 00",
         [&] { EXPECT_TRUE(valueOf(device.SetAudioControlDetailValue(levels))); }},
        {"SetAudioConfigInfo", 0x4033, "01 00 00 03 00 00 04 02",
         [&] { EXPECT_TRUE(valueOf(device.SetAudioConfigInfo(format))); }},
        {"SetAudioGlobalParm", 0x4041, "01 00 00 00 00 03 00 00 04 02",
         [&] { EXPECT_TRUE(valueOf(device.SetAudioGlobalParm(format))); }},
        {"SetAudioPatchbayParm sends patchCount entries", 0x404F, "01 00 02 02 01 05 00 01 02 06 01 02",
         [&] { EXPECT_TRUE(valueOf(device.SetAudioPatchbayParm(patch))); }},
        {"SetAudioClockParm", 0x404D, "01 02", [&] { EXPECT_TRUE(valueOf(device.SetAudioClockParm(clock))); }},
        {"SetAudioClockInfo", 0x403B, "01 03", [&] { EXPECT_TRUE(valueOf(device.SetAudioClockInfo(3))); }},
        {"GetAudioPortDestinationMeters (3)", 0x403E, "00 03 02",
         [&] { valueOf(device.GetAudioPortDestinationMeters(3)); }},
        {"GetAudioControlDetailValue", 0x404A, "00 01 00 05", [&] { valueOf(device.GetAudioControlDetailValue(1, 0, 5)); }},
        {"GetAudioPatchbayParm", 0x404E, "00 03", [&] { valueOf(device.GetAudioPatchbayParm(3)); }},
        {"GetAudioPortParm", 0x4042, "00 01", [&] { valueOf(device.GetAudioPortParm(1)); }},
        {"GetAudioGlobalParm", 0x4040, "", [&] { valueOf(device.GetAudioGlobalParm()); }},
        {"GetAudioConfigInfo", 0x4032, "", [&] { valueOf(device.GetAudioConfigInfo()); }},
        {"GetAudioClockParm", 0x404C, "", [&] { valueOf(device.GetAudioClockParm()); }},
        {"GetAudioClockInfo", 0x403A, "", [&] { valueOf(device.GetAudioClockInfo()); }},
    };
    // Counts the requests sent so far. It holds only if nothing but each call's one request
    // reaches the unit between cases.
    std::size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        // Port 2 and port 83 share 0x4043, so taking the last request with the word compares each
        // case with its own request and not with the first.
        const auto sent = both.requestsWith(c.command, ++total);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().data, hex(c.payload));
    }
    // The writes read back.
    const auto store = unit.store();
    EXPECT_EQ(store.audio.ports.at(2).inputChannelCount, 8);
    EXPECT_EQ(store.audio.patchbays.at(2).size(), 2u);
    EXPECT_EQ(store.audio.clockSource, 3);
    // The volume of -256 comes from the levels write and the mute from the mute-only write; both
    // went to detail 3.
    const auto control = valueOf(device.GetAudioControlDetailValue(1, 0, 3));
    EXPECT_EQ(control.volume, -256);
    EXPECT_TRUE(control.mute);
    // No call above, the read-back included, wrote an error line.
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// Both requests read the same store. GetAudioGlobalParm takes its parm id of 7, GetAudioConfigInfo
// leaves it 0, and each prints one line per block to standard output. settingA 3 and settingB 6
// are not set here, so they are the simulated unit's own values.
TEST_F(SysEx1AudioCommandsTest, FormatRepliesInBothFormsWithTheirOutputLines) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        // Each block is (blockNumber, bitDepth, sampleRate), as the checks below read them back.
        store.audio.blocks = {{1, 24, 4}, {2, 16, 4}};
        store.audio.currentBlock = 2;
        store.audio.parmId = 7;
    });
    for (bool configInfo : {false, true}) {
        SCOPED_TRACE(configInfo ? "GetAudioConfigInfo (four-byte entries)" : "GetAudioGlobalParm");
        StandardStreamCapture output;
        const auto parm = valueOf(configInfo ? device.GetAudioConfigInfo() : device.GetAudioGlobalParm());
        EXPECT_EQ(parm.parmId, configInfo ? 0 : 7);
        EXPECT_EQ(parm.settingA, 3);
        EXPECT_EQ(parm.settingB, 6);
        EXPECT_EQ(parm.currentBlock, 2);
        EXPECT_EQ(parm.blocks[0].bitDepth, 24);
        EXPECT_EQ(parm.blocks[1].blockNumber, 2);
        EXPECT_EQ(parm.blocks[1].bitDepth, 16);
        EXPECT_EQ(parm.blocks[1].sampleRate, 4);
        // The record's slots past the two blocks stay zero.
        for (std::size_t i = 2; i < parm.blocks.size(); ++i) {
            EXPECT_EQ(parm.blocks[i].blockNumber, 0);
            EXPECT_EQ(parm.blocks[i].bitDepth, 0);
        }
        // One line per block, with its depth and rate, in block order.
        EXPECT_EQ(output.text(), "1 depth and rate 24 4\n2 depth and rate 16 4\n");
    }
}

// The store's lists are longer than the device's records: twelve format blocks, seven clock
// entries and a patchbay of 17 entries.
TEST_F(SysEx1AudioCommandsTest, CountsAboveTheRecordsSizes) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        store.audio.blocks.clear();
        // Block i is (i, 24, i), so blocks[9] holding number 10 shows that the first ten are kept
        // in order.
        for (std::uint8_t i = 1; i <= 12; ++i) {
            store.audio.blocks.push_back({i, 24, i});
        }
        store.audio.clocks = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}, {4, 7, 10}, {5, 8, 11}, {6, 9, 12}, {7, 10, 13}};
        store.audio.clockSource = 2;
        store.audio.patchbays[1].resize(17);
    });
    // Format blocks past ten and clock entries past five are read past.
    StandardStreamCapture output;
    const auto format = valueOf(device.GetAudioGlobalParm());
    EXPECT_EQ(format.blocks[9].blockNumber, 10);
    // All twelve blocks are printed, although the record keeps only ten.
    EXPECT_EQ(output.count("depth and rate"), 12u);
    const auto clock = valueOf(device.GetAudioClockParm());
    EXPECT_EQ(clock.clockSource, 2);
    // Only the first five of the seven entries are kept, while the log names the full length of 7.
    EXPECT_EQ(clock.clocks, (decltype(clock.clocks){{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}, {4, 7, 10}, {5, 8, 11}}}));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "GetAudioClockParm clock length is 7"));

    // A patchbay of 17 entries fails: a cut copy written back would delete one on the unit.
    auto patch = device.GetAudioPatchbayParm(1);
    // Waited on here rather than through valueOf, because get() throws.
    ASSERT_EQ(patch.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(patch.get(), std::runtime_error);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "GetAudioPatchbayParm failed").size(), 1u);

    // A record whose count is above its entries sends the sixteen it holds.
    Device::AudioPatchbayParm full;
    full.blockId = 3;
    // A patchCount of 40 is above the sixteen entries the record holds. The request carries 4 + 16
    // × 4 = 68 bytes, and its count byte (index 3) says 16, not 40.
    full.patchCount = 40;
    EXPECT_TRUE(valueOf(device.SetAudioPatchbayParm(full)));
    const auto sent = unit.receivedWith(0x404F);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data.size(), 4u + 16u * 4u);
    EXPECT_EQ(sent[0].data[3], 16);
}

// Covers an empty clock list, a control of kind byte 5, and a volume at the far negative end.
TEST_F(SysEx1AudioCommandsTest, ClockWithoutEntriesAndControlKinds) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        store.audio.clocks.clear();
        auto& control = store.audio.controls[{1, 0, 2}];
        control.kind = 5;
        // 0x8001 as an int16 is -32767; the read below must give that back, with all five flags
        // set (0x1F).
        store.audio.controls[{1, 0, 3}].volume = static_cast<std::int16_t>(0x8001);
    });
    const auto clock = valueOf(device.GetAudioClockParm());
    // With no entries, every slot of the clock record stays zeroed, and the log names a length of
    // 0.
    for (const auto& entry : clock.clocks) {
        EXPECT_EQ(entry, (Device::AudioClockEntry{0, 0, 0}));
    }
    EXPECT_TRUE(log.contains(LogLevel::INFO, "GetAudioClockParm clock length is 0"));

    // Kind byte 5: the three selectors only.
    const auto other = valueOf(device.GetAudioControlDetailValue(1, 0, 2));
    EXPECT_EQ(other.portId, 1);
    EXPECT_EQ(other.detailNumber, 2);
    EXPECT_EQ(other.presentFlags, 0);
    EXPECT_EQ(other.volume, 0);
    EXPECT_FALSE(other.phantomPower);

    const auto lowest = valueOf(device.GetAudioControlDetailValue(1, 0, 3));
    EXPECT_EQ(lowest.presentFlags, 0x1F);
    EXPECT_EQ(lowest.volume, -32767);
    // A port read after these odd controls still decodes the unit's input count of 8.
    EXPECT_EQ(valueOf(device.GetAudioPortParm(1)).inputChannelCount, 8);
}

// Meters come out as 20·log10(v / 8192): 8192 gives 0 dB, 4096 gives -6.0206 and 16383 gives
// 6.0201. A value of 0 reads the same -78.2678 as 1 (20·log10(1/8192)), so a zero meter does not
// become minus infinity.
TEST_F(SysEx1AudioCommandsTest, MetersInDecibels) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        store.audio.sourceMeters[2] = {0, 1, 4096, 8192, 16383};
    });
    const auto meters = valueOf(device.GetAudioPortSourceMeters(2));
    const std::vector<double> expected{-78.2678, -78.2678, -6.0206, 0.0, 6.0201};
    ASSERT_EQ(meters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(meters[i], expected[i], 1e-4) << i;
    }
    // Source and destination meters share command 0x403E. This request for port 2 ends in 01,
    // where the destination request for port 3 ended in 02.
    EXPECT_EQ(unit.receivedWith(0x403E).back().data, hex("00 02 01"));
}

// Each fault is injected just before its own call, and the log is cleared between parts, so each
// part checks only its own error lines.
TEST_F(SysEx1AudioCommandsTest, RepliesThatDoNotFit) {
    // A wrong command is logged and the reply parsed with the layout of the request sent.
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.audio.blocks = {{1, 24, 4}}; });
    // The reply carries command 0x0041, logged in decimal as 65. It is still decoded as a
    // config-info reply, so the bit depth of 24 comes through.
    unit.injectFault(Fault::wrongReplyCommand(0x0041, {0x4032}));
    EXPECT_EQ(valueOf(device.GetAudioConfigInfo()).blocks[0].bitDepth, 24);
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Unexpected return command: 65"});
    log.clear();

    // SetAudioClockInfo looks at its reply's command too, and is still true.
    unit.injectFault(Fault::wrongReplyCommand(0x000F, {0x403B}));
    // The wrong command (0x000F, logged as 15) is logged, but the write still answers true.
    EXPECT_TRUE(valueOf(device.SetAudioClockInfo(2)));
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Unexpected return command: 15"});
    log.clear();

    // A truncated reply fails its request.
    unit.injectFault(Fault::truncated(6, {0x404A}));
    auto truncated = device.GetAudioControlDetailValue(1, 0, 1);
    // Waited on first, because get() throws ShortReply; exactly one error line names the failed
    // request.
    ASSERT_EQ(truncated.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(truncated.get(), ShortReply);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "GetAudioControlDetailValue failed").size(), 1u);
}

// Selectors that do not fit end with std::out_of_range before anything goes out. 128 and 16384 are
// the first values past seven and fourteen bits.
TEST_F(SysEx1AudioCommandsTest, SelectorsThatDoNotTravelAreRefusedBeforeSending) {
    Device::AudioControlDetailValue value;
    value.controllerNumber = 128;
    Device::AudioPatchbayParm patch;
    patch.blockId = 16384;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> cases{
        {"meter port 16384", [&] { device.GetAudioPortMeterValue(16384, 1).get(); }},
        {"meter kind 128", [&] { device.GetAudioPortMeterValue(1, 128).get(); }},
        {"audio port 16384", [&] { device.GetAudioPortParm(16384).get(); }},
        {"controller 128 in a read", [&] { device.GetAudioControlDetailValue(1, 128, 1).get(); }},
        {"detail -1 in a read", [&] { device.GetAudioControlDetailValue(1, 0, -1).get(); }},
        {"controller 128 in a write", [&] { device.SetAudioControlDetailValue(value).get(); }},
        {"patchbay block 16384 in a write", [&] { device.SetAudioPatchbayParm(patch).get(); }},
        {"patchbay block 16384 in a read", [&] { device.GetAudioPatchbayParm(16384).get(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the single error line counted belongs to that case.
        log.clear();
        EXPECT_THROW(c.call(), std::out_of_range);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), 1u);
    }
    // Setting values that cannot travel answer false.
    EXPECT_FALSE(valueOf(device.SetAudioClockInfo(128)));
    valueOf(device.GetAudioClockInfo()); // marker: requests go out in order
    // Only the marker arrived, so none of the refused calls sent a request, the false clock write
    // included.
    EXPECT_EQ(unit.received().size(), 1u);
}

} // namespace
