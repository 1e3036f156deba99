#pragma once

// A second-generation unit: every operation becomes a parameter read, a parameter write or a
// command in a SysEx2 message, built by the request builders (SysEx2Requests.h), sent through
// the device's send path with a reply callback that fulfils the operation's promise. The
// request layer's reads and writes are free functions on the device (SysEx2Reads.h,
// SysEx2Writes.h); each family of operations has one file of bodies and, where it keeps state,
// one struct member here.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/DeviceWait.h"
#include "foundation/Log.h"
#include "foundation/MidiMessageSender.h"
#include "foundation/MidiPorts.h"
#include "foundation/SysEx2Message.h"
#include "manager/Device.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Meters.h"
#include "sysex2/SysEx2Unsupported.h"

namespace Quorvane {

class DeviceManager;

class SysEx2Device : public Device {
public:
    SysEx2Device(std::shared_ptr<MidiInputPort> input, std::shared_ptr<MidiOutputPort> output,
                 const std::string& name, std::int32_t sessionId, std::int32_t firstTransactionId);
    SysEx2Device(std::shared_ptr<MidiMessageSender> sender, const std::string& name, std::int32_t sessionId,
                 std::int32_t firstTransactionId);
    ~SysEx2Device() override;

    // The clock of every inner wait of the composite operations; empty: the steady clock. May be
    // set while other threads use the device.
    void setWaitClock(DeviceWait::Clock clock) {
        std::lock_guard lock(deviceWaitMutex);
        deviceWait = DeviceWait(std::move(clock));
    }
    DeviceWait compositeWaitClock() const {
        std::lock_guard lock(deviceWaitMutex);
        return deviceWait;
    }

    // ---- system commands ----------------------------------------------------------------------
    // Fire-and-forget. The reboot family logs the unit's answer; the save and
    // restore answers are dropped.
    void RebootApp() override;
    void RebootBL() override;
    void EraseRebootApp() override;
    void EraseRebootBL() override;
    void Shutdown() override;
    void SaveGlobalAndPreset(std::uint8_t preset) override;
    void SaveGlobal() override;
    void SavePreset(std::uint8_t preset) override;
    void RestoreGlobalAndPreset(std::uint8_t preset) override;
    void RestoreGlobal() override;
    void RestorePreset(std::uint8_t preset) override;

    // ---- identity and device information ------------------------------------------------------
    // DeviceInfo reads. Cached reads ask the unit once per
    // device object; an answer of the wrong type gives the default (0, empty, application mode),
    // logged at ERROR. A read the unit never answers never becomes ready: callers bound their wait.
    std::future<std::string> GetSerialNumber() override;
    std::future<std::string> GetProductName() override;
    std::future<std::string> DevInfoString2() override;
    std::future<std::string> DevModelCode() override;
    // Always answered from the cache once known. A wrong answer type gives zeros (firmware) or
    // ends the future broken (hardware).
    std::future<DevFirmwareVersion> FirmwareVersion() override;
    std::future<DevHardwareVersion> HardwareVersion() override;
    std::future<int> DevInfoInt7() override;
    std::future<int> DevInfoInt8() override;
    std::future<int> DevInfoInt9() override;
    std::future<int> DevInfoInt10() override;
    std::future<int> DevInfoInt11() override;
    std::future<int> DevInfoInt12() override;
    std::future<int> DevInfoInt13() override;
    std::future<int> DevInfoInt14() override;
    std::future<int> DevInfoInt15() override;
    std::future<int> DevInfoInt16() override;
    std::future<int> DevInfoInt17() override;
    std::future<DeviceMode> DevOpMode() override;
    std::future<int> DevMIDIPortInfo() override;
    // Waits up to compositeWait on the caller's thread for the model code, then reads DeviceInfo
    // 19. A model code that does not come in time answers false, which is not cached.
    std::future<bool> FirmwareCapable() override;
    std::future<int> GetPresetMax() override;
    std::future<int> GetPresetNameMax() override;
    std::future<int> DevInfoInt22() override;
    std::future<int> DevInfoInt23() override;
    std::future<int> DevInfoInt24() override;
    std::future<std::string> GetDevName() override;
    std::future<bool> SetDevName(std::string name) override;
    std::future<std::int32_t> DevUserData() override;
    // Followed by SaveGlobal whatever the unit answered.
    std::future<bool> SetDevUserData(std::int32_t userData) override;
    // The longest port name; read from whatever answer comes (0 without the value).
    std::future<int> MIDIPortNameMax() override;
    // The notification classes (data types) the unit can push; empty for any other answer.
    std::future<std::vector<std::uint8_t>> NotificationClassSupport();

    // ---- presets ------------------------------------------------------------------------------
    // While program notifications are subscribed, a known current preset answers at
    // once. A wrong answer type ends these futures broken, logged at ERROR; a preset outside
    // 0..127 cannot be named in a request and ends the future with an error at once.
    std::future<int> PresetNumber() override;
    std::future<std::string> PresetName(int preset) override;
    std::future<std::string> PresetName() override;

    // ---- hardware names -----------------------------------------------------------------------
    // Names of hardware jacks of type 1 and 2; a wrong answer type ends the future broken.
    std::future<std::string> HardwareInfoName1(int jack) override;
    std::future<std::string> HardwareInfoName2(int jack) override;

    // ---- notifications ------------------------------------------------------------------------
    // A subscription takes an id from the process-wide range that no live
    // subscription of this device holds, registers the classes under it and returns it; the
    // handler sees the unit's NotParmVal messages under that id and nothing else. Returns 0,
    // logged and with nothing sent, when every id of the range is held by this device.
    using NotificationHandler = std::function<void(std::shared_ptr<SysEx2Message>)>;
    std::uint32_t RegisterNotifications(std::vector<std::uint8_t> classes, NotificationHandler handler);
    // The same, with a handler that sees every message under the id as received, unparsed.
    std::uint32_t registerReceivedNotifications(std::vector<std::uint8_t> classes, ReplyCallback handler);
    // Unregisters the classes with the unit and forgets the handler.
    void UnregisterNotifications(std::vector<std::uint8_t> classes, std::uint32_t transactionId);
    // Counted: the first `on` subscribes, the `off` that ends the last one unsubscribes and
    // forgets the values the notifications kept.
    void SetFailoverNotifications(bool on) override;
    void SetProgramNotifications(bool on) override;
    // What the notifications keep: -1 until a notification (or, for the preset, a read while
    // subscribed) told it. Forgotten when the last subscription of the class ends.
    struct NotifiedValues {
        std::int32_t presetNumber;
        std::int32_t failoverArmed;
        std::int32_t failoverAlarm;
    };
    NotifiedValues notifiedValues() const;

    // ---- audio: global settings, channel controls and snapshots ------------------------------
    // One request each unless said otherwise; reads answer their default for an answer of
    // another type, writes the set check. Ports and channels outside 0..127 are refused (the
    // future holds std::out_of_range, nothing sent); a rate code, clock source, mute or level
    // that cannot travel answers false, logged, nothing sent.
    // The rate is the unit's code plus 4 (5 without a RetParmVal); writes of the rate and the
    // clock source are followed by SaveGlobal whatever the unit answered.
    std::future<int> AudioSampleRate() override;
    std::future<bool> SetAudioSampleRate(int value) override;
    std::future<int> AudioClockSource() override;
    std::future<bool> SetAudioClockSource(int value) override;
    // 1 or 0; -1 when the unit did not say.
    std::future<int> AudioGlobalMute() override;
    std::future<bool> SetAudioGlobalMute(int mute) override;
    // Side (controller) 0 addresses the input record, any other side the output record.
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
    // An input channel's record as a snapshot; all zero for an answer of another type.
    std::future<QuorvaneDevice::AudioChannelDataEntry> AudioChannelData(int audioPort, int channel) override;
    // One request for the listed input channels; the answer's records keyed by the channel named
    // before each (-1 before any). An empty list answers an empty map without sending.
    std::future<QuorvaneDevice::AudioChannelDataMap> AudioMultiChannelData(int audioPort,
                                                                           std::vector<int> channels) override;
    // Channels 1 to count in requests of seven, all sent before the first wait, each waited for
    // at most audioCompositeWait on the caller's thread. Ready when it returns; five empty lists
    // unless every channel 1..count came back. A count outside 1..127 sends nothing.
    std::future<QuorvaneDevice::AudioChannelsDataEntry> GetAudioChannelsData(int audioPort, int count) override;
    // The audio port of the mixer and meters: 5 for the model "lumbrx-2D", else 4 (also when the
    // model code does not come within audioCompositeWait). Blocks the caller meanwhile; never
    // call it on the thread that delivers replies.
    int AudioPortForModel();
    // ---- MIDI ports, routes, feature flags, filters and remaps ----------------------------------
    // Parameter reads and writes of MIDIPortInfo (SysEx2Ports.cpp). A port or channel outside
    // 0..127 is refused: ERROR line, nothing sent, the future holds std::out_of_range. A value
    // that cannot travel in 7-bit bytes makes a write answer false at once, logged, nothing sent.
    // Reads of routes, feature flags, filters and remaps decode whatever answer comes: a missing
    // or short value gives an empty list or map. Writes answer true for an Ack with error code 0.
    std::future<int> PortCount() override;
    // Type and direction bits are cached; names and connect flags are read on every call.
    std::future<int> GetPortType(int port) override;
    std::future<int> PortIOFlags(int port) override;
    std::future<int> GetPortConnectFlags(int port) override;
    std::future<std::string> GetPortNameIn(int port) override;
    std::future<std::string> GetPortNameOut(int port) override;
    std::future<std::string> PortNameExtra(int port) override;
    // Composite: a type other than 1 has both sides; type 1 asks the direction bits. An inner
    // result that is late gives false.
    std::future<bool> GetPortHasInput(int port) override;
    std::future<bool> GetPortHasOutput(int port) override;
    std::future<std::vector<int>> GetPortRoute(int port) override;
    // Asks PortCount each time (a late count, or one above 127: false, nothing sent), then
    // writes the bitmap of that size.
    std::future<bool> SetPortRoute(int port, std::vector<int> destinations) override;
    std::future<std::vector<PortFeatures>> PortFeatureFlagsIn(int port) override;
    std::future<std::vector<PortFeatures>> PortFeatureFlagsOut(int port) override;
    std::future<bool> SetPortFeatureFlagsIn(int port, std::vector<PortFeatures> features) override;
    std::future<bool> SetPortFeatureFlagsOut(int port, std::vector<PortFeatures> features) override;
    std::future<std::vector<SystemFilters>> FilterSystemIn(int port) override;
    std::future<std::vector<SystemFilters>> FilterSystemOut(int port) override;
    std::future<std::vector<ChannelFilters>> FilterChannelIn(int port, int channel) override;
    std::future<std::vector<ChannelFilters>> FilterChannelOut(int port, int channel) override;
    std::future<ChannelRemap> RemapChannelIn(int port, int channel) override;
    std::future<ChannelRemap> RemapChannelOut(int port, int channel) override;
    // Filter and remap writes first replace that side's feature flags with exactly {0, 1, 2}
    // and wait for it; late or false: false, and the setting is not written.
    std::future<bool> SetFilterSystemIn(int port, std::vector<SystemFilters> filters) override;
    std::future<bool> SetFilterSystemOut(int port, std::vector<SystemFilters> filters) override;
    std::future<bool> SetFilterChannelIn(int port, int channel, std::vector<ChannelFilters> filters) override;
    std::future<bool> SetFilterChannelOut(int port, int channel, std::vector<ChannelFilters> filters) override;
    std::future<bool> SetRemapChannelIn(int port, int channel, ChannelRemap remap) override;
    std::future<bool> SetRemapChannelOut(int port, int channel, ChannelRemap remap) override;
    // Name writes, each followed by SaveGlobal. SetPortName writes both names and, on a port of
    // type 2, parameters 30 and 31 too; its future is ready when it returns.
    std::future<bool> SetPortNameIn(int port, std::string name) override;
    std::future<bool> SetPortNameOut(int port, std::string name) override;
    std::future<bool> SetPortNameExtra(int port, std::string name) override;
    std::future<bool> SetPortName(int port, std::string name) override;
    // The first-generation remap forms: throw std::runtime_error, nothing sent.
    std::future<ChannelRemapSysEx1> GetRemapChannelInSysEx1(int port, int channel) override;
    std::future<ChannelRemapSysEx1> GetRemapChannelOutSysEx1(int port, int channel) override;
    std::future<bool> SetRemapChannelInSysEx1(int port, int channel, ChannelRemapSysEx1 remap) override;
    std::future<bool> SetRemapChannelOutSysEx1(int port, int channel, ChannelRemapSysEx1 remap) override;
    // Clears every port's route, filters and remaps (remaps to identity), waiting up to
    // compositeWait for each write. Stops, with an ERROR line, after three inner waits in a row
    // that ran out; a unit that answers, even with refusals, is walked to the end.
    void ClearAll() override;
    // The route byte count of MIDI gobs, (N − 1) div 8 + 1 for N ports: asks PortCount on first
    // use (8 when the count is late, below 1 or above 127) and keeps the answer, 8 included.
    int routeBitmapBytes();

    // ---- control inputs, control events, scenes, panel buttons, MIDI gobs, keyboard groups ------
    // SysEx2Controls.cpp. A control, button, gob, group or USB port outside 0..127 is refused:
    // ERROR line, nothing sent, the future holds std::out_of_range. A value that cannot travel
    // (an event field, scene, colour, gob slot or size outside its range, a scene-change mode
    // outside 0..3) answers false at once, logged, nothing sent. Writes answer true for an Ack
    // with error code 0.
    // Flags: the word of HardwareInfo 66 (1 enable, 2 input, 4 invert, 8 momentary), waited for
    // up to compositeWait on the caller's thread; late: false. Flag writes read, change one bit
    // and write, one at a time per device; a late read writes nothing.
    std::future<bool> GetControlEnable(int control) override;
    std::future<bool> GetControlInput(int control) override;
    std::future<bool> GetControlInvert(int control) override;
    std::future<bool> GetControlMomentary(int control) override;
    std::future<bool> GetControlState(int control) override;
    std::future<bool> SetControlEnable(int control, bool on) override;
    std::future<bool> SetControlInput(int control, bool on) override;
    std::future<bool> SetControlInvert(int control, bool on) override;
    std::future<bool> SetControlMomentary(int control, bool on) override;
    std::future<bool> SetControlConfigFlags(int control, int mask, bool on);
    // Scene A's records and scene B's active one, folded into one event (the model code waited
    // for up to compositeWait; late counts as a unit with the full entry set).
    std::future<QuorvaneDevice::SystemEventBlock> ControlEvent(int control) override;
    // Both scenes' writes, each waited for up to compositeWait; ready when it returns. Without
    // the model code within compositeWait: false, nothing sent.
    std::future<bool> SetControlEvent(int control, QuorvaneDevice::SystemEventBlock event) override;
    std::future<bool> SetControlEventHelper(int control, int scene, QuorvaneDevice::SystemEventBlock event);
    // DeviceFeature 4; an answer of another type ends the future broken.
    std::future<int> GetScene() override;
    std::future<bool> SetScene(int scene) override;
    // Any answer but a RetParmVal gives the default record (enabled, colours 1 and 0).
    std::future<QuorvaneDevice::PanelButtonConfig> PanelButtonConfiguration(int button) override;
    std::future<bool> SetPanelButtonConfiguration(int button, const QuorvaneDevice::PanelButtonConfig& config) override;
    // The size first (up to compositeWait; late or 0: the default block, contents not read).
    std::future<QuorvaneDevice::MidiGobBlock> MidiGob(int gob) override;
    // The size, waited for up to compositeWait, then the 120 contents bytes; each write is
    // followed by SaveGlobal. A late or refused size sends no contents.
    std::future<bool> SetMidiGob(int gob, QuorvaneDevice::MidiGobBlock block) override;
    std::future<int> MidiGobSize(int gob);
    std::future<bool> SetMidiGobSize(int gob, int size);
    std::future<bool> SetupKeyboardGroups(int group) override;
    // Followed by SaveGlobal.
    std::future<bool> SetUSBHID(int port, bool on) override;

    // ---- what this generation has no form of (SysEx2Unsupported.h) ----------------------------
#define QUORVANE_SYSEX2_NO_FORM_ROW(number, name, Result, params, args, provider) \
    QUORVANE_NO_FORM_OVERRIDE(QUORVANE_SYSEX2_NO_FORM_, name, Result, params, args)
    QUORVANE_DEVICE_OPERATIONS(QUORVANE_SYSEX2_NO_FORM_ROW)
#undef QUORVANE_SYSEX2_NO_FORM_ROW

    // ---- Ethernet jack and RTP-MIDI session settings --------------------------------------------
    // The jack (SysEx2Ethernet.cpp): HardwareInfo parameters 48 to 53 of Ethernet port `port`;
    // the sessions: MIDIPortInfo parameters 48 to 57 of a network MIDI port. A port outside
    // 0..127 is refused (the future holds std::out_of_range, nothing sent). Every read asks the
    // unit but EthPortNumber, which is cached. Every write is followed by SaveGlobal once the unit
    // has answered, whatever it answered. Address text that is not four fields of 0..255 throws
    // (Ipv4Address.h) before anything is sent.
    // A wrong answer type to EthCurrentIp, EthDynamicAddressing or EthDevName is logged at ERROR
    // and ends the future broken; EthStaticIP's holds "error boo". Address values shorter than
    // 15 bytes give an empty vector.
    std::future<std::vector<std::string>> EthCurrentIp(int port) override;
    std::future<bool> EthDynamicAddressing(int port) override;
    std::future<bool> EthConnected(int port);
    std::future<std::string> EthMacAddress(int port);
    std::future<std::string> EthDevName(int port);
    std::future<std::vector<std::string>> EthStaticIP(int port);
    // The first three strings; fewer than three: false, logged, nothing sent.
    std::future<bool> SetEthStaticIP(int port, std::vector<std::string> addresses) override;
    // True for an Ack with error code 0 or a RetParmVal; anything else is false, logged at ERROR.
    std::future<bool> SetEthDynamicAddressing(int port, bool dynamic) override;
    std::future<int> EthSesnFlags(int port) override;
    std::future<int> EthPortNumber(int port) override;
    std::future<std::string> GetEthSesnName(int port) override;
    std::future<std::string> GetEthSesnNameN(int port) override;
    // Peer addresses as IPv4 text; a value shorter than five bytes gives "".
    std::future<std::string> EthIPAddressX(int port) override;
    std::future<int> EthPortNumberX(int port) override;
    std::future<std::string> EthSesnNameX(int port) override;
    std::future<std::string> EthIPAddressR(int port) override;
    std::future<int> EthPortNumberR(int port) override;
    std::future<std::string> EthSesnNameR(int port) override;
    // Flags: enabled (bit 0), initiator (bit 1), finds its peer by name (bit 2).
    std::future<bool> SetEthSesnFlags(int port, bool enabled, bool initiator, bool byName) override;
    std::future<bool> SetEthSesnName(int port, std::string name) override;
    std::future<bool> SetEthIPAddressR(int port, std::string address) override;
    // A number outside 0..65535 is no UDP port: false, logged, nothing sent.
    std::future<bool> SetEthPortNumberR(int port, int portNumber) override;
    std::future<bool> SetEthSesnNameR(int port, std::string name) override;
    // ---- MIDI processors: AMP operations, lookup tables, algorithms and CC processors ---------
    // SysEx2Processors.cpp. Operation and table records are MIDIFeature parameters under
    // {7: index}; algorithms and CC processors MIDIPortInfo parameters of a port. An index,
    // port or processor outside 0..127 is refused: ERROR line, nothing sent, the future holds
    // std::out_of_range. A field that cannot travel (see SysEx2ProcessorRecords.h) makes a write
    // answer false at once, logged, nothing sent. Reads decode whatever answer comes: without
    // the value, the all-zero record, an empty table or 0. Writes answer true for an Ack with
    // error code 0.
    std::future<CCProcessorConfig> CCProcessorIn(int port, int processor) override;
    std::future<CCProcessorConfig> CCProcessorOut(int port, int processor) override;
    // First replace that side's feature flags with exactly {0, 1, 2, 3} and wait up to
    // compositeWait; late or false: false, and the record is not written.
    std::future<bool> SetCCProcessorIn(int port, int processor, CCProcessorConfig config) override;
    std::future<bool> SetCCProcessorOut(int port, int processor, CCProcessorConfig config) override;
    std::future<int> CCProcessorMax() override;
    std::future<AMPOpConnection> AMPOpConnectionGet(int op) override;
    std::future<bool> AMPOpConnectionSet(int op, AMPOpConnection connection) override;
    std::future<AMPOpMatchHeader> AMPOpMatchHeaderGet(int op) override;
    std::future<bool> AMPOpMatchHeaderSet(int op, AMPOpMatchHeader header) override;
    // Stage 3 is the second stage (parameter 6 match, 10 modify); any other stage the first.
    std::future<AMPOp2x8> AMPOpMatch2x8Get(int op, int index) override;
    std::future<bool> AMPOpMatch2x8Set(int op, int index, AMPOp2x8 values) override;
    std::future<AMPOpModifyHeader> AMPOpModifyHeaderGet(int op) override;
    std::future<bool> AMPOpModifyHeaderSet(int op, AMPOpModifyHeader header) override;
    std::future<AMPOp2x8> AMPOpModify2x8Get(int op, int index) override;
    std::future<bool> AMPOpModify2x8Set(int op, int index, AMPOp2x8 values) override;
    // Half 1 is the second half (parameter 14), any other the first (13).
    std::future<std::vector<int>> AMPLookupTableGet(int table, int part) override;
    std::future<bool> AMPLookupTableSet(int table, int part, std::vector<int> values) override;
    std::future<int> GetAMPAlgorithmIn(int port) override;
    std::future<int> GetAMPAlgorithmOut(int port) override;
    // First replace that side's feature flags with all five {0 .. 4} and wait up to
    // algorithmWriteWait; late or false: false, and the algorithm is not written.
    std::future<bool> SetAMPAlgorithmIn(int port, int algorithm) override;
    std::future<bool> SetAMPAlgorithmOut(int port, int algorithm) override;
    std::future<int> GetAMPAlgMax() override;
    std::future<int> GetAMPOpMax() override;
    std::future<int> GetAMPOPAMax() override;
    std::future<int> GetAMPLUTMax() override;
    // ---- failover arming and alarm, preset name ----------------------------------------------
    // While failover notifications are subscribed, a known armed or alarm state answers at once
    // without a request; otherwise the unit is asked and its answer kept (a RetParmVal without
    // the value reads false). A wrong answer type is logged at ERROR and ends the future broken.
    std::future<bool> FailoverArmed() override;
    std::future<bool> FailoverAlarm() override;
    // True for an Ack with error code 0, which alone stores the armed state.
    std::future<bool> SetFailoverArmed(bool on) override;
    // Leaves the kept alarm state: the unit's next notification or read changes it.
    std::future<bool> ClearFailoverAlarm() override;
    // Renames the current preset (no save follows). Text with bytes above 0x7F: false, logged,
    // nothing sent.
    std::future<bool> SetPresetName(std::string name) override;

    // ---- bulk preset backup and restore (SysEx2BulkTransfer.cpp) --------------------------------
    // One transfer at a time in the whole manager; a second answers false, logged. Every
    // message, received or replayed, passes bulkMessageRefusal (SysEx2BulkFile.h). The results
    // say only that the transfer started: the backup's once the unit acknowledged the dump, the
    // restore's at the unit's first answer; the outcome is logged (INFO when the file is in place
    // or the restore complete, ERROR otherwise). A transfer without progress for the stall limit
    // ends with an ERROR line. At its end, whatever the outcome, the manager's bulk device and
    // window are cleared where they still name this device.
    // The file is written under a temporary name in the same folder and renamed over `path`.
    std::future<bool> BackupPresets(int preset, std::string path) override;
    // USB only: the messages go straight to the USB output, one per answer of the unit.
    std::future<bool> RestorePresets(std::string path) override;
    static constexpr std::chrono::milliseconds defaultBulkStallLimit{5000};
    void setBulkTransferStallLimit(std::chrono::milliseconds limit);

    // ---- failover mode, flags, triggers and recovery (SysEx2FailoverSettings.cpp) ---------------
    // DeviceFeature 19 (mode), 20 (flags), 21 (trigger mode), 22 and 23 (audio and MIDI trigger
    // records). Reads of 19 and 21 are deviceFeatureInt: 0 without the value, broken for an
    // answer of another type (logged at ERROR). Writes answer the set check; a mode, trigger
    // mode, level or channel outside 0..127 or a timeout outside 0..16383 answers false, logged,
    // nothing sent.
    std::future<int> FailoverMode() override;
    // Prints "TESTING SET FAILOVER MODE <mode>" on standard output first.
    std::future<bool> SetFailoverMode(int mode) override;
    // The flag operations read the flags (waiting up to audioCompositeWait) and, for a write,
    // send the changed flags and wait for the answer the same way; ready when they return. A
    // late read gives false (nothing written); a broken read is thrown to the caller. Writes
    // hold failover.flagsMutex, so two callers never lose each other's bit.
    std::future<bool> GetAutoArm() override;
    std::future<bool> SetAutoArm(bool on) override;
    std::future<bool> GetAutoSwitchScene() override;
    std::future<bool> SetAutoSwitchScene(bool on) override;
    std::future<bool> GetFailoverClearAlarm() override;
    std::future<bool> SetFailoverClearAlarm(bool on) override;
    std::future<bool> GetFailoverMidiPanic() override;
    std::future<bool> SetFailoverMidiPanic(bool on) override;
    std::future<int> TriggerMode() override;
    std::future<bool> SetTriggerMode(int mode) override;
    // Trigger reads refresh that trigger's record in triggerCache when the answer carries it (a
    // RetParmVal without it reads 0 and leaves the cache); an answer of another type is logged
    // at ERROR and ends the future broken. A write sends the whole record: on a record not known
    // it reads it first (up to audioCompositeWait; late, broken or without the value: false,
    // nothing sent); a write not answered by an error-free Ack makes the record unknown.
    std::future<int> AudioTriggerLevel() override;
    std::future<int> AudioTriggerChannel() override;
    std::future<int> AudioTimeout() override;
    std::future<bool> SetAudioTriggerLevel(int value) override;
    std::future<bool> SetAudioTriggerChannel(int value) override;
    std::future<bool> SetAudioTimeout(int value) override;
    std::future<int> MidiTriggerLevel() override;
    std::future<int> MidiTriggerChannel() override;
    std::future<int> MidiTimeout() override;
    std::future<bool> SetMidiTriggerLevel(int value) override;
    std::future<bool> SetMidiTriggerChannel(int value) override;
    // 0 would switch the timeout off: false, "BAD SET MIDI TIMEMOUT" on standard output, nothing sent.
    std::future<bool> SetMidiTimeout(int value) override;

protected:
    // DeviceFeature 20 as one number, and its write.
    std::future<int> FailoverFlags();
    std::future<bool> SetFailoverFlags(int flags);
public:
    // ---- USB device ports, USB host jack, host details and reservations -------------------------
    // SysEx2UsbHost.cpp. USB device ports are HardwareInfo of type 3, the host jack type 4 with
    // the attached device as selector 8 (left out for 0); the host details and reservation of a
    // USB-host MIDI port are MIDIPortInfo 32 to 47, read from the unit on every call. A jack,
    // port or attached device outside 0..127 is refused: ERROR line, nothing sent, the future
    // holds std::out_of_range. A host device or device port of a reservation outside 0..127
    // answers false at once, logged, nothing sent. Field writes are followed by SaveGlobal.
    std::future<std::string> HardwareInfoName3(int jack) override;
    std::future<int> USBDInfo17(int jack) override;
    std::future<int> USBDInfo18(int jack) override;
    std::future<int> GetUSBDPortCount(int jack) override;
    // The USB device jack (1 or 2) that carries the port, by model; 1 when the model code is late.
    std::future<int> USBDJackNumber(int port) override;
    std::future<std::string> HardwareInfoName4(int jack) override;
    std::future<int> USBHMIDIInfo32(int jack) override;
    std::future<int> USBHMIDIInfo33(int jack) override;
    std::future<int> GetUSBHMIDIPortCount(int jack) override;
    std::future<int> USBHMIDIInfo35(int jack) override;
    std::future<int> USBHMIDIInfo36(int jack) override;
    std::future<int> USBHMIDIInfo40(int jack, int deviceIndex) override;
    std::future<int> USBHMIDIInfo41(int jack, int deviceIndex) override;
    std::future<std::string> GetUSBHMIDIVName(int jack, int deviceIndex) override;
    std::future<std::string> GetUSBHMIDIPName(int jack, int deviceIndex) override;
    std::future<std::string> GetUSBHMIDISerialNum(int jack, int deviceIndex) override;
    std::future<int> GetUSBHMIDIPortCountIn(int jack, int deviceIndex) override;
    std::future<int> GetUSBHMIDIPortCountOut(int jack, int deviceIndex) override;
    // Both counts are asked at once and each waited for up to compositeWait; ready when it
    // returns: the larger, the one that came, or (neither) an error.
    std::future<int> USBHMIDIPortCountMax(int jack, int deviceIndex) override;
    std::future<int> USBHMIDIInfo47(int jack, int deviceIndex) override;
    std::future<int> USBHostVendorID(int port) override;
    std::future<int> USBHostProductID(int port) override;
    std::future<std::string> USBHostVendorName(int port) override;
    std::future<std::string> USBHostProductName(int port) override;
    std::future<std::string> GetUSBHostSerialNumber(int port) override;
    // Port integers 37 and 38, as USBHMIDIPortCountMax takes its two counts.
    std::future<int> USBHostInfo37And38(int port) override;
    std::future<int> USBHostPortNumber(int port) override;
    std::future<bool> USBHostReserve(int port) override;
    std::future<int> USBReserveVendorID(int port) override;
    std::future<int> USBReserveProductID(int port) override;
    std::future<std::string> USBReserveVendorName(int port) override;
    std::future<std::string> USBReserveProductName(int port) override;
    std::future<std::string> GetUSBReserveSerialNumber(int port) override;
    std::future<int> USBReservePortNumber(int port) override;
    std::future<bool> SetUSBHostReserve(int port) override;
    // The id and name copies read the attached device on host jack 1 first, waiting up to
    // compositeWait; a late value writes nothing and answers false.
    std::future<bool> SetUSBReserveVendorID(int port, int deviceIndex) override;
    std::future<bool> SetUSBReserveProductID(int port, int deviceIndex) override;
    std::future<bool> SetUSBReserveVendorName(int port, int deviceIndex) override;
    std::future<bool> SetUSBReserveProductName(int port, int deviceIndex) override;
    std::future<bool> SetUSBReserveSerialNumber(int port, int deviceIndex) override;
    std::future<bool> SetUSBReservePortNumber(int port, int number) override;
    // The reservation command 6/8 (no save follows); prints "made it this far?" before sending.
    std::future<bool> SetUSBReservationNew(int port, int deviceIndex, int devicePort);
    // The command, then (refused) the fields one by one; ready when it returns. A late command
    // answers false and writes nothing.
    std::future<bool> SetUSBReservation(int port, int deviceIndex, int devicePort, bool withSerial) override;
    // Units that know the command clear with it; a refused or late command, and every other
    // unit, clears the reserved flag (41 = 0). A clear never writes the reserving fields.
    std::future<bool> ClearUSBReservation(int port) override;
    // Set-ups of a first-generation audio model: a line on standard output, nothing sent, false.
    // ---- mixer, meters, headphone and output set-ups (SysEx2Mixer.cpp, SysEx2Meters.cpp,
    // SysEx2Headphones.cpp) -----------------------------------------------------------------------
    // Mixer: one AudioChannelInfo request each on AudioPortForModel's port; input records under
    // {16: port, 17: channel}, the output level under {16: port, 18: 1, 20: 1} whatever output is
    // named, the output mute under {16: port, 18: output}. The controller and mixer numbers are
    // not used. Reads answer false, 0.0 or 0 for an answer of another type; writes the set check.
    // A channel or output outside 0..127 is refused (the future holds std::out_of_range, nothing
    // sent). Writes answer false, logged, nothing sent, while the model code is unknown (it did
    // not come within audioCompositeWait): a guessed port would change another port's channel.
    // A level the record cannot carry, or a pan outside -32767..32767, answers false, logged.
    std::future<double> MixerInputLevel(int controller, int mixer, int channel) override;
    std::future<bool> SetMixerInputLevel(int controller, int mixer, int channel, double level) override;
    std::future<bool> MixerInputMute(int controller, int mixer, int channel) override;
    std::future<bool> SetMixerInputMute(int controller, int mixer, int channel, bool on) override;
    std::future<bool> MixerInputStereo(int controller, int mixer, int channel) override;
    std::future<bool> SetMixerInputStereo(int controller, int mixer, int channel, bool on) override;
    std::future<bool> MixerInputSolo(int controller, int mixer, int channel) override;
    std::future<bool> SetMixerInputSolo(int controller, int mixer, int channel, bool on) override;
    std::future<int> MixerInputPan(int controller, int mixer, int channel) override;
    std::future<bool> SetMixerInputPan(int controller, int mixer, int channel, int pan) override;
    std::future<double> MixerOutputLevel(int output) override;
    std::future<bool> SetMixerOutputLevel(int output, double level) override;
    std::future<bool> MixerOutputMuteStatus(int output) override;
    std::future<bool> SetMixerOutputMuteStatus(int output, bool mute) override;
    // Meters (AudioPortInfo 8 destination, 9 source, in dB; see SysEx2Meters.h for the two byte
    // forms). A port outside 0..127 is refused as above. While meter notifications are on, the
    // model port's two channels (or another port's channel 0) answer from the cache without a
    // request; otherwise the model port's two channels are asked at once and waited for
    // meterChannelWait each (late: an empty list), other ports with one request.
    std::future<std::vector<double>> GetAudioPortSourceMeters(int audioPort) override;
    std::future<std::vector<double>> GetAudioPortDestinationMeters(int audioPort) override;
    // Always asks the unit: parameter 9 of the model port; empty for any answer but a RetParmVal.
    std::future<std::vector<double>> GetMixerMeters(int controller) override;
    // Counted like the other notification switches (class 3); the last `off` empties the cache.
    void SetMeterNotifications(bool on) override;
    // One request each: parameter 1 and the meter parameter under {16: port} and {18: channel}
    // when the channel is above 0; whatever the answer type, its meter bytes or an empty list.
    std::future<std::vector<double>> DestinationMetersHelper(int audioPort, int channel);
    std::future<std::vector<double>> SourceMetersHelper(int audioPort, int channel);
    // Headphone records: AudioChannelInfo 7 under {16: 3, 17: channel}, two 7-bit bytes.
    // Headphones are 4 1 / 4 2 (status 3), outputs s 13 / s 14 with input 1 of port 3 unlinked
    // (status 2, s the current scene), anything else 0 (a record shorter than two bytes too).
    // Inner waits are audioCompositeWait each, in order; a wait that runs out leaves the future
    // broken (SetupOutputs: a late scene answers false, nothing written). A scene read that
    // failed puts its error in the future. Futures are ready when these return.
    std::future<std::vector<std::uint8_t>> HeadphoneGetHelper(int channel);
    // Bytes outside 0..127 answer false, logged, nothing sent.
    std::future<bool> HeadphoneSetHelper(int channel, int byte1, int byte2);
    std::future<bool> HeadphoneUnlinkHelper();
    std::future<int> GetHeadphoneSetupStatus() override;
    std::future<bool> SetupHeadphones() override;
    std::future<bool> SetupOutputs() override;
    // The meters the notifications keep; for tests and the benchmark.
    const MeterCache& meterCache() const { return meters.meterCache; }
    // ---- audio automation entries (SysEx2AudioAutomation.cpp) ---------------------------------
    // An entry outside 0..127 is refused: ERROR line, nothing sent, the future holds
    // std::out_of_range. A read answered without parameter values (an Ack, an error) ends its
    // future with an error, logged: the entry is unknown, not free; missing parameters read 0.
    // A write whose record does not fit its wire fields answers false, logged, nothing sent;
    // otherwise it prints "Trying to set midiChannelValue to <mask>" and answers the set check.
    // The assign command (entry, 3) answers the set check too; entry 0 drops a pending assignment.
    std::future<QuorvaneDevice::AudioAutomationControlEntry> GetAudioAutomationControlEntry(int entry) override;
    std::future<bool> SetAudioAutomationControlEntry(int entry,
                                                     QuorvaneDevice::AudioAutomationControlEntry value) override;
    std::future<bool> AudioAutomationControlAssignCommand(int entry) override;

private:
    // One counted subscription: its class, its log tag, its state and what its notifications do.
    struct Subscription {
        std::atomic<bool> active{false};
        std::atomic<std::int32_t> subscribers{0};
        std::atomic<std::int32_t> transaction{0};
    };
    struct CountedSubscription {
        std::uint8_t notificationClass;
        const char* tag;
        Subscription& state;
        ReplyCallback handler; // sees every message under the subscription's id, unparsed
        std::function<void()> forgetValues;
        const char* subscribedNote = ""; // follows "subscribed" in the log line
    };
    // The notification family's state.
    struct Notifications {
        Subscription failover;
        Subscription program;
        std::atomic<std::int32_t> failoverArmed{-1};
        std::atomic<std::int32_t> failoverAlarm{-1};
        std::atomic<std::int32_t> presetNumber{-1};
        // Serialises subscribing and unsubscribing, so a count and its registration change together.
        std::mutex subscriptionMutex;
        // Ids of this device's live subscriptions: a wrapped counter must not hand one out again.
        std::mutex idsMutex;
        std::set<std::uint32_t> liveIds;
    };

    void changeSubscription(bool on, const CountedSubscription& subscription);
    void takeFailoverNotification(const SysEx2Message& notification);
    void takeProgramNotification(const SysEx2Message& notification);
    std::optional<std::uint32_t> claimNotificationId();

    Notifications notifications;

    // The audio family's state: a late model code is logged once, not on every meter poll.
    struct Audio {
        std::atomic<bool> lateModelCodeLogged{false};
    };
    Audio audio;
    // The port family's state: the route byte count once known (0 until then).
    struct Ports {
        std::atomic<int> routeBitmapBytes{0};
    };
    Ports ports;
    // The control family's state: serialises the flag word's read-change-write. Taken alone;
    // held while the read is awaited and the write queued (the transceiver's locks come after).
    struct Controls {
        std::mutex flagWriteMutex;
    };
    Controls controls;
    // The meter family's state: the class-3 subscription (its active flag is
    // meterNotificationsActive, its count meterSubscribers, its transaction meterNotificationTxn)
    // and the meters it pushed. Lock order: subscriptionMutex, then the cache's own mutex.
    struct Meters {
        Subscription subscription;
        MeterCache meterCache;
    };
    Meters meters;
    void takeMeterNotification(const SysExMessage& received);
    // The model's audio port, or nothing while the model code is unknown (logged as
    // AudioPortForModel logs it).
    std::optional<int> knownAudioPort();

    // The failover settings' state: the last known record of each trigger (index 0 audio, 1
    // MIDI) and the locks of the read-change-write steps. `triggerWriteMutex` and `flagsMutex`
    // are taken alone, with no other lock held, and kept while an inner read is awaited and the
    // write queued; `cacheMutex` comes after `triggerWriteMutex`, is short, and is also taken by
    // reply callbacks (nothing is sent or waited for under it).
    struct KnownTrigger {
        TriggerRecord record;
        bool known = false;
        std::uint64_t writeStamp = 0; // the last write that set the record
    };
    struct FailoverSettings {
        std::mutex flagsMutex;
        std::mutex triggerWriteMutex;
        std::mutex cacheMutex;
        KnownTrigger triggerCache[2];
        std::uint64_t writes = 0;
    };
    std::future<bool> failoverFlag(int bit);
    std::future<bool> setFailoverFlag(int bit, bool on, std::string_view operation);
    std::future<int> triggerRead(int trigger, int TriggerRecord::*field);
    std::future<bool> triggerWrite(int trigger, int TriggerRecord::*field, int value, int limit,
                                   std::string_view operation);
    bool triggerKnown(int trigger);
    FailoverSettings failover;

    // The bulk family: one backup or restore at a time. `mutex` comes before the transceiver's
    // locks; nothing is logged and no callback runs under it. Callbacks carry the generation of
    // their transfer and do nothing once it has ended.
    enum class BulkKind { none, backup, restore };
    struct BulkOutcome {
        LogLevel level;
        std::string text; // empty: already logged
    };
    struct BulkTransfer {
        std::mutex mutex;
        std::condition_variable changed;
        BulkKind kind = BulkKind::none;
        std::uint64_t generation = 0;
        // backup: received so far; restore: still to send, taken from the front one by one
        std::deque<MidiBytes> messages;
        std::size_t total = 0;           // restore: messages in the file
        std::size_t answered = 0;        // restore: answers so far
        std::size_t refused = 0;         // restore: error Acks so far
        std::string path;
        std::int32_t transactionId = 0;
        std::shared_ptr<std::promise<bool>> result;
        std::weak_ptr<DeviceManager> manager;
        std::uint64_t windowKey = 0;
        std::chrono::steady_clock::time_point lastProgress;
        std::chrono::milliseconds stallLimit = defaultBulkStallLimit;
        bool stopping = false;
        std::thread watch; // last: started by the first transfer, joined by the destructor
    };
    std::optional<std::uint64_t> beginBulkTransfer(BulkKind kind, const char* operation,
                                                   std::shared_ptr<std::promise<bool>> result, std::string path,
                                                   std::uint64_t windowKey);
    void finishBulkTransfer(std::uint64_t generation, BulkOutcome outcome);
    void resolveBulkResult(std::uint64_t generation, bool value);
    void takeDumpAnswer(std::uint64_t generation, const std::shared_ptr<SysExMessage>& received);
    void takeBulkMessage(std::uint64_t generation, std::int64_t sequence, const std::shared_ptr<SysExMessage>& received);
    void sendBulkTransferAck(std::uint64_t generation, std::int64_t sequence, bool last);
    void sendNextBulkTransferMessage(std::uint64_t generation, const std::shared_ptr<SysExMessage>& answer);
    BulkOutcome writeBackupFile(const std::vector<MidiBytes>& messages, const std::string& path);
    void watchBulkTransfers();
    void stopBulkTransfers();
    std::uint64_t ownDeviceKey() const;

    mutable std::mutex deviceWaitMutex; // a leaf: held only to copy or replace the clock
    DeviceWait deviceWait;

    BulkTransfer bulk; // last: its watch thread uses everything above
};

} // namespace Quorvane
