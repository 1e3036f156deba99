// The first-generation mixer, hardware and scene commands against the simulated unit: the bytes
// each request carries, what its reply decodes to, and how replies that do not fit end.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Device = SysEx1Device;
using Fault = SimulatedSysEx1Unit::Fault;
using Store = SimulatedSysEx1Unit::Store;
using Reply = SimulatedSysEx1Unit::Reply;

class SysEx1MixerCommandsTest : public SysEx1UnitTest {
protected:
    // The unit answers `command` with exactly these data bytes under `replyCommand` (as sent).
    void answer(std::uint16_t command, std::uint16_t replyCommand, const std::string& data) {
        // The hex text becomes bytes once, when the row is added, and the handler ignores the
        // request, so every request for `command` gets the same reply. ControlValuesWithEveryFlag
        // relies on a second call for the same command taking over from the first.
        unit.addRow(command, [replyCommand, bytes = hex(data)](const SysExMessage&) {
            // An engaged optional is what makes the row answer. replyCommand goes out unchanged,
            // so a test can also reply under a command other than the one the device expects.
            return std::optional<Reply>(Reply{replyCommand, bytes});
        });
    }
};

// Runs each write and read once against one simulated unit and compares the data bytes of the last
// request sent with each case's command. It then reads some writes back to show that the unit
// stored what the bytes said.
TEST_F(SysEx1MixerCommandsTest, EachRequestCarriesItsPayload) {
    // Payload 01 00 03 02 00 01 02: after the leading 01, mixer 3 goes as the two 7-bit groups 00
    // 03, input 2 as 02, source port 1 as 00 01 and source channel 2 as 02.
    Device::MixerInputParm input{3, 2, 1, 2};
    Device::MixerOutputParm output;
    output.mixerId = 3;
    output.mixerOutput = 4;
    output.mixerOutputs = {4, 0x7F}; // 0x7F is the highest byte that travels
    output.outputName = {'x', 'y'}; // not sent: every output is written as "Mix"

    Device::MixerControlValue inputValue;
    inputValue.mixerId = 3;
    inputValue.mixerOutput = 1;
    inputValue.mixerInput = 2;
    // Flags 0x41 send the level and the pan with the byte after it, and nothing between. The level
    // -256 goes as three 7-bit groups of the sign-extended value, 7F 7E 00, and pan -127 goes as
    // 7F 7F 01, followed by 00.
    inputValue.presentFlags = 0x41;
    inputValue.level = -256;
    inputValue.pan = -127;
    inputValue.mute = true; // not flagged: does not travel

    Device::MixerControlValue outputValue;
    outputValue.mixerId = 3;
    outputValue.mixerOutput = 1;
    // Flags 0x06 select mute and solo only, so after the flags come mute false as 00 and solo true
    // as 00 00 01.
    outputValue.presentFlags = 0x06;
    outputValue.solo = true;
    outputValue.level = 100; // not flagged

    Device::HardwareParm twoPorts;
    // audioTimeout 16363 travels as 7F 6B (127 × 128 + 107) and recoveryChannels 0xFFFF as the
    // three groups 03 7F 7F. The port bitmap puts four ports in each byte, port p at byte (p-1)/4,
    // bit (p-1)%4, so 33 sets 01 in bitmap byte 8 and 44 sets 08 in bitmap byte 10.
    twoPorts.audioTimeout = 16363;
    twoPorts.recoveryChannels = 0xFFFF;
    twoPorts.recoveryPorts = {33, 44};
    Device::HardwareParm outsidePorts;
    outsidePorts.triggerMode = 3;
    // Twelve bitmap bytes hold ports 1 to 48, so ports 0 and 49 fall outside and only port 2 goes
    // out, as 02 in the first bitmap byte. triggerMode 3 lands at payload byte 11.
    outsidePorts.recoveryPorts = {0, 49, 2};

    struct Case {
        const char* name;
        std::uint16_t command;
        std::string payload;
        std::size_t messages; // the call's requests in all
        std::function<void()> call;
    };
    // The cases share one store and run in order, so later reads see earlier writes. GetScene
    // returns 1, and SaveCurrentScene sends the scene its own GetScene read, which makes two
    // requests for that case.
    const std::vector<Case> cases{
        {"SetMixerConfig", 0x4051, "01 02", 1, [&] { EXPECT_TRUE(valueOf(device.SetMixerConfig(2))); }},
        {"SetMixerPortsConfig", 0x4053, "01 02 00 01 08 02 00 03 08 06", 1,
         [&] { EXPECT_TRUE(valueOf(device.SetMixerPortsConfig({{1, 8, 2}, {3, 8, 6}}))); }},
        {"SetMixerInputParm", 0x4055, "01 00 03 02 00 01 02", 1,
         [&] { EXPECT_TRUE(valueOf(device.SetMixerInputParm(input))); }},
        {"SetMixerOutputParm ends in Mix", 0x4057, "01 00 03 04 02 04 7F 03 4D 69 78", 1,
         [&] { EXPECT_TRUE(valueOf(device.SetMixerOutputParm(output))); }},
        {"SetMixerInputControlValue 0x41", 0x405D, "01 00 03 01 02 41 7F 7E 00 7F 7F 01 00", 1,
         [&] { EXPECT_TRUE(valueOf(device.SetMixerInputControlValue(inputValue))); }},
        {"SetMixerOutputControlValue 0x06, solo three groups", 0x405F, "01 00 03 01 06 00 00 00 01", 1,
         [&] { EXPECT_TRUE(valueOf(device.SetMixerOutputControlValue(outputValue))); }},
        {"SetHardwareParm ports 33 and 44", 0x4103,
         "01 03 00 00 00 00 00 00 00 00 00 00 00 00 7F 6B 00 00 00 00 00 00 03 7F 7F 0C "
         "00 00 00 00 00 00 00 00 01 00 08 00",
         1, [&] { EXPECT_TRUE(valueOf(device.SetHardwareParm(twoPorts))); }},
        {"SetHardwareParm ports 0, 49 and 2", 0x4103,
         "01 03 00 00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 0C "
         "02 00 00 00 00 00 00 00 00 00 00 00",
         1, [&] { EXPECT_TRUE(valueOf(device.SetHardwareParm(outsidePorts))); }},
        {"SetHardwareValue alarm", 0x4105, "01 03 00 03 02", 1,
         [&] { EXPECT_TRUE(valueOf(device.SetHardwareValue(true, false))); }},
        {"SetHardwareValue armed", 0x4105, "01 03 00 03 01", 1,
         [&] { EXPECT_TRUE(valueOf(device.SetHardwareValue(false, true))); }},
        {"GetHardwareParm", 0x4102, "03 00", 1, [&] { valueOf(device.GetHardwareParm()); }},
        {"GetHardwareValue", 0x4104, "03 00", 1, [&] { valueOf(device.GetHardwareValue()); }},
        {"GetScene", 0x406A, "7F", 1, [&] { EXPECT_EQ(valueOf(device.GetScene()), 1); }},
        {"SaveCurrentScene after its GetScene", 0x406C, "01 7F 01", 2,
         [&] { EXPECT_TRUE(valueOf(device.SaveCurrentScene())); }},
        {"GetMixerPortsConfig", 0x4052, "", 1, [&] { valueOf(device.GetMixerPortsConfig()); }},
        {"GetMixerInputParm", 0x4054, "00 03 02", 1, [&] { valueOf(device.GetMixerInputParm(3, 2)); }},
        {"GetMixerOutputParm", 0x4056, "00 03 04", 1, [&] { valueOf(device.GetMixerOutputParm(3, 4)); }},
        {"GetMixerInputControlValue", 0x405C, "00 03 01 02", 1,
         [&] { valueOf(device.GetMixerInputControlValue(3, 1, 2)); }},
        {"GetMixerOutputControlValue", 0x405E, "00 03 01", 1, [&] { valueOf(device.GetMixerOutputControlValue(3, 1)); }},
        {"GetMixerMeterValue", 0x4060, "00 03 02 01", 1, [&] { valueOf(device.GetMixerMeterValue(3, 2, 1)); }},
    };
    // total is the running count of requests, including the GetScene that SaveCurrentScene sends
    // first. Only the last request with a case's command is compared, because some commands, such
    // as 0x4103, are sent by more than one case.
    std::size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        total += c.messages;
        const auto sent = both.requestsWith(c.command, total);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().data, hex(c.payload));
    }
    // Every request the unit received is counted by some case, so no call sent anything beyond its
    // own requests.
    EXPECT_EQ(unit.received().size(), total);
    // The writes read back.
    const auto ports = valueOf(device.GetMixerPortsConfig());
    // The ports written as {1, 8, 2} and {3, 8, 6} come back in the order written.
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].mixerId, 3);
    EXPECT_EQ(ports[1].mixerOutputCount, 6);
    const auto routed = valueOf(device.GetMixerOutputParm(3, 4));
    EXPECT_EQ(routed.mixerOutputs, (ByteVector{4, 0x7F}));
    // The stored name is the three bytes of Mix from the write, whatever outputName held.
    EXPECT_EQ(routed.outputName, hex("4D 69 78"));
    const auto value = valueOf(device.GetMixerInputControlValue(3, 1, 2));
    EXPECT_EQ(value.level, -256);
    EXPECT_EQ(value.pan, -127);
    // The block stored is the last one written, outsidePorts. Its triggerMode is 3 and its
    // recovery mode went out as 00.
    const auto hardware = valueOf(device.GetHardwareParm());
    EXPECT_EQ(hardware.triggerMode, 3);
    // Recovery off ends the block: the stored bitmap still holds port 2.
    EXPECT_TRUE(hardware.recoveryPorts.empty());
    // The 02 sent for port 2 is still at byte 23 of the stored block, even though the read reports
    // no ports.
    EXPECT_EQ(unit.store().hardwareBlock.at(23), 0x02);
    const auto state = valueOf(device.GetHardwareValue());
    EXPECT_FALSE(state.alarm);
    EXPECT_TRUE(state.armed);
    // Only the SaveCurrentScene case saved a scene: the one its own GetScene returned.
    EXPECT_EQ(unit.store().savedScenes, std::vector<int>{1});
    // No case logged an error, not even the one whose ports 0 and 49 were left out of the bitmap.
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// GetMixerPortsConfig lists every stored port in order, including ones with zero counts. An empty
// store reads back as an empty list rather than a failure.
TEST_F(SysEx1MixerCommandsTest, MixerListsFromTheStore) {
    unit.changeStore([](Store& store) { store.mixer.ports = {{1, 0, 0}, {2, 0, 0}, {3, 4, 6}}; });
    const auto three = valueOf(device.GetMixerPortsConfig());
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].mixerId, 1);
    EXPECT_EQ(three[0].mixerInputCount, 0);
    EXPECT_EQ(three[2].mixerId, 3);
    EXPECT_EQ(three[2].mixerInputCount, 4);
    EXPECT_EQ(three[2].mixerOutputCount, 6);
    unit.changeStore([](Store& store) { store.mixer.ports.clear(); });
    EXPECT_TRUE(valueOf(device.GetMixerPortsConfig()).empty());

    // An output stored with routing {1, 7} and no name reads back with an empty outputName.
    // GetMixerInputParm(2, 5) echoes its selectors and takes source port 1 and channel 6 from the
    // unit's initial store.
    unit.changeStore([](Store& store) { store.mixer.outputs[{1, 2}] = {{1, 7}, {}}; });
    const auto output = valueOf(device.GetMixerOutputParm(1, 2));
    EXPECT_EQ(output.mixerOutputs, (ByteVector{1, 7}));
    EXPECT_TRUE(output.outputName.empty());
    const auto input = valueOf(device.GetMixerInputParm(2, 5));
    EXPECT_EQ(input.mixerId, 2);
    EXPECT_EQ(input.mixerInput, 5);
    EXPECT_EQ(input.sourcePort, 1);
    EXPECT_EQ(input.sourceChannel, 6);
}

// The scripted replies set every flag, 0x7F, so each field must be read from its own position.
// Input and output then differ in level, mute, the option bits and stereo.
TEST_F(SysEx1MixerCommandsTest, ControlValuesWithEveryFlag) {
    // Input: 12 bytes after the flags; output: 14, its solo three groups wide.
    answer(0x405C, 0x005D, "01 00 03 01 02 7F 7E 00 01 01 01 01 00 01 7F 7F 01 05");
    // Output reply: level 7F 7E 00 is -256, mute 00, solo 00 00 01, option 00, stereo 01, option
    // 00, pan 7F 7F 01, then 05. The input reply's level, 7E 00 01, is -32767, with the groups of
    // the sign-extended value most significant first.
    answer(0x405E, 0x005F, "01 00 03 01 7F 7F 7E 00 00 00 00 01 00 01 00 7F 7F 01 05");
    for (bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        const auto value =
            valueOf(input ? device.GetMixerInputControlValue(3, 1, 2) : device.GetMixerOutputControlValue(3, 1));
        EXPECT_EQ(value.mixerId, 3);
        EXPECT_EQ(value.presentFlags, 0x7F);
        EXPECT_EQ(value.level, input ? -32767 : -256);
        EXPECT_EQ(value.mute, input);
        EXPECT_TRUE(value.solo);
        EXPECT_EQ(value.option08, input);
        EXPECT_EQ(value.stereo, !input);
        EXPECT_EQ(value.option20, input);
        EXPECT_EQ(value.pan, -127);
        EXPECT_EQ(value.panExtra, 5);
    }
    // One byte short: the request fails instead of reading a zero pan extra.
    answer(0x405C, 0x005D, "01 00 03 01 02 7F 7E 00 01 01 01 01 00 01 7F 7F 01");
    // Without its trailing 05 the input reply is one byte short. The error reaches valueOf as
    // ShortReply, and exactly one failure line is logged.
    EXPECT_THROW(valueOf(device.GetMixerInputControlValue(3, 1, 2)), ShortReply);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "GetMixerInputControlValue failed").size(), 1u);
}

// Only the mute flag, 0x02, is set, so level and pan are not carried and read as zero although the
// store holds 1536 and 64.
TEST_F(SysEx1MixerCommandsTest, AbsentFieldsReadZero) {
    unit.changeStore([](Store& store) {
        auto& control = store.mixer.inputControls[{1, 1, 1}];
        control.presentFlags = 0x02;
        control.mute = true;
        control.level = 1536;
        control.pan = 64;
    });
    const auto value = valueOf(device.GetMixerInputControlValue(1, 1, 1));
    EXPECT_TRUE(value.mute);
    EXPECT_EQ(value.level, 0);
    EXPECT_EQ(value.pan, 0);
}

// Raw meter values read as 20·log10(raw / 8192). Raw 8192 is 0 dB and 16383 is about +6.02 dB; raw
// 0 gives about -78.27 dB, the value for raw 1, so the result stays finite.
TEST_F(SysEx1MixerCommandsTest, MixerMetersInDecibels) {
    unit.changeStore([](Store& store) { store.mixer.meters[{2, 1, 1}] = {8192, 0, 16383}; });
    const auto meters = valueOf(device.GetMixerMeterValue(2, 1, 1));
    ASSERT_EQ(meters.size(), 3u);
    EXPECT_DOUBLE_EQ(meters[0], 0.0);
    EXPECT_NEAR(meters[1], -78.2678, 1e-4);
    EXPECT_NEAR(meters[2], 6.0201, 1e-4);
}

TEST_F(SysEx1MixerCommandsTest, HardwareBlockAndValue) {
    const auto preset = valueOf(device.GetHardwareParm());
    // Each field from its own place: neighbours hold different values in the preset.
    EXPECT_EQ(preset.selector, 3);
    EXPECT_EQ(preset.opaqueWord1, 0x123);
    EXPECT_EQ(preset.opaqueWord2, 0xA5C);
    EXPECT_EQ(preset.opaqueByte1, 0x11);
    EXPECT_EQ(preset.failoverFlags, 0x44);
    EXPECT_EQ(preset.opaqueByte2, 0x22);
    EXPECT_EQ(preset.opaqueByte3, 0x33);
    EXPECT_EQ(preset.triggerMode, 3);
    EXPECT_EQ(preset.audioTriggerLevel, 2);
    EXPECT_EQ(preset.audioTriggerChannel, 5);
    EXPECT_EQ(preset.audioTimeout, 80);
    EXPECT_EQ(preset.midiTriggerLevel, 3);
    EXPECT_EQ(preset.midiTriggerChannel, 9);
    EXPECT_EQ(preset.midiTimeout, 200);
    EXPECT_EQ(preset.midiRecoveryMode, 1);
    EXPECT_EQ(preset.recoveryFlags, 0x02);
    EXPECT_EQ(preset.recoveryChannels, 0xFFFF);
    EXPECT_EQ(preset.recoveryPorts, (std::vector<int>{1, 4}));

    // Grows the stored block to 25 bytes and rewrites its last three. With 2 at byte 22, the
    // bitmap bytes 09 and 04 give ports 1 and 4 (byte 0, bits 0 and 3) plus port 7 (byte 1, bit
    // 2).
    unit.changeStore([](Store& store) {
        store.hardwareBlock.resize(25);
        store.hardwareBlock[22] = 2;
        store.hardwareBlock[23] = 0x09;
        store.hardwareBlock[24] = 0x04;
    });
    EXPECT_EQ(valueOf(device.GetHardwareParm()).recoveryPorts, (std::vector<int>{1, 4, 7}));

    // Recovery off: the block ends after it, and the recovery fields read zero.
    unit.changeStore([](Store& store) { store.hardwareBlock[17] = 0; });
    // Zeroing byte 17 leaves the fields before it intact, as midiTimeout 200 shows.
    const auto off = valueOf(device.GetHardwareParm());
    EXPECT_EQ(off.midiTimeout, 200);
    EXPECT_EQ(off.recoveryFlags, 0);
    EXPECT_EQ(off.recoveryChannels, 0);
    EXPECT_TRUE(off.recoveryPorts.empty());

    // hardwareValue 3 sets both bits. The earlier writes sent 02 for alarm and 01 for armed.
    unit.changeStore([](Store& store) { store.hardwareValue = 3; });
    const auto value = valueOf(device.GetHardwareValue());
    EXPECT_TRUE(value.alarm);
    EXPECT_TRUE(value.armed);
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// Config values 2, 1 and 0 read back as true only for 2. Each GetMixerConfig first reads the audio
// format, and the unit records the block that every config request carried.
TEST_F(SysEx1MixerCommandsTest, MixerConfigurationFollowsTheFormatRead) {
    for (int config : {2, 1, 0}) {
        SCOPED_TRACE(config);
        unit.changeStore([config](Store& store) { store.mixer.config = static_cast<std::uint8_t>(config); });
        EXPECT_EQ(valueOf(device.GetMixerConfig()), config == 2);
    }
    // Each request carried the block in force of the format read before it.
    EXPECT_EQ(unit.store().mixer.configRequests, (std::vector<std::uint8_t>{2, 2, 2}));

    // Another reply command is logged and still judged by its second byte.
    unit.injectFault(Fault::wrongReplyCommand(0x0053, {0x4050}));
    unit.changeStore([](Store& store) { store.mixer.config = 2; });
    EXPECT_TRUE(valueOf(device.GetMixerConfig()));
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Unexpected return command: 83"));
}

// The answer to the format read (0x4040) is held past innerWait. GetMixerConfig then returns false
// and logs the inner timeout, and the config request 0x4050 is never sent.
TEST_F(SysEx1MixerCommandsTest, MixerConfigurationUnsentWhenTheFormatReadIsLate) {
    unit.injectFault(Fault::holdAnswer({0x4040}));
    Running<bool> running([&] { return device.GetMixerConfig().get(); });
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    // Advancing the test clock by innerWait is what ends the wait. The held answer is released
    // only afterwards, so it arrives too late to count.
    both.clock.advance(Device::innerWait);
    EXPECT_FALSE(running.get());
    unit.releaseHeldAnswers();
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Timeout while waiting for GetAudioGlobalParm"));
    EXPECT_TRUE(unit.receivedWith(0x4050).empty());
}

// Values wider than their wire form are refused before sending. A routing byte of 0x80, flags of
// 0x80 and a timeout of 16384 each make the write return false with one ERROR line.
TEST_F(SysEx1MixerCommandsTest, ValuesThatCannotTravelAreRefusedUnsent) {
    Device::MixerOutputParm highByte;
    highByte.mixerId = 1;
    highByte.mixerOutput = 1;
    highByte.mixerOutputs = {0x80};
    Device::MixerControlValue wideFlags;
    wideFlags.mixerId = 1;
    wideFlags.mixerOutput = 1;
    wideFlags.presentFlags = 0x80;
    Device::HardwareParm wideTimeout;
    wideTimeout.midiTimeout = 16384;
    EXPECT_FALSE(valueOf(device.SetMixerOutputParm(highByte)));
    EXPECT_FALSE(valueOf(device.SetMixerOutputControlValue(wideFlags)));
    EXPECT_FALSE(valueOf(device.SetHardwareParm(wideTimeout)));
    EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), 3u);
    // A source port travels in two 7-bit groups: 16383 is the last that fits.
    Device::MixerInputParm widePort;
    widePort.mixerId = 1;
    widePort.mixerInput = 1;
    widePort.sourcePort = 16384;
    widePort.sourceChannel = 2;
    // Port 16384 would need a third 7-bit group. The write returns false, and its message names
    // the source port and channel.
    EXPECT_FALSE(valueOf(device.SetMixerInputParm(widePort)));
    EXPECT_EQ(log.textsAt(LogLevel::ERROR).back(), "SetMixerInputParm: source 16384/2 does not travel; nothing sent");

    // Selectors: std::out_of_range, reads and writes alike.
    Device::MixerControlValue output129;
    output129.mixerId = 1;
    output129.mixerOutput = 129;
    // Mixer 16384 needs more than two groups, and 128 and 129 need more than one. Unlike the value
    // checks above, these fail with an exception out of valueOf rather than a false result.
    EXPECT_THROW(valueOf(device.GetMixerOutputParm(16384, 1)), std::out_of_range);
    EXPECT_THROW(valueOf(device.GetMixerMeterValue(1, 1, 128)), std::out_of_range);
    EXPECT_THROW(valueOf(device.SetMixerInputControlValue(output129)), std::out_of_range);
    // Each selector of a control write is checked on its own and named with its own value.
    Device::MixerControlValue input128;
    input128.mixerId = 3;
    input128.mixerOutput = 2;
    input128.mixerInput = 128;
    // Clearing the log leaves only the two lines compared below, one per write.
    log.clear();
    EXPECT_THROW(valueOf(device.SetMixerInputControlValue(input128)), std::out_of_range);
    Device::MixerControlValue outputControl128;
    outputControl128.mixerId = 3;
    outputControl128.mixerOutput = 128;
    EXPECT_THROW(valueOf(device.SetMixerOutputControlValue(outputControl128)), std::out_of_range);
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              (std::vector<std::string>{"SetMixerInputControlValue: mixer input 128 is outside 0-127; nothing sent",
                                        "SetMixerOutputControlValue: mixer output 128 is outside 0-127; nothing sent"}));
    // None of the refused or throwing calls reached the unit.
    EXPECT_TRUE(unit.received().empty());
}

// Every byte field of the hardware block travels as one 7-bit group and every word as two: one
// field past that is refused with nothing sent, and the widest values of all go out.
TEST_F(SysEx1MixerCommandsTest, EachHardwareFieldIsCheckedBeforeSending) {
    using Parm = Device::HardwareParm;
    // Each entry widens one field, on an otherwise default parm, to the first value past its wire
    // form: 128 for a byte and 16384 for a word.
    const std::vector<std::pair<const char*, std::function<void(Parm&)>>> tooWide{
        {"opaqueWord1", [](Parm& p) { p.opaqueWord1 = 16384; }},
        {"opaqueWord2", [](Parm& p) { p.opaqueWord2 = 16384; }},
        {"opaqueByte1", [](Parm& p) { p.opaqueByte1 = 128; }},
        {"failoverFlags", [](Parm& p) { p.failoverFlags = 128; }},
        {"opaqueByte2", [](Parm& p) { p.opaqueByte2 = 128; }},
        {"opaqueByte3", [](Parm& p) { p.opaqueByte3 = 128; }},
        {"triggerMode", [](Parm& p) { p.triggerMode = 128; }},
        {"audioTriggerLevel", [](Parm& p) { p.audioTriggerLevel = 128; }},
        {"audioTriggerChannel", [](Parm& p) { p.audioTriggerChannel = 128; }},
        {"audioTimeout", [](Parm& p) { p.audioTimeout = 16384; }},
        {"midiTriggerLevel", [](Parm& p) { p.midiTriggerLevel = 128; }},
        {"midiTriggerChannel", [](Parm& p) { p.midiTriggerChannel = 128; }},
        {"midiTimeout", [](Parm& p) { p.midiTimeout = 16384; }},
        {"midiRecoveryMode", [](Parm& p) { p.midiRecoveryMode = 128; }},
        {"recoveryFlags", [](Parm& p) { p.recoveryFlags = 128; }},
    };
    for (const auto& [name, widen] : tooWide) {
        SCOPED_TRACE(name);
        Parm parm;
        widen(parm);
        EXPECT_FALSE(valueOf(device.SetHardwareParm(parm)));
    }
    // One ERROR line per refused field, and none of the fifteen writes was sent.
    EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), tooWide.size());
    EXPECT_TRUE(unit.received().empty());

    // Every field at its largest value that still travels: 16383 goes as 7F 7F and 127 as 7F.
    // recoveryChannels and the bitmap stay zero.
    Parm widest;
    widest.opaqueWord1 = widest.opaqueWord2 = widest.audioTimeout = widest.midiTimeout = 16383;
    for (auto* byte : {&widest.opaqueByte1, &widest.failoverFlags, &widest.opaqueByte2, &widest.opaqueByte3,
                       &widest.triggerMode, &widest.audioTriggerLevel, &widest.audioTriggerChannel,
                       &widest.midiTriggerLevel, &widest.midiTriggerChannel, &widest.midiRecoveryMode,
                       &widest.recoveryFlags}) {
        *byte = 127;
    }
    EXPECT_TRUE(valueOf(device.SetHardwareParm(widest)));
    ASSERT_EQ(unit.receivedWith(0x4103).size(), 1u);
    EXPECT_EQ(unit.receivedWith(0x4103).back().data,
              hex("01 03 00  7F 7F 7F 7F  7F 7F 7F 7F 7F 7F 7F  7F 7F  7F 7F  7F 7F  7F 7F  00 00 00"
                  "  0C 00 00 00 00 00 00 00 00 00 00 00 00"));
}

} // namespace
