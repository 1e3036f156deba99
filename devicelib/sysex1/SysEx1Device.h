#pragma once

// A first-generation unit (class byte 0x7E): every operation is a request of one shape, sent
// through the device's transaction path and answered through a reply handler that fulfils a
// promise. The class is declared in family blocks, each with its records, its operations and,
// under them, the private helpers its file uses; the waits an operation is made of are free
// functions on the device's wait (SysEx1Waits.h). The bodies live in one file per family: the
// frame (SysEx1Device.cpp); the command set (SysEx1Commands.cpp; its mode, information and
// list reads in SysEx1Info.cpp); identity (SysEx1IdentityOperations.cpp); system commands and
// presets (SysEx1System.cpp); audio (SysEx1AudioCommands.cpp, SysEx1Audio.cpp); the mixer
// (SysEx1MixerCommands.cpp, SysEx1Mixer.cpp); the hardware block and scenes
// (SysEx1HardwareAndScenes.cpp) with failover triggers, recovery and arming
// (SysEx1Failover.cpp); the operations this generation has no form of (SysEx1Unsupported.h);
// names, routes and MIDI ports (SysEx1Ports.cpp) with filters, remaps and ClearAll
// (SysEx1Filters.cpp); the headphone status and set-ups (SysEx1Headphones.cpp) and the audio
// modes (SysEx1AudioModes.cpp); Ethernet and RTP-MIDI sessions (SysEx1Network.cpp); USB host
// and USB device ports (SysEx1UsbHost.cpp). An operation of the device interface declared
// nowhere here keeps the body the interface or Device gives it.

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/DeviceWait.h"
#include "foundation/Log.h"
#include "foundation/MidiMessageSender.h"
#include "foundation/MidiPorts.h"
#include "foundation/SysEx1Message.h"
#include "manager/Device.h"
#include "sysex1/SysEx1Unsupported.h"

namespace Quorvane {

// A copy of every field of the message, as a first-generation message.
std::shared_ptr<SysEx1Message> makeSysEx1Message(const SysExMessage& message);

// The reply as a first-generation message. The expected command is in its received form
// (bytes 0x00 0x21 read as 0x21, 0x01 0x03 as 0x83). A different command is logged and the
// reply is still returned: the caller reads it as if it matched.
std::shared_ptr<SysEx1Message> toSysEx1Reply(const std::shared_ptr<SysExMessage>& reply,
                                             std::uint16_t expectedCommand);

// Dotted address text as the one number a request carries. Four decimal fields, each 0 to 255;
// anything else throws std::invalid_argument before a request is built.
std::uint32_t ipStringToInt(const std::string& text);
// The four bytes, most significant first, joined by ".".
std::string ipIntToString(std::uint32_t address);

// A reply with fewer bytes than its layout's fields: the request fails instead of reading zeros.
class ShortReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Inner waits of a walk that ran out in a row (SysEx1Waits.h).
class WaitTally;

class SysEx1Device : public Device {
public:
    // How long an operation waits for each request it is made of.
    static constexpr std::chrono::milliseconds innerWait{500};

    // Largest selectors on the wire: a port travels as two 7-bit groups, an info id, a
    // direction and an attached USB device as one.
    static constexpr int maxPort = 16383;
    static constexpr int maxByteSelector = 127;

    SysEx1Device(std::shared_ptr<MidiInputPort> input, std::shared_ptr<MidiOutputPort> output,
                 const std::string& name, std::int32_t sessionId, std::int32_t firstTransactionId);
    SysEx1Device(std::shared_ptr<MidiMessageSender> sender, const std::string& name, std::int32_t sessionId,
                 std::int32_t firstTransactionId);
    ~SysEx1Device() override;

    // The clock of every inner wait; set once, before the device is shared (the device
    // manager's, when it has one of its own). Empty: the steady clock.
    void setWaitClock(DeviceWait::Clock clock) { deviceWait = DeviceWait(std::move(clock)); }
    // The wait every inner request of an operation is awaited on (SysEx1Waits.h).
    const DeviceWait& waitClock() const { return deviceWait; }

    // ---- the command set: one request each; a read's reply fulfils its future ---------
    // A selector that does not fit its field (port 0-16383; id, direction, device 0-127) is
    // refused: ERROR line, nothing sent, the future holds std::out_of_range. A reply shorter
    // than its layout fails the future (ShortReply) with an ERROR line naming the request.

    // The records the replies are decoded into.
    struct MidiInfo {
        std::uint16_t portCount = 0;
        std::uint16_t hostPort = 0; // the port the computer reaches the unit through
        std::array<std::uint8_t, 7> infoBytes{}; // [5]: devices on the USB host jack
    };

    struct MidiPortInfo {
        std::uint8_t attr1 = 0;
        ByteVector jackInfo; // 4 bytes; [0]: the USB device jack number
        std::uint8_t attr2 = 0;
        std::uint8_t attr3 = 0;
        std::string name;
    };

    // One record for all port types; only the fields of `portType` are filled.
    struct MidiPortDetail {
        std::uint16_t port = 0;
        std::uint8_t portType = 0; // 1 DIN, 2 USB device, 3 USB host, 4 RTP
        std::uint8_t usbConnected = 0;        // type 2
        bool hostReserved = false;            // type 3 ...
        std::uint8_t hostConnected = 0;
        std::uint8_t hostPortNumber = 0;
        std::uint16_t hostVendorId = 0;
        std::uint16_t hostProductId = 0;
        std::string hostVendorName;
        std::string hostProductName;          // ... type 3
        std::uint16_t rtpPortNumber = 0;      // type 4 ...
        std::uint8_t rtpConnected = 0;
        std::string rtpSessionName;           // ... type 4
    };

    struct MIDIPortFilter {
        std::uint16_t port = 0;
        std::uint8_t direction = 0; // 1 input, 2 output
        std::uint8_t entryCount = 0;
        std::uint16_t systemFilters = 0; // 14 bits on the wire
        ByteVector channelFilters;       // 16 bytes, channel c at c - 1
        ByteVector entries;              // 5 x entryCount, kept as received
    };

    struct MIDIPortRemap {
        std::uint16_t port = 0;
        std::uint8_t direction = 0;
        std::uint8_t entryCount = 0;
        ByteVector channelRemaps; // 32 bytes: flags at 2c - 2, destination - 1 at 2c - 1
        ByteVector entries;       // 6 x entryCount, kept as received
    };

    struct EthernetPortInfo {
        std::uint16_t port = 0;
        bool dynamicAddressing = false;
        std::string staticAddress, staticMask, staticGateway;
        std::string currentAddress, currentMask, currentGateway;
        std::string macAddress; // twelve characters as sent
        std::string name;
    };

    struct RTPMIDIConnectionDetail {
        std::uint16_t port = 0;
        std::string ipAddress;
        std::uint16_t rtpPort = 0;
        std::string sessionName;
    };

    struct RTPMIDIConnectionParm {
        std::uint16_t port = 0;
        std::uint8_t attr1 = 0;
        std::uint8_t attr2 = 0;
        std::uint8_t sessionFlags = 0; // bit 0 enabled, bit 1 initiator, bit 2 by name
        std::string ipAddress;
        std::uint16_t rtpPort = 0;
        std::string sessionName;
    };

    struct USBHostMIDIDeviceDetail {
        std::uint8_t attr1 = 0;
        std::uint8_t inputPortCount = 0;
        std::uint8_t outputPortCount = 0;
        std::uint16_t deviceVendorId = 0;
        std::uint16_t deviceProductId = 0;
        std::string deviceVendorName;
        std::string deviceProductName;
    };

    // Cache code of the device mode.
    static constexpr std::int32_t deviceModeCode = ValueCache::sysEx1ModeCode;

    // Mode: application or bootloader. Asked of the unit once (0x4001, reply command 2), then
    // answered from the cache under code 64.
    std::future<DeviceMode> DevOpMode() override;
    // 0x4003: the command words the unit knows, two 7-bit groups each.
    std::future<std::vector<std::uint16_t>> GetCommandList();
    // 0x4005: the info ids the unit knows.
    std::future<std::vector<std::uint8_t>> GetInfoList();
    // 0x4007: the information text of `id`; every id but 16 (the device name) is asked once
    // and then answered from the cache under code 207.
    std::future<std::string> GetInfo(int id);
    // 0x400D / 0x400E. The write sends the static settings and zeros for the rest.
    std::future<EthernetPortInfo> GetEthernetPortInfo();
    std::future<bool> SetEthernetPortInfo(const EthernetPortInfo& info);
    // Reset (0x4010): payload 1 restarts into the application, 2 into the bootloader; true at
    // once, since the unit may restart before it answers.
    std::future<bool> Reset(bool toApplication);
    // 0x4011: 1 store the settings, 2 load them back, 3 erase and restart into the application.
    std::future<bool> SaveRestore(int code);
    std::future<MidiInfo> GetMIDIInfo();                                                   // 0x4020
    std::future<MidiPortInfo> GetMIDIPortInfo(int port);                                   // 0x4022
    std::future<MIDIPortFilter> GetMIDIPortFilter(int port, int direction);                // 0x4024
    std::future<bool> SetMIDIPortFilter(const MIDIPortFilter& filter);                     // 0x4025
    std::future<MIDIPortRemap> GetMIDIPortRemap(int port, int direction);                  // 0x4026
    std::future<bool> SetMIDIPortRemap(const MIDIPortRemap& remap);                        // 0x4027
    // 0x402A: a type other than 1 to 4 reads as 4 with the type-4 fields empty.
    std::future<MidiPortDetail> GetMIDIPortDetail(int port);
    // 0x402B: the type-3 fields travel only for port type 3.
    std::future<bool> SetMIDIPortDetail(const MidiPortDetail& detail);
    std::future<RTPMIDIConnectionDetail> GetRTPMIDIConnectionDetail(int port);            // 0x402C
    std::future<USBHostMIDIDeviceDetail> GetUSBHostMIDIDeviceDetail(int device);          // 0x402E
    std::future<RTPMIDIConnectionParm> GetRTPMIDIConnectionParm(int port);                // 0x407E
    // 0x407F; malformed address text throws std::invalid_argument before anything is sent.
    std::future<bool> SetRTPMIDIConnectionParm(const RTPMIDIConnectionParm& parm);

    // ---- identity, versions and firmware capability -----------------------------------

    std::future<std::string> GetProductName() override; // info 1
    std::future<std::string> GetDevName() override;      // info 16, asked every time
    // The text the device manager cached at creation, else info 4 (serial) or 3 (model).
    std::future<std::string> GetSerialNumber() override;
    std::future<std::string> DevModelCode() override;
    // Zero records in the bootloader or when an inner request is late; a text that does not
    // read as numbers throws (std::stoi's exceptions) to the caller.
    std::future<DevFirmwareVersion> FirmwareVersion() override;
    std::future<DevHardwareVersion> HardwareVersion() override;
    std::future<bool> FirmwareCapable() override;
    // The type of the port the computer reaches the unit through; 4 when its detail is late.
    std::future<int> DevMIDIPortInfo() override;

private:
    // Firmware and hardware version: mode, then the text of `infoId`, read as `pieces` numbers.
    std::vector<std::uint8_t> versionNumbers(int infoId, int pieces);
public:

    // ---- system commands and presets: one settings store, no preset management ---------

    void RebootApp() override;
    void RebootBL() override;
    void EraseRebootApp() override;
    void SaveGlobalAndPreset(std::uint8_t preset) override;
    void SaveGlobal() override;
    void SavePreset(std::uint8_t preset) override;
    void RestoreGlobalAndPreset(std::uint8_t preset) override;
    void RestoreGlobal() override;
    void RestorePreset(std::uint8_t preset) override;
    std::future<std::string> PresetName(int preset) override;
    std::future<std::string> PresetName() override;

private:
    // Store and load commands: send, wait, drop the answer.
    void saveRestoreAndWait(int code);
public:

    // ---- audio: format, clock, ports, patchbay, channel controls, meters ---------------
    // Group 0x40; a get (0x40, c) is answered with command c + 1. Set payloads open with the
    // version byte 1; levels are signed 1/256 dB in three 7-bit groups (the low 21 bits of the
    // two's complement). Records hold fixed-size lists: entries past a reply's count are zero.

    struct AudioFormatBlock {
        std::uint8_t blockNumber = 0;
        std::uint8_t bitDepth = 0;   // the unit's own code, passed through
        std::uint8_t sampleRate = 0; // likewise
    };
    static constexpr std::size_t formatBlockCount = 10;
    struct AudioGlobalParm {
        std::uint16_t parmId = 0; // 0 when read with GetAudioConfigInfo; never sent
        std::uint8_t settingA = 0;
        std::uint8_t settingB = 0;
        std::uint8_t currentBlock = 0; // position in `blocks`, from 1
        std::array<AudioFormatBlock, formatBlockCount> blocks{};
    };
    using AudioClockEntry = std::array<std::uint8_t, 3>; // kept as read
    static constexpr std::size_t clockEntryCount = 5;
    struct AudioClockParm {
        std::uint8_t clockSource = 0;
        std::array<AudioClockEntry, clockEntryCount> clocks{};
    };
    struct AudioPortParm {
        std::uint16_t portId = 0;
        std::uint8_t portSetting = 0;
        std::uint8_t outputChannelCount = 0;
        std::uint8_t inputChannelCount = 0;
    };
    struct AudioPatchBlock {
        std::uint8_t entryId = 0;
        std::uint8_t inputChannel = 0;
        std::uint16_t inputAudioPort = 0;
    };
    static constexpr std::size_t patchEntryCount = 16;
    struct AudioPatchbayParm {
        std::uint16_t blockId = 0;
        std::uint8_t patchCount = 0; // valid entries of `patchBlocks`
        std::array<AudioPatchBlock, patchEntryCount> patchBlocks{};
    };
    // Bits of `presentFlags`: which fields the unit sent and which a write carries.
    enum AudioControlFlag : std::uint8_t {
        levelsPresent = 0x01, mutePresent = 0x02, phantomPowerPresent = 0x04,
        highImpedancePresent = 0x08, stereoPresent = 0x10,
    };
    struct AudioControlDetailValue {
        std::uint16_t portId = 0;
        std::uint8_t controllerNumber = 0;
        std::uint8_t detailNumber = 0;
        std::uint8_t presentFlags = 0;
        std::int16_t volume = 0; // 1/256 dB
        std::int16_t secondLevel = 0;
        bool mute = false;
        bool phantomPower = false;
        bool highImpedance = false;
        bool stereo = false;
    };
    // Meter kinds of GetAudioPortMeterValue.
    static constexpr int sourceMeters = 1;
    static constexpr int destinationMeters = 2;

    // 0x4032 / 0x4033: the format record of configuration-information models (reply entries
    // of four bytes, the fourth dropped).
    std::future<AudioGlobalParm> GetAudioConfigInfo();
    std::future<bool> SetAudioConfigInfo(const AudioGlobalParm& parm);
    // 0x403A / 0x403B: the clock source of configuration-information models. The set's reply
    // is checked against 0x3B (logged only).
    std::future<int> GetAudioClockInfo();
    std::future<bool> SetAudioClockInfo(int source);
    // 0x403E: raw meters of a port as dB, 20 log10(max(raw, 1) / 8192), in reply order.
    std::future<std::vector<double>> GetAudioPortMeterValue(int portId, int meterKind);
    // 0x4040 / 0x4041: the format record of the four audio models.
    std::future<AudioGlobalParm> GetAudioGlobalParm();
    std::future<bool> SetAudioGlobalParm(const AudioGlobalParm& parm);
    // 0x4042 / 0x4043. The write names the port "USB" and the digit 48 + port, as the unit does.
    std::future<AudioPortParm> GetAudioPortParm(int portId);
    std::future<bool> SetAudioPortParm(const AudioPortParm& parm);
    // 0x404A / 0x404B. A reply whose kind byte is not 6 gives the three selectors only. A write
    // carries only the fields whose presentFlags bit is set.
    std::future<AudioControlDetailValue> GetAudioControlDetailValue(int portId, int controllerNumber, int detailNumber);
    std::future<bool> SetAudioControlDetailValue(const AudioControlDetailValue& value);
    // 0x404C / 0x404D: the clock record of the four audio models; the write sends the source.
    std::future<AudioClockParm> GetAudioClockParm();
    std::future<bool> SetAudioClockParm(const AudioClockParm& parm);
    // 0x404E / 0x404F. A reply of more than 16 entries fails: a cut copy written back would
    // delete entries on the unit. A write sends at most the 16 entries the record holds.
    std::future<AudioPatchbayParm> GetAudioPatchbayParm(int blockId);
    std::future<bool> SetAudioPatchbayParm(const AudioPatchbayParm& parm);

    // The audio operations of the device interface (SysEx1Audio.cpp). Each waits on its inner
    // requests and hands back a ready future; a late answer gives its ERROR line and the default.
    std::future<int> GetAudioBitDepth() override;
    std::future<bool> SetAudioBitDepth(int value) override;
    std::future<int> AudioSampleRate() override;
    std::future<bool> SetAudioSampleRate(int value) override;
    std::future<int> AudioClockSource() override;
    std::future<bool> SetAudioClockSource(int value) override;
    std::future<double> VolumeLevel(int audioPort, int controller, int channel) override;
    std::future<bool> SetVolumeLevel(int audioPort, int controller, int channel, double level) override;
    std::future<bool> MuteStatus(int audioPort, int controller, int channel) override;
    std::future<bool> SetMuteStatus(int audioPort, int controller, int channel, bool on) override;
    std::future<bool> StereoStatus(int audioPort, int controller, int channel) override;
    std::future<bool> SetStereoStatus(int audioPort, int controller, int channel, bool on) override;
    std::future<bool> PhantomPowerStatus(int audioPort, int controller, int channel) override;
    std::future<bool> SetPhantomPowerStatus(int audioPort, int controller, int channel, bool on) override;
    std::future<bool> HighImpedanceStatus(int audioPort, int controller, int channel) override;
    std::future<bool> SetHighImpedanceStatus(int audioPort, int controller, int channel, bool on) override;
    // The request's own future: the reply fulfils it later; a silent unit leaves it unfulfilled.
    std::future<std::vector<double>> GetAudioPortSourceMeters(int audioPort) override;
    std::future<std::vector<double>> GetAudioPortDestinationMeters(int audioPort) override;

private:
    // Audio (SysEx1Audio.cpp): the model code and the format record, awaited; the entry in
    // force (nothing, after an ERROR line, when currentBlock is 0 or past the list).
    std::optional<std::string> audioModelCode();
    std::optional<AudioGlobalParm> audioFormat(bool globalModel);
    static std::optional<AudioFormatBlock> blockInForce(const AudioGlobalParm& format);
    std::future<int> formatValue(std::uint8_t AudioFormatBlock::*field);
    std::future<bool> setFormatValue(bool depthRequested, int value);
    std::future<bool> controlFlag(int audioPort, int controller, int channel, bool AudioControlDetailValue::*field);
    // Reads the channel's record, changes it and writes it whole; false when the record lacks
    // the field (`flag`), since the write would not carry it.
    bool changeControl(const char* operation, int audioPort, int controller, int channel, AudioControlFlag flag,
                       const std::function<void(AudioControlDetailValue&)>& change);
public:

    // ---- mixer: routing, control values and meters (group 0x40, 0x50 to 0x61) -----------
    // A mixer id travels as two 7-bit groups, a mixer input, output and meter kind as one; a
    // selector that does not fit is refused as above. Replies as for audio: command c + 1, a
    // leading byte first; sets answer true on any reply.

    struct MixerPortParm {
        std::uint16_t mixerId = 0;
        std::uint8_t mixerInputCount = 0;
        std::uint8_t mixerOutputCount = 0;
    };
    struct MixerInputParm {
        std::uint16_t mixerId = 0;
        std::uint8_t mixerInput = 0;
        std::uint16_t sourcePort = 0;
        std::uint8_t sourceChannel = 0;
    };
    struct MixerOutputParm {
        std::uint16_t mixerId = 0;
        std::uint8_t mixerOutput = 0;
        ByteVector mixerOutputs; // sources, first entry first; bytes as they travel
        ByteVector outputName;   // character codes as they travel
    };
    // Bits of MixerControlValue::presentFlags: which fields the unit sent and which a write carries.
    enum MixerControlFlag : std::uint8_t {
        mixerLevelPresent = 0x01, mixerMutePresent = 0x02, mixerSoloPresent = 0x04, mixerOption08Present = 0x08,
        mixerStereoPresent = 0x10, mixerOption20Present = 0x20, mixerPanPresent = 0x40,
    };
    // The control value of an input within one output's mix, or of an output (mixerInput unused).
    // Fields whose bit is clear read as 0 / false and are not written.
    struct MixerControlValue {
        std::uint16_t mixerId = 0;
        std::uint8_t mixerOutput = 0;
        std::uint8_t mixerInput = 0;
        std::uint8_t presentFlags = 0;
        std::int16_t level = 0; // 1/256 dB; -32767 is the lowest setting
        bool mute = false;
        bool solo = false;
        bool option08 = false; // kept and written back
        bool stereo = false;
        bool option20 = false; // kept and written back
        std::int16_t pan = 0;
        std::uint8_t panExtra = 0; // travels after pan; kept and written back
    };

    // 0x4050 after an awaited GetAudioGlobalParm whose block in force it sends: true when the
    // unit's mixer configuration is 2. A late format read: its ERROR line and false, unsent.
    std::future<bool> GetMixerConfig();
    std::future<bool> SetMixerConfig(int config);                                          // 0x4051
    std::future<std::vector<MixerPortParm>> GetMixerPortsConfig();                         // 0x4052
    std::future<bool> SetMixerPortsConfig(const std::vector<MixerPortParm>& mixers);       // 0x4053
    std::future<MixerInputParm> GetMixerInputParm(int mixerId, int mixerInput);            // 0x4054
    std::future<bool> SetMixerInputParm(const MixerInputParm& parm);                       // 0x4055
    std::future<MixerOutputParm> GetMixerOutputParm(int mixerId, int mixerOutput);         // 0x4056
    // 0x4057: the sources and always the name "Mix", the unit's own form; outputName is not sent.
    std::future<bool> SetMixerOutputParm(const MixerOutputParm& parm);
    std::future<MixerControlValue> GetMixerInputControlValue(int mixerId, int mixerOutput, int mixerInput); // 0x405C
    std::future<bool> SetMixerInputControlValue(const MixerControlValue& value);                            // 0x405D
    std::future<MixerControlValue> GetMixerOutputControlValue(int mixerId, int mixerOutput);                // 0x405E
    // 0x405F: as the input write without mixerInput, and solo in three groups.
    std::future<bool> SetMixerOutputControlValue(const MixerControlValue& value);
    // 0x4060: the request's own future (the interface operation too); meters in dB as the port meters.
    std::future<std::vector<double>> GetMixerMeterValue(int mixerId, int mixerOutput, int meterKind) override;

    // The mixer operations of the device interface (SysEx1Mixer.cpp): read-modify-write on the
    // control values, each wait the inner wait; the output operations address output 1.
    std::future<double> MixerInputLevel(int mixerId, int mixerOutput, int mixerInput) override;
    std::future<bool> SetMixerInputLevel(int mixerId, int mixerOutput, int mixerInput, double level) override;
    std::future<bool> MixerInputMute(int mixerId, int mixerOutput, int mixerInput) override;
    std::future<bool> SetMixerInputMute(int mixerId, int mixerOutput, int mixerInput, bool on) override;
    std::future<bool> MixerInputStereo(int mixerId, int mixerOutput, int mixerInput) override;
    std::future<bool> SetMixerInputStereo(int mixerId, int mixerOutput, int mixerInput, bool on) override;
    std::future<bool> MixerInputSolo(int mixerId, int mixerOutput, int mixerInput) override;
    std::future<bool> SetMixerInputSolo(int mixerId, int mixerOutput, int mixerInput, bool on) override;
    std::future<int> MixerInputPan(int mixerId, int mixerOutput, int mixerInput) override;
    std::future<bool> SetMixerInputPan(int mixerId, int mixerOutput, int mixerInput, int pan) override;
    std::future<double> MixerOutputLevel(int mixerId) override;
    std::future<bool> SetMixerOutputLevel(int mixerId, double level) override;
    std::future<bool> MixerOutputMuteStatus(int mixerId) override;
    std::future<bool> SetMixerOutputMuteStatus(int mixerId, bool mute) override;
    // Four meter requests sent together, each then awaited for meterWait: A (id, 1, 1),
    // B (id, 2, 1), C (id, 1, 2), D (id, 2, 2); the result is A and B interleaved up to the
    // shorter of them, then the last of C and of D. Any late: an empty list.
    std::future<std::vector<double>> GetMixerMeters(int mixerId) override;
    static constexpr std::chrono::milliseconds meterWait{70};

private:
    // Mixer operations (SysEx1Mixer.cpp): one field of an input's or output 1's control value.
    template <typename T>
    std::future<T> mixerField(bool input, int mixerId, int mixerOutput, int mixerInput, const std::string& late,
                              const std::function<T(const MixerControlValue&)>& field, T fallback);
    // Reads the record, changes it and writes it whole; false when the record lacks the field.
    bool changeMixerControl(const char* operation, bool input, int mixerId, int mixerOutput, int mixerInput,
                            MixerControlFlag flag, const std::function<void(MixerControlValue&)>& change);
public:

    // ---- hardware block, hardware value and scenes (0x4102 to 0x4105, 0x406A to 0x406D) -----

    // The failover set-up as one block. On the wire: 1-group fields but the words (2 groups),
    // recoveryChannels (3) and the ports as a count and a bitmap of 4 ports a byte.
    struct HardwareParm {
        std::uint8_t selector = 0; // read only; a write sends 3
        std::uint16_t opaqueWord1 = 0;
        std::uint16_t opaqueWord2 = 0;
        std::uint8_t opaqueByte1 = 0;
        std::uint8_t failoverFlags = 0; // bit 2 auto-arm, bit 3 switch to scene A, bit 4 auto-route
        std::uint8_t opaqueByte2 = 0;
        std::uint8_t opaqueByte3 = 0;
        std::uint8_t triggerMode = 0;
        std::uint8_t audioTriggerLevel = 0;
        std::uint8_t audioTriggerChannel = 0;
        std::uint16_t audioTimeout = 0;
        std::uint8_t midiTriggerLevel = 0;
        std::uint8_t midiTriggerChannel = 0;
        std::uint16_t midiTimeout = 0;
        std::uint8_t midiRecoveryMode = 0; // 0: the reply ends here
        std::uint8_t recoveryFlags = 0;
        std::uint16_t recoveryChannels = 0; // bit n: channel n + 1
        std::vector<int> recoveryPorts;     // ascending when read; a write encodes 1-48 only
    };
    // The live failover state; one byte on the wire, 2 x alarm + armed.
    struct HardwareValue {
        bool alarm = false;
        bool armed = false;
    };
    std::future<HardwareParm> GetHardwareParm();                   // 0x4102, reply 0x83
    std::future<bool> SetHardwareParm(const HardwareParm& parm);   // 0x4103
    std::future<HardwareValue> GetHardwareValue();                 // 0x4104, reply 0x85
    std::future<bool> SetHardwareValue(bool alarm, bool armed);    // 0x4105
    // 0x406A: the current scene (1 A, 2 B); the request's own future.
    std::future<int> GetScene() override;
    // 0x406C with the scene read first (awaited); a late scene: false, nothing sent.
    std::future<bool> SaveCurrentScene() override;
    // 0x406D for scene 1 or 2, sent only once the scene being left is saved (both awaited).
    std::future<bool> SetScene(int scene) override;

    // ---- failover: triggers, time-outs, recovery, flags, arming (SysEx1Failover.cpp) -------
    // The settings read the hardware block; a write checks its value against the setting's
    // range (ERROR "Input not within range.", false, nothing sent), reads the block, changes
    // that field and writes the block whole. Each wait is the inner wait, but the alarm and
    // armed reads wait alarmWait: a later answer reads as false.

    std::future<int> TriggerMode() override;                         // 1-4
    std::future<bool> SetTriggerMode(int mode) override;
    std::future<int> AudioTriggerLevel() override;                   // 1-3
    std::future<bool> SetAudioTriggerLevel(int value) override;
    std::future<int> AudioTriggerChannel() override;                 // 1-14
    std::future<bool> SetAudioTriggerChannel(int value) override;
    std::future<int> AudioTimeout() override;                        // 1-16363, eighths of a second
    std::future<bool> SetAudioTimeout(int value) override;
    std::future<int> MidiTriggerLevel() override;                    // 1-3
    std::future<bool> SetMidiTriggerLevel(int value) override;
    std::future<int> MidiTriggerChannel() override;                  // 1-16
    std::future<bool> SetMidiTriggerChannel(int value) override;
    std::future<int> MidiTimeout() override;                         // 1-16363
    std::future<bool> SetMidiTimeout(int value) override;
    std::future<bool> GetMidiRecoveryMode() override;
    std::future<bool> SetMidiRecoveryMode(bool on) override;
    std::future<int> GetRecoveryFlags() override;                    // 0-127
    std::future<bool> SetRecoveryFlags(int value) override;
    std::future<int> GetRecoveryChannels() override;                 // 0-65535, bit n: channel n + 1
    std::future<bool> SetRecoveryChannels(int value) override;
    std::future<std::vector<int>> GetRecoveryPorts() override;       // each 1-48; the list replaces the unit's
    std::future<bool> SetRecoveryPorts(std::vector<int> ports) override;
    std::future<bool> GetAutoArm() override;
    std::future<bool> SetAutoArm(bool on) override;
    std::future<bool> GetAutoSwitchScene() override;
    std::future<bool> SetAutoSwitchScene(bool on) override;
    // Sets the auto-route request bit (written even when set; nothing clears it).
    std::future<bool> AutoRoute() override;
    std::future<bool> FailoverAlarm() override;
    std::future<bool> FailoverArmed() override;
    // Reads the value and writes it back with the alarm cleared and the arming as read.
    std::future<bool> ClearFailoverAlarm() override;
    // Writes alarm set and the arming, unread: 3 arms, 2 disarms.
    std::future<bool> SetFailoverArmed(bool on) override;
    static constexpr std::chrono::milliseconds alarmWait{70};

private:
    // Scenes (SysEx1HardwareAndScenes.cpp): the scene in force, awaited, with its INFO line;
    // nothing after the ERROR line when late.
    std::optional<int> sceneInForce();
    // Failover (SysEx1Failover.cpp): the block awaited (nothing after its ERROR line), and read,
    // changed and written whole. A setting is a row of the file's table by number, its values
    // as a list (one number, 0 or 1, or the ports).
    std::optional<HardwareParm> hardwareBlock();
    bool changeHardwareBlock(const std::function<void(HardwareParm&)>& change);
    std::optional<std::vector<int>> hardwareSetting(int row);
    bool setHardwareSetting(int row, const std::vector<int>& values);
    std::future<int> hardwareNumber(int row);
    std::future<bool> setHardwareNumber(int row, int value);
    std::future<bool> failoverFlag(std::uint8_t bit);
    std::future<bool> setFailoverFlag(std::uint8_t bit, bool on);
    std::future<bool> hardwareValueField(bool HardwareValue::*field);
public:

    // ---- what this generation has no form of -----------------------------------------

#define QUORVANE_SYSEX1_NO_FORM_ROW(number, name, Result, params, args, provider) \
    QUORVANE_NO_FORM_OVERRIDE(QUORVANE_SYSEX1_NO_FORM_, name, Result, params, args)
    QUORVANE_DEVICE_OPERATIONS(QUORVANE_SYSEX1_NO_FORM_ROW)
#undef QUORVANE_SYSEX1_NO_FORM_ROW

    // ---- names, routes and MIDI ports (SysEx1Ports.cpp) ----------------------------------
    // Page text with a byte above 0x7F answers false with an ERROR line and sends nothing.

    // 0x4008: info id 16, then the name's bytes; true on any reply.
    std::future<bool> SetDevName(std::string name) override;
    // 0x4023: version 1, port (2), six zero bytes, 3, then the name's bytes.
    std::future<bool> SetPortName(int port, std::string name) override;
    // 0x4028: the destinations set in the reply's bitmap (four a byte), ascending.
    std::future<std::vector<int>> GetPortRoute(int port) override;
    // 0x4029: version 1, port (2), the bitmap sized by the port count. A count of 0 (the unit
    // did not say) or a destination the bitmap cannot hold answers false, nothing sent.
    std::future<bool> SetPortRoute(int port, std::vector<int> destinations) override;
    // GetMIDIInfo's port count; 0 with an ERROR line when it is late.
    std::future<int> PortCount() override;
    // One name per port: both directions read and rename it.
    std::future<std::string> GetPortNameIn(int port) override;
    std::future<std::string> GetPortNameOut(int port) override;
    std::future<bool> SetPortNameIn(int port, std::string name) override;
    std::future<bool> SetPortNameOut(int port, std::string name) override;
    std::future<int> GetPortType(int port) override;
    // 1 for a DIN port or a connected port of the other types; else 0 with an ERROR line.
    std::future<int> GetPortConnectFlags(int port) override;
    // Every port has both directions: true without asking.
    std::future<bool> GetPortHasInput(int port) override;
    std::future<bool> GetPortHasOutput(int port) override;

private:
    // The workers of PortCount and SetPortRoute; the port count's wait is told to ClearAll's tally
    // when there is one.
    int portCountWithin(WaitTally* tally);
    // `sent` tells whether the route went out (its reply is then worth a wait).
    std::future<bool> routeWrite(int port, const std::vector<int>& destinations, WaitTally* tally, bool* sent);
public:

    // ---- filters, remaps and clearing (SysEx1Filters.cpp) --------------------------------
    // Reads of one channel or of the system part of a port's record; writes read the record,
    // change those bits and write the whole record back. A channel outside 1-16 is refused
    // like a port that does not fit: ERROR line, nothing sent, std::out_of_range.

    std::future<std::vector<ChannelFilters>> FilterChannelIn(int port, int channel) override;
    std::future<std::vector<ChannelFilters>> FilterChannelOut(int port, int channel) override;
    std::future<bool> SetFilterChannelIn(int port, int channel, std::vector<ChannelFilters> filters) override;
    std::future<bool> SetFilterChannelOut(int port, int channel, std::vector<ChannelFilters> filters) override;
    std::future<std::vector<SystemFilters>> FilterSystemIn(int port) override;
    std::future<std::vector<SystemFilters>> FilterSystemOut(int port) override;
    std::future<bool> SetFilterSystemIn(int port, std::vector<SystemFilters> filters) override;
    std::future<bool> SetFilterSystemOut(int port, std::vector<SystemFilters> filters) override;
    // (the kinds moved, the destination channel 1-16); a destination outside 1-16 is refused.
    std::future<ChannelRemapSysEx1> GetRemapChannelInSysEx1(int port, int channel) override;
    std::future<ChannelRemapSysEx1> GetRemapChannelOutSysEx1(int port, int channel) override;
    std::future<bool> SetRemapChannelInSysEx1(int port, int channel, ChannelRemapSysEx1 remap) override;
    std::future<bool> SetRemapChannelOutSysEx1(int port, int channel, ChannelRemapSysEx1 remap) override;
    // The second generation's remap forms throw std::runtime_error.
    std::future<ChannelRemap> RemapChannelIn(int port, int channel) override;
    std::future<ChannelRemap> RemapChannelOut(int port, int channel) override;
    std::future<bool> SetRemapChannelIn(int port, int channel, ChannelRemap remap) override;
    std::future<bool> SetRemapChannelOut(int port, int channel, ChannelRemap remap) override;
    // Empties every port's route, filters and remaps, port by port. Stops, with an ERROR line,
    // after three inner waits in a row ran out, so a unit that has gone holds the caller for
    // about 1.5 s more instead of a minute a port.
    void ClearAll() override;

private:
    // The workers of the filter and remap operations, with the direction (1 in, 2 out) as a
    // parameter; the writes tell each wait to ClearAll's tally when there is one.
    std::future<std::vector<ChannelFilters>> channelFilter(int port, int channel, int direction);
    std::future<bool> setChannelFilter(int port, int channel, int direction, const std::vector<ChannelFilters>& kinds,
                                       WaitTally* tally);
    std::future<std::vector<SystemFilters>> systemFilter(int port, int direction);
    std::future<bool> setSystemFilter(int port, int direction, const std::vector<SystemFilters>& kinds,
                                      WaitTally* tally);
    std::future<ChannelRemapSysEx1> channelRemap(int port, int channel, int direction);
    std::future<bool> setChannelRemap(int port, int channel, int direction, const ChannelRemapSysEx1& remap,
                                      WaitTally* tally);
public:

    // ---- headphone status and the base, headphone and output set-ups (SysEx1Headphones.cpp) ----
    // For units whose USB ports run 14 in / 2 out. The status: 0 nothing recognised or a read
    // late, 1 not in that base, 2 block 3's entries 10 and 11 fed from the scene's channels 11
    // and 12, 3 mixer 3's outputs 1 and 2 fed from its sources 11 and 12 (low rates only). A
    // set-up checks everything that can refuse before its first write (a block 3 of fewer than
    // twelve entries is refused: ERROR line, false), stores the scene and the settings only when
    // every write before the store was acknowledged, and undoes nothing: writes acknowledged
    // before a failure stay, and running the set-up again completes it.

    std::future<int> GetHeadphoneSetupStatus() override;
    // Both USB ports 14 in / 2 out, at a low rate mixer 3 at 10 in / 2 out and mixer
    // configuration 2, then SetupOutputs; stores after an answered SetupOutputs.
    std::future<bool> SetupBase() override;
    // Low rates only: mixer 3's inputs 1-10 fed from the scene's channels, outputs 1 and 2 from
    // sources 11 and 12, block 3's entries 1-10 from the scene and 11-12 cleared. An input not
    // acknowledged in time is logged, the rest still go, and the answer is false.
    std::future<bool> SetupHeadphones() override;
    // Block 3's entries 1-12 from the scene; at a low rate mixer 3's outputs 1 and 2 emptied.
    std::future<bool> SetupOutputs() override;

private:
    // Headphone set-ups (SysEx1Headphones.cpp): block 3, the rate code and the scene, read
    // together (nothing after "Timeout while waiting for Get1"); mixer 3's outputs 1 and 2 read
    // and written with these source lists, and the scene and settings stored when `store` is
    // true and both were acknowledged with true.
    struct SetupReads {
        AudioPatchbayParm block3;
        int rateCode = 0;
        int scene = 0;
    };
    std::optional<SetupReads> setupReads();
    bool writeHeadphoneOutputs(const ByteVector& first, const ByteVector& second, bool store);
public:

    // ---- audio modes and the audio set-ups (SysEx1AudioModes.cpp) ----------------------
    // Tonra2 serves the two-port model "qvsound-02", Tonra4 the other audio models. A rate code
    // above 6 is a high rate. Each reads in groups sent together, waits each record the inner
    // wait and ends at the first late one with its exit line; nothing is undone.

    // 1 record, 2 play1, 3 play2, 4 stream (low rates); 0 none recognised or a late read; -1 the
    // unit is not in the base layout (with a dump of its counts), or layout B without stream.
    std::future<int> Tonra2Mode() override;
    std::future<int> Tonra4Mode() override;
    // The base layout of the range in force: both USB ports' counts, the three mixers' counts and
    // the mixer configuration, four writes in flight together; true when all four answered true.
    std::future<bool> SetupTonra2Base() override;
    std::future<bool> SetupTonra4Base() override;
    // Mode 1-4 (else "Input not within range.", false, nothing sent): the routing of patchbay
    // blocks 1 and 2, mixer 3's outputs and the mixers' inputs, in write groups; true when every
    // write was acknowledged in time. A block too small for the routing refuses before any write.
    std::future<bool> SetupTonra2Mode(int mode) override;
    std::future<bool> SetupTonra4Mode(int mode) override;
    // The working state of one of these procedures (the records it read); used only there.
    class AudioModeRun;

private:
    // The audio-mode procedures with the model as a parameter (true: the two-port model).
    std::future<int> modeOf(bool twoPort);
    std::future<bool> setupBase(bool twoPort);
    std::future<bool> setupMode(bool twoPort, int mode);
public:

    // ---- Ethernet and RTP-MIDI sessions (SysEx1Network.cpp) ------------------------------
    // The Ethernet port argument is not used: the unit answers for its one port and a write
    // goes back to the port it reported. Writes read the record, change it and write it whole.

    // The current address, mask and gateway; three "0.0.0.0" when the record is late.
    std::future<std::vector<std::string>> EthCurrentIp(int ethernetPort) override;
    std::future<bool> EthDynamicAddressing(int ethernetPort) override;
    // Fewer than three texts: false with an ERROR line, nothing asked. Text that is not four
    // fields of 0-255 fails the future (std::invalid_argument) after the read, nothing written.
    std::future<bool> SetEthStaticIP(int ethernetPort, std::vector<std::string> addresses) override;
    std::future<bool> SetEthDynamicAddressing(int ethernetPort, bool dynamic) override;
    // One session per RTP port (type 4), by the port's number. R: the peer an initiator opens
    // a connection to (read and written); X: the connection that stands (read only).
    std::future<int> EthSesnFlags(int session) override;
    std::future<bool> SetEthSesnFlags(int session, bool enabled, bool initiator, bool byName) override;
    std::future<std::string> EthIPAddressR(int session) override;
    std::future<bool> SetEthIPAddressR(int session, std::string address) override;
    std::future<int> EthPortNumberR(int session) override;
    // A number outside 0-65535 answers false with an ERROR line, nothing sent.
    std::future<bool> SetEthPortNumberR(int session, int portNumber) override;
    std::future<std::string> EthSesnNameR(int session) override;
    // A byte above 0x7F or more than 127 bytes answers false with an ERROR line, nothing sent.
    std::future<bool> SetEthSesnNameR(int session, std::string name) override;
    std::future<std::string> EthIPAddressX(int session) override;
    std::future<int> EthPortNumberX(int session) override;
    std::future<std::string> EthSesnNameX(int session) override;
    // The port's own RTP port number: the first answer is kept for the object's life (0 for a
    // port of another type) under the cache code below, parameter 41, index = the port.
    std::future<int> EthPortNumber(int session) override;
    // The session name of a network port is the port's name.
    std::future<std::string> GetEthSesnName(int session) override;
    std::future<std::string> GetEthSesnNameN(int session) override;
    std::future<bool> SetEthSesnName(int session, std::string name) override;
    static constexpr std::int32_t ethernetPortNumberCode = ValueCache::sysEx1EthernetPortCode;
    static constexpr std::int32_t ethernetPortNumberParameter = 41;

private:
    // Read the record, change it, write it whole; false after the ERROR line of whichever wait
    // ran out.
    bool changeEthernet(const std::function<void(EthernetPortInfo&)>& change);
    bool changeRtpParm(const std::string& operation, int port, const std::function<void(RTPMIDIConnectionParm&)>& change);
public:

    // ---- USB host ports, attached devices, reservations, USB device jacks (SysEx1UsbHost.cpp)
    // A USB host port (type 3) reports one device; the USBReserve readers report it only while
    // the port is reserved. Attached devices are numbered from 1; the jack argument is not used.

    std::future<int> USBHostVendorID(int port) override;
    std::future<int> USBHostProductID(int port) override;
    std::future<std::string> USBHostVendorName(int port) override;
    std::future<std::string> USBHostProductName(int port) override;
    std::future<int> USBHostPortNumber(int port) override;
    std::future<bool> USBHostReserve(int port) override;
    std::future<std::string> USBReserveVendorName(int port) override;
    std::future<std::string> USBReserveProductName(int port) override;
    std::future<int> USBReservePortNumber(int port) override;
    // The unit has no serial numbers to give: empty at once, nothing sent.
    std::future<std::string> GetUSBHostSerialNumber(int port) override;
    std::future<std::string> GetUSBReserveSerialNumber(int port) override;
    std::future<std::string> GetUSBHMIDISerialNum(int jack, int deviceIndex) override;
    // The number of devices on the host jack, and what each one is.
    std::future<int> GetUSBHMIDIPortCount(int jack) override;
    std::future<std::string> GetUSBHMIDIVName(int jack, int deviceIndex) override;
    std::future<std::string> GetUSBHMIDIPName(int jack, int deviceIndex) override;
    std::future<int> GetUSBHMIDIPortCountIn(int jack, int deviceIndex) override;
    std::future<int> GetUSBHMIDIPortCountOut(int jack, int deviceIndex) override;
    std::future<int> USBHMIDIInfo40(int jack, int deviceIndex) override; // vendor id
    std::future<int> USBHMIDIInfo41(int jack, int deviceIndex) override; // product id
    // Ties a USB host port to one port of one attached device (each 0-127, else false with an
    // ERROR line, nothing sent), or unties it. A port of another type is written as its port
    // and type alone. The last argument is not used.
    std::future<bool> SetUSBReservation(int port, int device, int devicePort, bool withSerial) override;
    std::future<bool> ClearUSBReservation(int port) override;
    // The USB device jack that carries a port: the first jack byte of its port information.
    std::future<int> USBDJackNumber(int port) override;

private:
    // Reads the port's detail, changes it, writes it whole; false after the ERROR line of
    // whichever wait ran out.
    bool changePortDetail(const std::string& operation, int port, const std::function<void(MidiPortDetail&)>& change);

protected:

private:
    DeviceWait deviceWait;
};

} // namespace Quorvane
