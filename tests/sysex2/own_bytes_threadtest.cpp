// Every setter that writes a block or a record of a second-generation unit changes exactly its
// own bytes: each row names the stored parameter, the position in it and the bytes as they
// travel, and the unit's whole store is compared before and after. A setter that writes a
// neighbour's field, or wipes one it must keep, changes bytes no row allows.

#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using CF = QuorvaneDevice::ChannelFilters;
using SF = QuorvaneDevice::SystemFilters;

// Data types and selectors as the protocol numbers them.
constexpr int feature = 3;
constexpr int hardware = 4;
constexpr int port = 6;
constexpr int channel = 10;

Unit::Selectors midiPort(std::uint8_t number) { return {{5, number}}; }
Unit::Selectors midiPortChannel(std::uint8_t number, std::uint8_t midiChannel) {
    return {{5, number}, {6, midiChannel}};
}
Unit::Selectors audioInput(std::uint8_t audioPort, std::uint8_t number) { return {{16, audioPort}, {17, number}}; }
Unit::Selectors audioOutput(std::uint8_t audioPort, std::uint8_t number) { return {{16, audioPort}, {18, number}}; }

ByteVector text(const std::string& value) { return ByteVector(value.begin(), value.end()); }

// The unit starts with failover mode 01, flags 50 (bits 4 and 6, which no setting owns), trigger
// mode 03, the audio trigger 01 01 02 05 03 06 20 and the MIDI trigger 01 02 02 03 03 01 40.
// The level and channel rows use the ends of their range, the time-outs 0x3FFF and 1.
TEST(OwnBytes, FailoverSettings) {
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetFailoverMode", [](SysEx2Device& d) { return d.SetFailoverMode(2); }, {{feature, {}, 19, 0, hex("02")}}},
        {"SetAutoArm", [](SysEx2Device& d) { return d.SetAutoArm(true); }, {{feature, {}, 20, 0, hex("51")}}},
        {"SetAutoSwitchScene", [](SysEx2Device& d) { return d.SetAutoSwitchScene(true); },
         {{feature, {}, 20, 0, hex("52")}}},
        {"SetFailoverClearAlarm", [](SysEx2Device& d) { return d.SetFailoverClearAlarm(true); },
         {{feature, {}, 20, 0, hex("54")}}},
        {"SetFailoverMidiPanic", [](SysEx2Device& d) { return d.SetFailoverMidiPanic(true); },
         {{feature, {}, 20, 0, hex("58")}}},
        {"SetTriggerMode", [](SysEx2Device& d) { return d.SetTriggerMode(4); }, {{feature, {}, 21, 0, hex("04")}}},
        {"SetAudioTriggerLevel", [](SysEx2Device& d) { return d.SetAudioTriggerLevel(127); },
         {{feature, {}, 22, 1, hex("7F")}}},
        {"SetAudioTriggerChannel", [](SysEx2Device& d) { return d.SetAudioTriggerChannel(9); },
         {{feature, {}, 22, 3, hex("09")}}},
        {"SetAudioTimeout", [](SysEx2Device& d) { return d.SetAudioTimeout(16383); },
         {{feature, {}, 22, 5, hex("7F 7F")}}},
        {"SetMidiTriggerLevel", [](SysEx2Device& d) { return d.SetMidiTriggerLevel(3); },
         {{feature, {}, 23, 1, hex("03")}}},
        {"SetMidiTriggerChannel", [](SysEx2Device& d) { return d.SetMidiTriggerChannel(0); },
         {{feature, {}, 23, 3, hex("00")}}},
        {"SetMidiTimeout", [](SysEx2Device& d) { return d.SetMidiTimeout(1); }, {{feature, {}, 23, 5, hex("00 01")}}},
    });
}

TEST(OwnBytes, FeatureParameters) {
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetScene", [](SysEx2Device& d) { return d.SetScene(2); }, {{feature, {}, 4, 0, hex("02")}}},
        {"SetFailoverArmed", [](SysEx2Device& d) { return d.SetFailoverArmed(true); },
         {{feature, {}, 16, 0, hex("01")}}},
        {"ClearFailoverAlarm", [](SysEx2Device& d) { return d.ClearFailoverAlarm(); },
         {{feature, {}, 17, 0, hex("00")}},
         [](Unit& u) { u.setParameter(feature, {}, 17, {0x01}); }},
        {"SetPresetName renames the current preset", [](SysEx2Device& d) { return d.SetPresetName("Live"); },
         {wholeValue(feature, {{9, 0}}, 2, text("Live"))}},
    });
}

// Network jack 1 (HardwareInfo {3: 5, 4: 1}) and the session of network port 4.
TEST(OwnBytes, NetworkSettings) {
    const Unit::Selectors jack{{3, 5}, {4, 1}};
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetEthStaticIP",
         [](SysEx2Device& d) { return d.SetEthStaticIP(1, {"10.1.2.3", "255.255.0.0", "10.1.0.1"}); },
         {{hardware, jack, 53, 0, hex("00 50 04 04 03  0F 7F 7C 00 00  00 50 04 00 01")}}},
        {"SetEthDynamicAddressing", [](SysEx2Device& d) { return d.SetEthDynamicAddressing(1, false); },
         {{hardware, jack, 52, 0, hex("00")}}},
        {"SetEthSesnFlags", [](SysEx2Device& d) { return d.SetEthSesnFlags(4, false, true, true); },
         {{port, midiPort(4), 48, 0, hex("06")}}},
        {"SetEthSesnFlags, none", [](SysEx2Device& d) { return d.SetEthSesnFlags(4, false, false, false); },
         {{port, midiPort(4), 48, 0, hex("00")}}},
        {"SetEthSesnName", [](SysEx2Device& d) { return d.SetEthSesnName(4, "Desk"); },
         {wholeValue(port, midiPort(4), 50, text("Desk"))}},
        {"SetEthIPAddressR", [](SysEx2Device& d) { return d.SetEthIPAddressR(4, "172.16.5.9"); },
         {{port, midiPort(4), 55, 0, hex("0A 60 40 0A 09")}}},
        {"SetEthPortNumberR, the highest port", [](SysEx2Device& d) { return d.SetEthPortNumberR(4, 65535); },
         {{port, midiPort(4), 56, 0, hex("03 7F 7F")}}},
        {"SetEthPortNumberR, port 0", [](SysEx2Device& d) { return d.SetEthPortNumberR(4, 0); },
         {{port, midiPort(4), 56, 0, hex("00 00 00")}}},
        {"SetEthSesnNameR", [](SysEx2Device& d) { return d.SetEthSesnNameR(4, "Studio"); },
         {wholeValue(port, midiPort(4), 57, text("Studio"))}},
    });
}

// Filters and remaps set the side's feature byte first; the unit starts without either.
TEST(OwnBytes, PortInfoParameters) {
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetPortRoute", [](SysEx2Device& d) { return d.SetPortRoute(1, {2, 6}); },
         {wholeValue(port, midiPort(1), 7, hex("02 02"))}},
        {"SetPortNameIn", [](SysEx2Device& d) { return d.SetPortNameIn(2, "Keys In"); },
         {wholeValue(port, midiPort(2), 10, text("Keys In"))}},
        {"SetPortNameOut", [](SysEx2Device& d) { return d.SetPortNameOut(2, "Keys Out"); },
         {wholeValue(port, midiPort(2), 11, text("Keys Out"))}},
        {"SetFilterChannelIn", [](SysEx2Device& d) { return d.SetFilterChannelIn(3, 10, {CF{1}, CF{3}}); },
         {wholeValue(port, midiPort(3), 8, hex("07")), wholeValue(port, midiPortChannel(3, 10), 14, hex("01 0A"))}},
        {"SetFilterSystemOut", [](SysEx2Device& d) { return d.SetFilterSystemOut(2, {SF{0}, SF{8}, SF{11}}); },
         {wholeValue(port, midiPort(2), 9, hex("07")), wholeValue(port, midiPort(2), 13, hex("01 01 02 09"))}},
        {"SetRemapChannelIn", [](SysEx2Device& d) { return d.SetRemapChannelIn(1, 5, {{CF{0}, 9}, {CF{6}, 9}}); },
         {wholeValue(port, midiPort(1), 8, hex("07")), wholeValue(port, midiPortChannel(1, 5), 16, hex("01 09 07 09"))}},
        {"SetRemapChannelOut", [](SysEx2Device& d) { return d.SetRemapChannelOut(1, 5, {{CF{2}, 7}, {CF{0}, 5}}); },
         {wholeValue(port, midiPort(1), 9, hex("07")), wholeValue(port, midiPortChannel(1, 5), 17, hex("01 05 03 07"))}},
    });
}

// An input record starts 01 00 02 00 03 00 05 00 06 00 10 00 00 00 13 00 00 00 (mute, high
// impedance, phantom power, stereo link, solo, level, pan), an output record 01 00 05 00 10 00 00 00.
// The mixer of the default model is audio port 4; -10 dB travels as 7F 6C 00, -0.5 dB as 7F 7F 00.
TEST(OwnBytes, AudioChannelAndMixerRecords) {
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetMuteStatus input", [](SysEx2Device& d) { return d.SetMuteStatus(4, 0, 2, true); },
         {{channel, audioInput(4, 2), 5, 1, hex("01")}}},
        {"SetHighImpedanceStatus", [](SysEx2Device& d) { return d.SetHighImpedanceStatus(4, 0, 3, true); },
         {{channel, audioInput(4, 3), 5, 3, hex("01")}}},
        {"SetPhantomPowerStatus", [](SysEx2Device& d) { return d.SetPhantomPowerStatus(4, 0, 4, true); },
         {{channel, audioInput(4, 4), 5, 5, hex("01")}}},
        {"SetStereoStatus", [](SysEx2Device& d) { return d.SetStereoStatus(4, 0, 5, true); },
         {{channel, audioInput(4, 5), 5, 7, hex("01")}}},
        {"SetVolumeLevel input", [](SysEx2Device& d) { return d.SetVolumeLevel(4, 0, 6, -10.0); },
         {{channel, audioInput(4, 6), 5, 11, hex("7F 6C 00")}}},
        {"SetVolumeLevel output", [](SysEx2Device& d) { return d.SetVolumeLevel(4, 1, 2, -10.0); },
         {{channel, audioOutput(4, 2), 6, 5, hex("7F 6C 00")}}},
        {"SetMuteStatus output", [](SysEx2Device& d) { return d.SetMuteStatus(4, 1, 3, true); },
         {{channel, audioOutput(4, 3), 6, 1, hex("01")}}},
        {"SetMixerInputLevel", [](SysEx2Device& d) { return d.SetMixerInputLevel(0, 0, 1, -10.0); },
         {{channel, audioInput(4, 1), 5, 11, hex("7F 6C 00")}}},
        {"SetMixerInputMute", [](SysEx2Device& d) { return d.SetMixerInputMute(0, 0, 2, true); },
         {{channel, audioInput(4, 2), 5, 1, hex("01")}}},
        {"SetMixerInputStereo", [](SysEx2Device& d) { return d.SetMixerInputStereo(0, 0, 3, true); },
         {{channel, audioInput(4, 3), 5, 7, hex("01")}}},
        {"SetMixerInputSolo", [](SysEx2Device& d) { return d.SetMixerInputSolo(0, 0, 7, true); },
         {{channel, audioInput(4, 7), 5, 9, hex("01")}}},
        {"SetMixerInputPan", [](SysEx2Device& d) { return d.SetMixerInputPan(0, 0, 8, -64); },
         {{channel, audioInput(4, 8), 5, 15, hex("7F 7F 40")}}},
        {"SetMixerOutputLevel", [](SysEx2Device& d) { return d.SetMixerOutputLevel(1, -0.5); },
         {{channel, audioOutput(4, 1), 6, 5, hex("7F 7F 00")}}},
        {"SetMixerOutputMuteStatus", [](SysEx2Device& d) { return d.SetMixerOutputMuteStatus(2, true); },
         {{channel, audioOutput(4, 2), 6, 1, hex("01")}}},
    });
}

} // namespace
