#include "sysex2/SysEx2TestSupport.h"

#include "manager/DeviceOperationTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;

std::shared_ptr<const DataBlockCmdVal> commandsOf(const SysEx2Message& request) {
    return blockOf<const DataBlockCmdVal>(request, DataBlockCmdVal::blockType);
}

class SysEx2DeviceTest : public ::testing::Test {
protected:
    RecordedLog log; // first: outlives every thread below
    DeviceAndUnit<> env;
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;
};

TEST_F(SysEx2DeviceTest, RequestIdsStayBelowTheNotificationRange) {
    for (const std::int32_t first : {SysExMessageTransceiver::lastSysEx2RequestId, std::int32_t{0x3F00}}) {
        DeviceAndUnit<> near(first);
        near.device->SaveGlobal();
        near.device->SaveGlobal();
        const auto requests = near.requestsAfter(2);
        ASSERT_EQ(requests.size(), 2u);
        if (first == SysExMessageTransceiver::lastSysEx2RequestId) {
            EXPECT_EQ(requests[0]->transactionId, 0x3EFFu);
            EXPECT_EQ(requests[1]->transactionId, 1u) << "wraps before 0x3F00";
        } else {
            EXPECT_EQ(requests[0]->transactionId, 1u) << "a first id inside the notification range restarts at 1";
            EXPECT_EQ(requests[1]->transactionId, 2u);
        }
    }
}

struct CommandCase {
    const char* name;
    std::function<void(SysEx2Device&)> call;
    std::uint8_t command;
    std::uint8_t action;
    const char* values;
    const char* announcement; // WARN before sending; nullptr: none
    const char* answerText;   // INFO on the answer; nullptr: the answer is dropped
};

const CommandCase commandCases[] = {
    {"RebootApp", [](SysEx2Device& d) { d.RebootApp(); }, 1, 1, "", "shhs", "Rebooting to App!"},
    {"RebootBL", [](SysEx2Device& d) { d.RebootBL(); }, 1, 2, "", "ops", "Rebooting to Bootloader!"},
    {"EraseRebootApp", [](SysEx2Device& d) { d.EraseRebootApp(); }, 1, 3, "", "sjsj",
     "Erasing and Rebooting to App!"},
    {"EraseRebootBL", [](SysEx2Device& d) { d.EraseRebootBL(); }, 1, 4, "", "sjsjsj",
     "Erasing and Rebooting to Bootloader!"},
    {"Shutdown", [](SysEx2Device& d) { d.Shutdown(); }, 1, 5, "", "smsk", "Shutting Down!"},
    {"SaveGlobalAndPreset", [](SysEx2Device& d) { d.SaveGlobalAndPreset(9); }, 2, 0x01, "00 09", nullptr, nullptr},
    {"SaveGlobal", [](SysEx2Device& d) { d.SaveGlobal(); }, 2, 0x02, "00", nullptr, nullptr},
    {"SavePreset", [](SysEx2Device& d) { d.SavePreset(5); }, 2, 0x03, "00 05", nullptr, nullptr},
    {"RestoreGlobalAndPreset", [](SysEx2Device& d) { d.RestoreGlobalAndPreset(127); }, 2, 0x41, "00 7F", nullptr,
     nullptr},
    {"RestoreGlobal", [](SysEx2Device& d) { d.RestoreGlobal(); }, 2, 0x42, "00", nullptr, nullptr},
    {"RestorePreset", [](SysEx2Device& d) { d.RestorePreset(5); }, 2, 0x43, "00 05", nullptr, nullptr},
};

TEST_F(SysEx2DeviceTest, EachCommandGoesOutWithItsBytesAndItsLogLines) {
    std::size_t sent = 0;
    for (const auto& c : commandCases) {
        SCOPED_TRACE(c.name);
        c.call(device);
        const auto requests = env.requestsAfter(++sent);
        ASSERT_EQ(requests.size(), sent);
        const SysEx2Message& request = *requests.back();
        EXPECT_EQ(request.msgType, SysEx2MsgType::SetCmdVal);
        EXPECT_EQ(request.dataType, SysEx2DataType::DataTypeNull);
        EXPECT_EQ(request.blocks.size(), 1u) << "only the command block";
        const auto commands = commandsOf(request);
        ASSERT_TRUE(commands);
        ASSERT_EQ(commands->commands.size(), 1u);
        const CmdValEntry& entry = commands->commands.begin()->second;
        EXPECT_EQ(entry.cmd, c.command);
        EXPECT_EQ(entry.action, c.action);
        EXPECT_EQ(entry.args, hex(c.values));

        ASSERT_TRUE(unit.waitForAnswers(sent, patience));
        if (c.announcement) {
            EXPECT_EQ(log.matching(LogLevel::WARN, c.announcement),
                      std::vector<std::string>{std::string(c.announcement) + " [my cmdID is] cmd.cmdID=1"});
            const auto answered = log.matching(LogLevel::INFO, c.answerText);
            ASSERT_EQ(answered.size(), 1u);
            const std::string head = std::string(c.answerText) + " deviceID=" + std::to_string(unit.deviceKey()) +
                                     " \nresponse=Ack:DataTypeNull\n";
            EXPECT_EQ(answered[0].substr(0, head.size()), head);
            EXPECT_NE(answered[0].find("Error Code :00"), std::string::npos);
        }
    }
    // The save and restore answers were dropped without a word; nothing failed.
    EXPECT_EQ(log.lines().size(), 10u) << "a WARN and an INFO line for each of the five reboot commands only";
}

TEST_F(SysEx2DeviceTest, RebootAnswerIsLoggedWhateverItSays) {
    unit.injectFault(Unit::Fault::withErrorCode(9));
    device.RebootApp();
    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "Rebooting to App!"));
    EXPECT_NE(log.matching(LogLevel::INFO, "Rebooting to App!")[0].find("Error Code :09"), std::string::npos);
}

TEST_F(SysEx2DeviceTest, RebootAnnouncesBeforeAnyAnswer) {
    unit.injectFault(Unit::Fault::noAnswer());
    device.Shutdown();
    EXPECT_EQ(log.matching(LogLevel::WARN, "smsk").size(), 1u) << "written on the caller's thread before sending";
    ASSERT_EQ(env.requestsBeforeMarker().size(), 1u);
    EXPECT_TRUE(log.matching(LogLevel::INFO, "Shutting Down!").empty());
}

TEST_F(SysEx2DeviceTest, PresetNumberAboveSevenBitsIsRefused) {
    device.SavePreset(200);
    device.RestoreGlobalAndPreset(128);
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SavePreset: preset 200 does not fit").size(), 1u);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "RestoreGlobalAndPreset: preset 128 does not fit").size(), 1u);
}

TEST_F(SysEx2DeviceTest, OperationsWithoutASecondGenerationFormAnswerAtOnce) {
    ::testing::internal::CaptureStdout();
    auto tonra4 = device.Tonra4Mode();
    auto tonra2 = device.Tonra2Mode();
    auto meter = device.GetMixerMeterValue(1, 2, 3);
    auto scene = device.SaveCurrentScene();
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, "Quorvane::SysEx2Device::Tonra4Mode not implemented\n"
                       "Quorvane::SysEx2Device::Tonra2Mode not implemented\n"
                       "Quorvane::SysEx2Device::GetMixerMeterValue not implemented\n"
                       "Quorvane::SysEx2Device::SaveCurrentScene not implemented\n");
    ASSERT_EQ(tonra4.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(tonra2.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(meter.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(scene.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(tonra4.get(), 0);
    EXPECT_EQ(tonra2.get(), 0);
    EXPECT_TRUE(meter.get().empty());
    EXPECT_FALSE(scene.get());
    EXPECT_TRUE(env.requestsBeforeMarker().empty()) << "nothing sent";
}

// What this class has built so far; every other operation of each class must answer honestly.
const std::set<std::string_view> builtOperations{
    "RebootApp",     "RebootBL",       "EraseRebootApp",     "EraseRebootBL",  "Shutdown",
    "SaveGlobalAndPreset", "SaveGlobal", "SavePreset", "RestoreGlobalAndPreset", "RestoreGlobal",
    "RestorePreset", "Tonra4Mode",     "Tonra2Mode",         "GetMixerMeterValue", "SaveCurrentScene",
    // Identity, device information and presets.
    "GetSerialNumber", "GetProductName", "DevInfoString2", "DevModelCode", "FirmwareVersion", "HardwareVersion",
    "DevInfoInt7", "DevInfoInt8", "DevInfoInt9", "DevInfoInt10", "DevInfoInt11", "DevInfoInt12", "DevInfoInt13",
    "DevInfoInt14", "DevInfoInt15", "DevInfoInt16", "DevInfoInt17", "DevOpMode", "DevMIDIPortInfo",
    "FirmwareCapable", "GetPresetMax", "GetPresetNameMax", "DevInfoInt22", "DevInfoInt23", "DevInfoInt24",
    "GetDevName", "SetDevName", "DevUserData", "SetDevUserData", "PresetNumber", "PresetName",
    "HardwareInfoName1", "HardwareInfoName2", "MIDIPortNameMax",
    // Audio: global settings, channel controls and snapshots.
    "GetAudioBitDepth", "SetAudioBitDepth", "AudioSampleRate", "SetAudioSampleRate", "AudioClockSource",
    "SetAudioClockSource", "AudioGlobalMute", "SetAudioGlobalMute", "VolumeLevel", "SetVolumeLevel", "MuteStatus",
    "SetMuteStatus", "StereoStatus", "SetStereoStatus", "PhantomPowerStatus", "SetPhantomPowerStatus",
    "HighImpedanceStatus", "SetHighImpedanceStatus", "AudioChannelData", "GetAudioChannelsData",
    "AudioMultiChannelData",
    // MIDI ports, routes, feature flags, filters, remaps and ClearAll.
    "PortCount", "GetPortType", "PortIOFlags", "GetPortConnectFlags", "GetPortNameIn", "GetPortNameOut",
    "PortNameExtra", "GetPortHasInput", "GetPortHasOutput", "GetPortRoute", "SetPortRoute", "PortFeatureFlagsIn",
    "PortFeatureFlagsOut", "SetPortFeatureFlagsIn", "SetPortFeatureFlagsOut", "FilterSystemIn", "FilterSystemOut",
    "FilterChannelIn", "FilterChannelOut", "RemapChannelIn", "RemapChannelOut", "SetFilterSystemIn",
    "SetFilterSystemOut", "SetFilterChannelIn", "SetFilterChannelOut", "SetRemapChannelIn", "SetRemapChannelOut",
    "SetPortNameIn", "SetPortNameOut", "SetPortNameExtra", "SetPortName", "GetRemapChannelInSysEx1",
    "GetRemapChannelOutSysEx1", "SetRemapChannelInSysEx1", "SetRemapChannelOutSysEx1", "ClearAll",
    // Ethernet jack and RTP-MIDI session settings.
    "EthCurrentIp", "EthDynamicAddressing", "SetEthStaticIP", "SetEthDynamicAddressing", "EthPortConfiguration",
    "SetEthPortConfiguration", "EthSesnFlags", "EthPortNumber", "GetEthSesnName", "GetEthSesnNameN", "EthIPAddressX",
    "EthPortNumberX", "EthSesnNameX", "EthIPAddressR", "EthPortNumberR", "EthSesnNameR", "SetEthSesnFlags",
    "SetEthSesnName", "SetEthIPAddressR", "SetEthPortNumberR", "SetEthSesnNameR",
    // MIDI processors: AMP operations, lookup tables, algorithms and CC processors.
    "CCProcessorIn", "CCProcessorOut", "SetCCProcessorIn", "SetCCProcessorOut", "CCProcessorMax",
    "AMPOpConnectionGet", "AMPOpConnectionSet", "AMPOpMatchHeaderGet", "AMPOpMatchHeaderSet", "AMPOpMatch2x8Get",
    "AMPOpMatch2x8Set", "AMPOpModifyHeaderGet", "AMPOpModifyHeaderSet", "AMPOpModify2x8Get", "AMPOpModify2x8Set",
    "AMPLookupTableGet", "AMPLookupTableSet", "GetAMPAlgorithmIn", "GetAMPAlgorithmOut", "SetAMPAlgorithmIn",
    "SetAMPAlgorithmOut", "GetAMPAlgMax", "GetAMPOpMax", "GetAMPOPAMax", "GetAMPLUTMax",
    // Control inputs, control events, scenes, panel buttons, MIDI gobs, keyboard groups, USB HID.
    "GetControlEnable", "GetControlInput", "GetControlInvert", "GetControlMomentary", "GetControlState",
    "SetControlEnable", "SetControlInput", "SetControlInvert", "SetControlMomentary", "ControlEvent",
    "SetControlEvent", "GetScene", "SetScene", "PanelButtonConfiguration", "SetPanelButtonConfiguration", "MidiGob",
    "SetMidiGob", "SetupKeyboardGroups", "SetUSBHID",
    // Failover arming and alarm, the preset name, bulk backup and restore.
    "FailoverArmed", "FailoverAlarm", "SetFailoverArmed", "ClearFailoverAlarm", "SetPresetName", "BackupPresets",
    "RestorePresets",
    // Failover mode, flags, triggers and the recovery settings' fixed answers.
    "FailoverMode", "SetFailoverMode", "GetAutoArm", "SetAutoArm", "GetAutoSwitchScene", "SetAutoSwitchScene",
    "GetFailoverClearAlarm", "SetFailoverClearAlarm", "GetFailoverMidiPanic", "SetFailoverMidiPanic", "TriggerMode",
    "SetTriggerMode", "AudioTriggerLevel", "AudioTriggerChannel", "AudioTimeout", "SetAudioTriggerLevel",
    "SetAudioTriggerChannel", "SetAudioTimeout", "MidiTriggerLevel", "MidiTriggerChannel", "MidiTimeout",
    "SetMidiTriggerLevel", "SetMidiTriggerChannel", "SetMidiTimeout", "GetMidiRecoveryMode", "SetMidiRecoveryMode",
    "GetRecoveryFlags", "SetRecoveryFlags", "GetRecoveryChannels", "SetRecoveryChannels", "GetRecoveryPorts",
    "SetRecoveryPorts", "AutoRoute",
    // USB device ports, the USB host jack, host details and reservations, and the set-ups.
    "HardwareInfoName3", "HardwareInfoName4", "USBDInfo17", "USBDInfo18", "GetUSBDPortCount", "USBDJackNumber",
    "USBHMIDIInfo32", "USBHMIDIInfo33", "GetUSBHMIDIPortCount", "USBHMIDIInfo35", "USBHMIDIInfo36",
    "USBHMIDIInfo40", "USBHMIDIInfo41", "GetUSBHMIDIVName", "GetUSBHMIDIPName", "GetUSBHMIDISerialNum",
    "GetUSBHMIDIPortCountIn", "GetUSBHMIDIPortCountOut", "USBHMIDIPortCountMax", "USBHMIDIInfo47",
    "USBHostVendorID", "USBHostProductID", "USBHostVendorName", "USBHostProductName", "GetUSBHostSerialNumber",
    "USBHostInfo37And38", "USBHostPortNumber", "USBHostReserve", "USBReserveVendorID", "USBReserveProductID",
    "USBReserveVendorName", "USBReserveProductName", "GetUSBReserveSerialNumber", "USBReservePortNumber",
    "SetUSBHostReserve", "SetUSBReserveVendorID", "SetUSBReserveProductID", "SetUSBReserveVendorName",
    "SetUSBReserveProductName", "SetUSBReserveSerialNumber", "SetUSBReservePortNumber", "SetUSBReservation",
    "ClearUSBReservation", "SetupTonra4Base", "SetupTonra4Mode", "SetupTonra2Base", "SetupTonra2Mode",
    // Mixer, meters, headphone and output set-ups.
    "MixerInputLevel", "SetMixerInputLevel", "MixerInputMute", "SetMixerInputMute", "MixerInputStereo",
    "SetMixerInputStereo", "MixerInputSolo", "SetMixerInputSolo", "MixerInputPan", "SetMixerInputPan",
    "MixerOutputLevel", "SetMixerOutputLevel", "MixerOutputMuteStatus", "SetMixerOutputMuteStatus",
    "GetAudioPortSourceMeters", "GetAudioPortDestinationMeters", "GetMixerMeters", "GetHeadphoneSetupStatus",
    "SetupBase", "SetupHeadphones", "SetupOutputs",
};

template <typename R, typename... Args>
void callWithDefaults(QuorvaneDevice& device, R (QuorvaneDevice::*operation)(Args...), std::string_view name) {
    if constexpr (std::is_void_v<R>) {
        (device.*operation)(std::decay_t<Args>{}...);
    } else {
        auto future = (device.*operation)(std::decay_t<Args>{}...);
        ASSERT_EQ(future.wait_for(0s), std::future_status::ready) << name;
        try {
            future.get();
            ADD_FAILURE() << name << " answered a value";
        } catch (const OperationNotAvailable& e) {
            EXPECT_EQ(e.what(), std::string(name) + " is not available yet on this device");
        }
    }
}

TEST_F(SysEx2DeviceTest, OperationsNotBuiltYetAnswerHonestly) {
    QuorvaneDevice& asInterface = device;
    std::size_t voidCount = 0;
#define VX_CALL_UNBUILT(number, name, Result, params, args, provider)                                          \
    if (OperationProvider::provider == OperationProvider::EachClass && !builtOperations.count(#name)) {       \
        SCOPED_TRACE(#name);                                                                                 \
        callWithDefaults(asInterface,                                                                        \
                         static_cast<OperationReturn<Result>(QuorvaneDevice::*) params>(&QuorvaneDevice::name), \
                         #name);                                                                             \
        if (std::is_void_v<Result>) {                                                                        \
            ++voidCount;                                                                                     \
            EXPECT_EQ(log.matching(LogLevel::ERROR, #name " is not available yet on this device; nothing sent")   \
                          .size(),                                                                           \
                      1u);                                                                                   \
        }                                                                                                    \
    }
    QUORVANE_DEVICE_OPERATIONS(VX_CALL_UNBUILT)
#undef VX_CALL_UNBUILT

    EXPECT_EQ(voidCount, 0u) << "every operation without a result is built";
    EXPECT_TRUE(env.requestsBeforeMarker().empty()) << "none of them sent anything";
    for (const auto& name : builtOperations) {
        const bool listed = std::any_of(std::begin(deviceOperationTable), std::end(deviceOperationTable),
                                        [&](const DeviceOperationInfo& info) { return info.name == name; });
        EXPECT_TRUE(listed) << name;
    }
}

} // namespace
