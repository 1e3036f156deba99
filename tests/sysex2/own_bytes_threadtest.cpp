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
constexpr int audioSettings = 8;
constexpr int channel = 10;
constexpr int midiFeature = 7;
constexpr int automationEntries = 11;

Unit::Selectors midiPort(std::uint8_t number) { return {{5, number}}; }
Unit::Selectors midiPortChannel(std::uint8_t number, std::uint8_t midiChannel) {
    return {{5, number}, {6, midiChannel}};
}
Unit::Selectors audioInput(std::uint8_t audioPort, std::uint8_t number) { return {{16, audioPort}, {17, number}}; }
Unit::Selectors audioOutput(std::uint8_t audioPort, std::uint8_t number) { return {{16, audioPort}, {18, number}}; }

ByteVector text(const std::string& value) { return ByteVector(value.begin(), value.end()); }

Unit::Selectors controlInput(std::uint8_t number) { return {{3, 6}, {4, number}}; }
Unit::Selectors panelButton(std::uint8_t number) { return {{14, number}}; }
Unit::Selectors ccProcessor(std::uint8_t midiPortNumber, std::uint8_t processor) {
    return {{5, midiPortNumber}, {10, processor}};
}
Unit::Selectors ampIndex(std::uint8_t index) { return {{7, index}}; }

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
        {"SetScene, the last scene", [](SysEx2Device& d) { return d.SetScene(127); }, {{feature, {}, 4, 0, hex("7F")}}},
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

// An input record holds 01 mute, 02 high impedance, 03 phantom power, 05 stereo link, 06 solo,
// 10 level, 13 pan; an output record 01 mute, 05 stereo link, 10 level. Each channel starts with its
// own level and pan and the switch a row turns on starts off (input 8 of port 4 at pan +64, 00 00 40).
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
        {"SetMixerInputPan, the highest", [](SysEx2Device& d) { return d.SetMixerInputPan(0, 0, 8, 32767); },
         {{channel, audioInput(4, 8), 5, 15, hex("01 7F 7F")}}},
        {"SetMixerInputPan, the lowest", [](SysEx2Device& d) { return d.SetMixerInputPan(0, 0, 8, -32767); },
         {{channel, audioInput(4, 8), 5, 15, hex("7E 00 01")}}},
        {"SetMixerOutputLevel", [](SysEx2Device& d) { return d.SetMixerOutputLevel(1, -0.5); },
         {{channel, audioOutput(4, 1), 6, 5, hex("7F 7F 00")}}},
        {"SetMixerOutputMuteStatus", [](SysEx2Device& d) { return d.SetMixerOutputMuteStatus(2, true); },
         {{channel, audioOutput(4, 2), 6, 1, hex("01")}}},
    });
}

// The unit starts at sample rate code 02 and clock source 01 (AudioInfo under {19: 7F}), global
// mute 00. A rate travels as its code, rate - 4; codes 0 and 127 and clock source 127 are the ends.
TEST(OwnBytes, AudioSettings) {
    const Unit::Selectors global{{19, 0x7F}};
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetAudioSampleRate 8", [](SysEx2Device& d) { return d.SetAudioSampleRate(8); },
         {{audioSettings, global, 64, 0, hex("04")}}},
        {"SetAudioSampleRate 4, the lowest", [](SysEx2Device& d) { return d.SetAudioSampleRate(4); },
         {{audioSettings, global, 64, 0, hex("00")}}},
        {"SetAudioSampleRate 131, the highest", [](SysEx2Device& d) { return d.SetAudioSampleRate(131); },
         {{audioSettings, global, 64, 0, hex("7F")}}},
        {"SetAudioClockSource 127, the highest", [](SysEx2Device& d) { return d.SetAudioClockSource(127); },
         {{audioSettings, global, 65, 0, hex("7F")}}},
        {"SetAudioGlobalMute", [](SysEx2Device& d) { return d.SetAudioGlobalMute(1); },
         {{audioSettings, {}, 67, 0, hex("01")}}},
    });
}

// The headphone records are AudioChannelInfo 7 of audio port 3, channels 1 and 2, replaced
// whole; the unit starts with the headphone set-up (04 01, 04 02) and input 1 of port 3 stereo
// linked (01 at position 7 of its record, after 05).
TEST(OwnBytes, HeadphoneRecords) {
    const auto outputsOfScene2 = [](Unit& u) {
        u.setParameter(channel, audioInput(3, 1), 7, hex("02 0D"));
        u.setParameter(channel, audioInput(3, 2), 7, hex("02 0E"));
    };
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetupOutputs in scene 3", [](SysEx2Device& d) { return d.SetupOutputs(); },
         {wholeValue(channel, audioInput(3, 1), 7, hex("03 0D")), wholeValue(channel, audioInput(3, 2), 7, hex("03 0E")),
          {channel, audioInput(3, 1), 5, 7, hex("00")}},
         [](Unit& u) { u.setParameter(feature, {}, 4, {0x03}); }},
        {"SetupHeadphones", [](SysEx2Device& d) { return d.SetupHeadphones(); },
         {wholeValue(channel, audioInput(3, 1), 7, hex("04 01")), wholeValue(channel, audioInput(3, 2), 7, hex("04 02"))},
         outputsOfScene2},
        {"HeadphoneSetHelper channel 2", [](SysEx2Device& d) { return d.HeadphoneSetHelper(2, 0x7F, 0x00); },
         {wholeValue(channel, audioInput(3, 2), 7, hex("7F 00"))}},
        {"HeadphoneUnlinkHelper", [](SysEx2Device& d) { return d.HeadphoneUnlinkHelper(); },
         {{channel, audioInput(3, 1), 5, 7, hex("00")}}},
    });
}

// Entries 4, 5 and 6 are stored first, each parameter with its own bytes (entry, id); a write of
// entry 5 replaces its twelve parameters and nothing of its neighbours. The entry: port 4, its
// destination 1, channel 6 (bit 1 of the bitmap's second byte), source channel 3, control 16, from 100
// to 49280, MIDI channels 2 and 10 (mask 0x202), CC 74; parameters 7, 10, 11 and 12 are always
// 1, 0, 127 and 63.
TEST(OwnBytes, AutomationEntries) {
    const auto threeEntries = [](Unit& u) {
        for (std::uint8_t entry : {4, 5, 6}) {
            for (std::uint8_t id = 1; id <= 12; ++id) {
                u.setParameter(automationEntries, {{21, entry}}, id, {entry, id});
            }
        }
    };
    const Unit::Selectors entry5{{21, 5}};
    const QuorvaneDevice::AudioAutomationControlEntry written{0, 4, 1, 6, 3, 16, 100, 49280, {2, 10}, 74};
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetAudioAutomationControlEntry 5",
         [written](SysEx2Device& d) { return d.SetAudioAutomationControlEntry(5, written); },
         {wholeValue(automationEntries, entry5, 1, hex("04 01")),
          wholeValue(automationEntries, entry5, 2, hex("00 02 00 00 00 00 00 00 00 00 00 00")),
          wholeValue(automationEntries, entry5, 3, hex("03")), wholeValue(automationEntries, entry5, 4, hex("10")),
          wholeValue(automationEntries, entry5, 5, hex("00 00 64")), wholeValue(automationEntries, entry5, 6, hex("03 01 00")),
          wholeValue(automationEntries, entry5, 7, hex("01")), wholeValue(automationEntries, entry5, 8, hex("00 04 02")),
          wholeValue(automationEntries, entry5, 9, hex("4A")), wholeValue(automationEntries, entry5, 10, hex("00")),
          wholeValue(automationEntries, entry5, 11, hex("7F")), wholeValue(automationEntries, entry5, 12, hex("3F"))},
         threeEntries},
        {"AudioAutomationControlAssignCommand stores nothing",
         [](SysEx2Device& d) { return d.AudioAutomationControlAssignCommand(5); }, {}, threeEntries},
    });
}

// Control inputs start with flags 01 03 05 09 07 0B 0D 0F (inputs 1 to 8); panel button 3 with
// mode 08 and colours 00 00 01 00 00 00; USB HID off on USB port 1, on on port 2. A flag write
// reads the input's word and changes one bit of it; a panel-button write sends mode and colours,
// never the status.
// A control event is written for scenes A and B (selector 2) as an active and an inactive record:
// ids 32 and 33 for control inputs 1 to 4 ({4: input}), 41 and 40 for the panel buttons
// ({14: control - 4}). The unit starts without any.
TEST(OwnBytes, ControlEvents) {
    QuorvaneDevice::SystemEventBlock event;
    event.port1 = 1, event.port2 = 2, event.port3 = 3, event.port4 = 4;
    event.failoverArm = 3, event.failoverAlarmClear = true;
    event.presetLoadMode = 1, event.presetLoadNumber = 9;
    event.sceneChangeMode = 1;
    event.keyboardReportNumber = 2;
    event.mixerChangeMode = 1, event.mixerChangeNumber = 3;
    event.midiPanic = true;
    event.midiGobNumber = 20;
    event.automation1Mode = 1, event.automation1Number = 5;
    event.automation2Mode = 1, event.automation2Number = 6;
    event.automation3Mode = 0, event.automation3Number = 7;
    event.automation4Mode = 1, event.automation4Number = 8;
    const auto activeButton = [](const char* scene) {
        return hex(std::string("01 01 02 02 03 03 04 04 05 01 06 01 07 01 09 00 00 08 01 ") + scene +
                   " 00 01 09 01 03 00 00 0A 01 0B 14 0C 01 05 0D 01 06 0E 00 07 0F 01 08 10 02");
    };
    const auto inactiveButton = [](const char* scene) {
        return hex(std::string("01 00 02 00 03 00 04 00 05 02 06 00 07 00 01 00 00 08 00 ") + scene +
                   " 00 01 09 00 01 00 00 0A 00 0B 15 0C 00 01 0D 00 01 0E 00 01 0F 00 01 10 00");
    };
    const auto plain = [](const char* gob) {
        return hex(std::string("01 00 02 00 03 00 04 00 05 00 06 00 07 00 01 00 00 08 00 01 00 01 09 00 01 00 00 "
                               "0A 00 0B ") +
                   gob + " 0C 00 01 0D 00 01 0E 00 01 0F 00 01 10 00");
    };
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetControlEvent, panel button 2 toggling the scene",
         [=](SysEx2Device& d) { return d.SetControlEvent(6, event); },
         {wholeValue(feature, {{2, 1}, {14, 2}}, 41, activeButton("02")),
          wholeValue(feature, {{2, 1}, {14, 2}}, 40, inactiveButton("01")),
          wholeValue(feature, {{2, 2}, {14, 2}}, 41, activeButton("01")),
          wholeValue(feature, {{2, 2}, {14, 2}}, 40, inactiveButton("02"))}},
        {"SetControlEvent, control input 3 as it comes", [](SysEx2Device& d) { return d.SetControlEvent(3, {}); },
         {wholeValue(feature, {{2, 1}, {4, 3}}, 32, plain("03")), wholeValue(feature, {{2, 1}, {4, 3}}, 33, plain("07")),
          wholeValue(feature, {{2, 2}, {4, 3}}, 32, plain("03")), wholeValue(feature, {{2, 2}, {4, 3}}, 33, plain("07"))}},
    });
}

TEST(OwnBytes, ControlsPanelButtonsKeyboardGroupsAndUsbHid) {
    QuorvaneDevice::PanelButtonConfig button;
    button.momentary = true;
    button.enabled = true;
    button.inactiveColor = 2;
    button.activeColor = 1;
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetControlMomentary on", [](SysEx2Device& d) { return d.SetControlMomentary(2, true); },
         {{hardware, controlInput(2), 66, 0, hex("0B")}}},
        {"SetControlInvert off", [](SysEx2Device& d) { return d.SetControlInvert(3, false); },
         {{hardware, controlInput(3), 66, 0, hex("01")}}},
        {"SetControlEnable off", [](SysEx2Device& d) { return d.SetControlEnable(7, false); },
         {{hardware, controlInput(7), 66, 0, hex("0C")}}},
        {"SetControlInput on", [](SysEx2Device& d) { return d.SetControlInput(4, true); },
         {{hardware, controlInput(4), 66, 0, hex("0B")}}},
        {"SetPanelButtonConfiguration", [=](SysEx2Device& d) { return d.SetPanelButtonConfiguration(3, button); },
         {{feature, panelButton(3), 53, 0, hex("09")}, {feature, panelButton(3), 54, 0, hex("01 00 02")}}},
        {"SetupKeyboardGroups", [](SysEx2Device& d) { return d.SetupKeyboardGroups(2); },
         {wholeValue(feature, {{13, 2}}, 49, hex("11 02 12 03 13 00 00 14 0C 02 00 00 00 00 00 00 00 00 00 00")),
          wholeValue(feature, {{13, 2}}, 50, hex("00"))}},
        {"SetupKeyboardGroups, group 1", [](SysEx2Device& d) { return d.SetupKeyboardGroups(1); },
         {wholeValue(feature, {{13, 1}}, 49, hex("11 01 12 03 13 00 00 14 0C 02 00 00 00 00 00 00 00 00 00 00")),
          wholeValue(feature, {{13, 1}}, 50, hex("00"))}},
        {"SetUSBHID on", [](SysEx2Device& d) { return d.SetUSBHID(1, true); }, {{hardware, {{3, 3}, {4, 1}}, 21, 0, hex("01")}}},
        {"SetUSBHID off", [](SysEx2Device& d) { return d.SetUSBHID(2, false); }, {{hardware, {{3, 3}, {4, 2}}, 21, 0, hex("00")}}},
        {"SetMidiGobSize", [](SysEx2Device& d) { return d.SetMidiGobSize(3, 8); }, {{midiFeature, {{12, 3}}, 22, 0, hex("08")}}},
    });
}

// Six ports: one route byte per slot. The record 01 01 03 02 C0 0B | 01 02 03 03 B1 07 40 |
// 01 10 03 03 99 3C 40 | 01 20 03 03 8F 3D 00 (27 bytes) travels split into nibbles, low first,
// into the first 54 of the 120 content bytes, which start as zeros.
TEST(OwnBytes, MidiGob) {
    QuorvaneDevice::MidiGobBlock gob;
    gob.route1 = 1, gob.type1 = 1, gob.value1 = 11, gob.channel1 = 1;
    gob.route2 = 2, gob.type2 = 0, gob.value2 = 7, gob.channel2 = 2;
    gob.route3 = 5, gob.type3 = 2, gob.value3 = 60, gob.channel3 = 10;
    gob.route4 = 6, gob.type4 = 3, gob.value4 = 61, gob.channel4 = 16;
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetMidiGob", [=](SysEx2Device& d) { return d.SetMidiGob(2, gob); },
         {{midiFeature, {{12, 2}}, 22, 0, hex("1B")},
          {midiFeature, {{12, 2}}, 21, 0,
           hex("01 00 01 00 03 00 02 00 00 0C 0B 00 "
               "01 00 02 00 03 00 03 00 01 0B 07 00 00 04 "
               "01 00 00 01 03 00 03 00 09 09 0C 03 00 04 "
               "01 00 00 02 03 00 03 00 0F 08 0D 03 00 00")}}},
    });
}

// USB-host port 3 starts reserved for nothing; the attached device 2 of host jack 1 is vendor
// 0x07CF (00 0F 4F), product 0x6803 (01 50 03), "Maker Two", "Pads 16", "SN-0002".
TEST(OwnBytes, UsbHostReservations) {
    const Unit::Selectors host = midiPort(3);
    const std::vector<StoredChange> wholeReservation{
        {port, host, 41, 0, hex("01")},
        {port, host, 42, 0, hex("00 0F 4F")},
        {port, host, 43, 0, hex("01 50 03")},
        wholeValue(port, host, 44, text("Maker Two")),
        wholeValue(port, host, 45, text("Pads 16")),
        wholeValue(port, host, 46, text("SN-0002")),
        {port, host, 47, 0, hex("01")},
    };
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetUSBHostReserve", [](SysEx2Device& d) { return d.SetUSBHostReserve(3); }, {{port, host, 41, 0, hex("01")}}},
        {"SetUSBReserveVendorID", [](SysEx2Device& d) { return d.SetUSBReserveVendorID(3, 2); },
         {{port, host, 42, 0, hex("00 0F 4F")}}},
        {"SetUSBReserveProductID", [](SysEx2Device& d) { return d.SetUSBReserveProductID(3, 2); },
         {{port, host, 43, 0, hex("01 50 03")}}},
        {"SetUSBReserveVendorName", [](SysEx2Device& d) { return d.SetUSBReserveVendorName(3, 2); },
         {wholeValue(port, host, 44, text("Maker Two"))}},
        {"SetUSBReserveProductName", [](SysEx2Device& d) { return d.SetUSBReserveProductName(3, 2); },
         {wholeValue(port, host, 45, text("Pads 16"))}},
        {"SetUSBReserveSerialNumber", [](SysEx2Device& d) { return d.SetUSBReserveSerialNumber(3, 2); },
         {wholeValue(port, host, 46, text("SN-0002"))}},
        {"SetUSBReservePortNumber", [](SysEx2Device& d) { return d.SetUSBReservePortNumber(3, 5); },
         {{port, host, 47, 0, hex("05")}}},
        {"SetUSBReservation by the command", [](SysEx2Device& d) { return d.SetUSBReservation(3, 2, 1, false); },
         wholeReservation},
        {"SetUSBReservation field by field", [](SysEx2Device& d) { return d.SetUSBReservation(3, 2, 1, true); },
         wholeReservation,
         [](Unit& u) { u.injectFault(Unit::Fault::withErrorCode(2, Unit::RequestMatch::ofType(SysEx2MsgType::SetCmdVal))); }},
        {"ClearUSBReservation", [](SysEx2Device& d) { return d.ClearUSBReservation(3); }, {{port, host, 41, 0, hex("00")}},
         [](Unit& u) { u.setParameter(port, midiPort(3), 41, {0x01}); }},
    });
}

// Feature bytes start as in 01 03 00 06 (ports 1 to 4) and out 02 00 05 01; a CC processor write
// sets its side to 0F first, an algorithm write to 1F. The AMP records live under {7: index}.
TEST(OwnBytes, ProcessorsAndAmpRecords) {
    expectEachWriteChangesOnlyItsOwnBytes({
        {"SetCCProcessorIn", [](SysEx2Device& d) { return d.SetCCProcessorIn(1, 2, {1, 0xFFFF, 7, 72}); },
         {{port, midiPort(1), 8, 0, hex("0F")},
          wholeValue(port, ccProcessor(1, 2), 18, hex("01 01 02 03 7F 7F 03 07 04 48"))}},
        {"SetCCProcessorOut", [](SysEx2Device& d) { return d.SetCCProcessorOut(3, 4, {0, 0xFFFF, 0, 0}); },
         {{port, midiPort(3), 9, 0, hex("0F")},
          wholeValue(port, ccProcessor(3, 4), 19, hex("01 00 02 03 7F 7F 03 00 04 00"))}},
        {"SetAMPAlgorithmIn", [](SysEx2Device& d) { return d.SetAMPAlgorithmIn(2, 7); },
         {{port, midiPort(2), 8, 0, hex("1F")}, wholeValue(port, midiPort(2), 20, hex("07"))}},
        {"SetAMPAlgorithmOut", [](SysEx2Device& d) { return d.SetAMPAlgorithmOut(4, 127); },
         {{port, midiPort(4), 9, 0, hex("1F")}, wholeValue(port, midiPort(4), 21, hex("7F"))}},
        {"AMPOpConnectionSet", [](SysEx2Device& d) { return d.AMPOpConnectionSet(2, {1, 2, 3, 4, 5, 6, 7, 8, 127}); },
         {wholeValue(midiFeature, ampIndex(2), 3, hex("01 01 02 02 03 03 04 04 05 05 06 06 07 07 08 08 09 7F"))}},
        {"AMPOpMatchHeaderSet", [](SysEx2Device& d) { return d.AMPOpMatchHeaderSet(3, {0, 0, 0xFFFF}); },
         {wholeValue(midiFeature, ampIndex(3), 4, hex("01 00 02 00 03 03 7F 7F"))}},
        {"AMPOpModifyHeaderSet", [](SysEx2Device& d) { return d.AMPOpModifyHeaderSet(4, {1, 2, 0x1FFFFF, 4, 0x81}); },
         {wholeValue(midiFeature, ampIndex(4), 8, hex("01 01 02 02 03 7F 7F 7F 04 04 05 00 01 01"))}},
        {"AMPOpMatch2x8Set, stage 2", [](SysEx2Device& d) { return d.AMPOpMatch2x8Set(5, 2, {1, 2, 3, 4, 5}); },
         {wholeValue(midiFeature, ampIndex(5), 5, hex("01 01 02 02 03 03 04 04 05 05"))}},
        {"AMPOpMatch2x8Set, stage 3", [](SysEx2Device& d) { return d.AMPOpMatch2x8Set(5, 3, {5, 4, 3, 2, 1}); },
         {wholeValue(midiFeature, ampIndex(5), 6, hex("01 05 02 04 03 03 04 02 05 01"))}},
        {"AMPOpModify2x8Set, stage 2",
         [](SysEx2Device& d) { return d.AMPOpModify2x8Set(6, 2, {1, 2, 99, 4, 5, 6, 7, 8, 9, 10, 11, 12}); },
         {wholeValue(midiFeature, ampIndex(6), 9, hex("01 01 02 02 03 04 04 05 05 06 06 07 07 08 08 09 09 0A 0A 0B 0B 0C"))}},
        {"AMPOpModify2x8Set, stage 3",
         [](SysEx2Device& d) { return d.AMPOpModify2x8Set(6, 3, {1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12}); },
         {wholeValue(midiFeature, ampIndex(6), 10, hex("01 01 02 02 03 04 04 05 05 06 06 07 07 08 08 09 09 0A 0A 0B 0B 0C"))}},
        {"AMPLookupTableSet, half 0", [](SysEx2Device& d) { return d.AMPLookupTableSet(7, 0, {1, 2, 127}); },
         {wholeValue(midiFeature, ampIndex(7), 13, hex("00 01 02 7F"))}},
        {"AMPLookupTableSet, half 1", [](SysEx2Device& d) { return d.AMPLookupTableSet(7, 1, {3}); },
         {wholeValue(midiFeature, ampIndex(7), 14, hex("00 03"))}},
    });
}

} // namespace
