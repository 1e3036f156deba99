#pragma once

// The interface through which the API handlers, the registry and the diagnostics work with
// one connected device, whatever its protocol generation. The operations come from the one
// list in QuorvaneDeviceOperations.h; this file adds the value types they exchange.

#include "manager/OperationResult.h"
#include "manager/QuorvaneDeviceOperations.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The weak self-reference lives in the enable_shared_from_this base: empty until a shared
// pointer takes the object over, released with it.
class QuorvaneDevice : public std::enable_shared_from_this<QuorvaneDevice> {
public:
    enum class DeviceMode : std::int32_t { Application = 0, Bootloader = 1 };

    // Each value is the number of the bit that stands for it in the device's mask; lists of
    // them are in ascending bit order. Port features (bits 0 to 7) have no names of their own.
    enum class PortFeatures : std::int32_t {};

    enum class SystemFilters : std::int32_t {
        TimingClock = 0,
        Start = 1,
        Continue = 2,
        Stop = 3,
        TimeCodeQuarterFrame = 4,
        SongPositionPointer = 5,
        SongSelect = 6,
        TuneRequest = 8,
        ActiveSensing = 9,
        Reset = 10,
        SysEx = 11,
    };

    enum class ChannelFilters : std::int32_t {
        NoteOff = 0,
        NoteOn = 1,
        PolyKey = 2,
        ControlChange = 3,
        ProgramChange = 4,
        ChannelPressure = 5,
        PitchBend = 6,
    };

    // The four value bytes of the firmware-version parameter, in the order received.
    struct DevFirmwareVersion {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        std::uint8_t revision = 0;
        std::uint8_t build = 0;
    };

    struct DevHardwareVersion {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
    };

    struct CCProcessorConfig {
        int mode = 0;
        int channelMask = 0; // 21 bits used
        int ccid1 = 0;
        int ccid2 = 0;
    };

    struct AMPOpConnection {
        int algorithmId = 0;
        int flags = 0;
        int inputPin = 0;
        int outputPin = 0;
        int channel = 0;
        int outputOrder = 0;
        int yExit = 0;
        int nExit = 0;
        int mExit = 0;
    };

    struct AMPOpMatchHeader {
        int flags = 0;
        int eventTypeMask = 0;
        int channelMask = 0; // 21 bits used
    };

    struct AMPOpModifyHeader {
        int flags = 0;
        int inEventTypeMask = 0;
        int inChannelMask = 0; // 21 bits used
        int outEventType = 0;
        int outChannelMask = 0; // 21 bits used
    };

    // Match operations use flags to maxIn; modify operations use all but lutMatchVal.
    struct AMPOp2x8 {
        int flags = 0;
        int lutId = 0;
        int lutMatchVal = 0;
        int minIn = 0;
        int maxIn = 0;
        int minOut = 0;
        int maxOut = 0;
        int minDefaultMode = 0;
        int minDefaultVal = 0;
        int maxDefaultMode = 0;
        int maxDefaultVal = 0;
        int modifyDefaultVal = 0;
    };

    // What a control input or panel button does. Preset, scene, mixer and automation numbers
    // count from 1, so a fresh block names the first of each.
    struct SystemEventBlock {
        int port1 = 0;
        int port2 = 0;
        int port3 = 0;
        int port4 = 0;
        int failoverArm = 0;
        bool failoverAlarmClear = false;
        int presetLoadMode = 0;
        int presetLoadNumber = 1;
        int sceneChangeMode = 0;
        int sceneChangeNumber = 1;
        int keyboardReportNumber = 0;
        int mixerChangeMode = 0;
        int mixerChangeNumber = 1;
        bool midiPanic = false;
        int midiGobNumber = 0;
        int automation1Mode = 0;
        int automation1Number = 1;
        int automation2Mode = 0;
        int automation2Number = 1;
        int automation3Mode = 0;
        int automation3Number = 1;
        int automation4Mode = 0;
        int automation4Number = 1;
    };

    // One MIDI group-of-bytes block: four entries of route, type, value and channel.
    struct MidiGobBlock {
        int route1 = 0;
        int type1 = 0;
        int value1 = 0;
        int channel1 = 0;
        int route2 = 0;
        int type2 = 0;
        int value2 = 0;
        int channel2 = 0;
        int route3 = 0;
        int type3 = 0;
        int value3 = 0;
        int channel3 = 0;
        int route4 = 0;
        int type4 = 0;
        int value4 = 0;
        int channel4 = 0;
    };

    struct PanelButtonConfig {
        bool momentary = false;
        bool enabled = false;
        bool status = false;
        int inactiveColor = 0;
        int activeColor = 0;
    };

    // The channel list comes before midiCCID: the automation handlers fill the record
    // positionally in this order.
    struct AudioAutomationControlEntry {
        int acaid = 0;
        int audioPortId = 0;
        int destination = 0;
        int audioChannel = 0;
        int audioSrcChannel = 0;
        int audioControlId = 0;
        int audioControlMin = 0;
        int audioControlMax = 0;
        std::vector<int> midiChannels;
        int midiCCID = 0;
    };

    // One mixer channel.
    struct AudioChannelDataEntry {
        double level = 0.0;
        bool mute = false;
        double pan = 0.0;
        bool solo = false;
        bool stereo = false;
    };

    // Several mixer channels as index-aligned lists.
    struct AudioChannelsDataEntry {
        std::vector<double> levels;
        std::vector<bool> mutes;
        std::vector<double> pans;
        std::vector<bool> solos;
        std::vector<bool> stereos;
    };

    // Result of EthPortConfiguration, which no device class fills.
    struct EthernetPortConfiguration {};

    // Remapped value per message kind.
    using ChannelRemap = std::map<ChannelFilters, int>;
    // First-generation remap: the kinds remapped and the channel they go to.
    using ChannelRemapSysEx1 = std::pair<std::vector<ChannelFilters>, int>;
    // Channel number to that channel's data.
    using AudioChannelDataMap = std::map<int, AudioChannelDataEntry>;

    QuorvaneDevice() = default;
    QuorvaneDevice(const QuorvaneDevice&) = delete;
    QuorvaneDevice& operator=(const QuorvaneDevice&) = delete;
    virtual ~QuorvaneDevice();

#define QUORVANE_INTERFACE_DECLARATION_EachClass(name, Result, params) \
    virtual Quorvane::OperationReturn<Result> name params = 0;
#define QUORVANE_INTERFACE_DECLARATION_DeviceBase(name, Result, params) \
    virtual Quorvane::OperationReturn<Result> name params = 0;
#define QUORVANE_INTERFACE_DECLARATION_InterfaceDefault(name, Result, params) \
    virtual Quorvane::OperationReturn<Result> name params;
#define QUORVANE_INTERFACE_DECLARATION(number, name, Result, params, args, provider) \
    QUORVANE_INTERFACE_DECLARATION_##provider(name, Result, params)

    QUORVANE_DEVICE_OPERATIONS(QUORVANE_INTERFACE_DECLARATION)

#undef QUORVANE_INTERFACE_DECLARATION
#undef QUORVANE_INTERFACE_DECLARATION_InterfaceDefault
#undef QUORVANE_INTERFACE_DECLARATION_DeviceBase
#undef QUORVANE_INTERFACE_DECLARATION_EachClass
};
