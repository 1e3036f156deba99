#pragma once

// A first-generation unit for tests. It answers on its own thread (joined by stop() or the
// destructor), behind one virtual MIDI port pair or as a network peer, and records every
// request. What it understands is table rows (commandTable() in the .cpp): one row per request
// command (the word as sent, so 0x4020 for the bytes 0x40 0x20) decodes the request, reads or
// writes the unit's Store and builds the reply, so a write reads back. Get replies carry the
// command c + 1 (bytes 0x00, c + 1) and a leading byte before the record; set replies the
// command c with the status byte 0; Reset is not answered. Tests may add or replace rows.
//
// The unit starts as a 16-port unit with all four port types: 1-4 DIN, 5-8 USB device, 9-12
// USB host, 13-16 RTP (presetStore()). Its model code (info 3) is that of its product id for
// the four audio models (7 "qvsound-04", 8 "qvsound-02", 11 "sound-0012", 12 "qvsound4c"),
// else "model-" and the id, a configuration-information model. Every unit holds the same audio
// records: six formats (1-4: 24 bits at rates 5-8, 5-6: 16 bits at 5-6), block 2 in force
// with settings A and B at 3 and 6, audio ports 1 and 2 with 8 and 2 channels of controls and
// meters (port setting, outputs and inputs 1, 6, 8 and 2, 2, 4), control records for each
// channel (controller 0 inputs with all five fields, 1 outputs with levels, mute and stereo; the
// switches alternate within a record and from channel to channel), clock entries (n, n + 3,
// n + 6) and patchbay blocks 1-3 of 16 entries (entry e from channel e + 16 of port b). Mixers
// 1-3 have inputs 1-10 and outputs 1-6 (presetMixer()), the hardware block holds different
// values in neighbouring fields (the audio and MIDI sides, the fields the unit keeps for itself)
// with MIDI recovery on and ports 1 and 4, the unit is in scene 1. Wherever two neighbouring or
// like fields of a record could be swapped they start unlike: port attributes 21, 22, 23, a
// USB host port connected to device 1 serving its port 2, an RTP session's attributes 5 and 9
// and its standing connection on port 5104 + 2 x (n - 13) beside its own 5004 + 2 x (n - 13),
// Ethernet current addresses (192.168.1.21, 255.255.0.0, 192.168.1.254) unlike the static
// ones (192.168.1.20, 255.255.255.0, 192.168.1.1). Group 0x41 answers with the command byte
// 0x01 before c + 1 (0x4102 with 01 03).
//
// Reset 2 restarts the unit into its bootloader, Reset 1 back into its application (see
// SimulatedBootloader.h): its ports vanish and the other mode's come up; Reset 1 in the
// application leaves the unit away until the test lets it back, when the test holds such
// restarts (SimulatedBootloader::holdRestartsInPlace; holdRestarts holds either Reset). In the bootloader it
// answers the mode request with its bootloader value and acknowledges every message that is no
// request frame of either generation as a firmware message (command 15, data 00 00 <error
// code>, transaction id 0).
//
//   auto layer = std::make_shared<VirtualMidiPortLayer>();
//   SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
//   unit.injectFault(SimulatedSysEx1Unit::Fault::holdAnswer({0x4020}));
//   unit.waitForHeldAnswers(1, patience);  ...  unit.releaseHeldAnswers();
//
//   SimulatedSysEx1Unit peer(9, 0x1A);  // the network form
//   auto device = std::make_shared<SysEx1Device>(peer.sender(), "unit", 1, 1);
//   peer.answerTo([d = device.get()](const MidiBytes& m) { d->handleSysExMessage(SysExMessage(m)); });

#include "foundation/MidiBytes.h"
#include "foundation/MidiMessageSender.h"
#include "foundation/MidiPorts.h"
#include "foundation/SysExMessage.h"
#include "support/SimulatedBootloader.h"
#include "support/SimulatedFaults.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

class VirtualMidiFarEnd;
class VirtualMidiPortLayer;

class SimulatedSysEx1Unit {
public:
    // The device mode request, which is also the discovery probe. Its reply (command 2) is
    // data 01 01 in the application and 01 00 in the bootloader.
    static constexpr std::uint16_t discoveryCommand = 0x4001;
    static constexpr std::uint16_t discoveryReplyCommand = 0x0002;
    static constexpr std::uint16_t resetCommand = 0x4010;
    static constexpr std::uint16_t firmwareAckCommand = 0x000F;
    // The byte before every get reply's record.
    static constexpr std::uint8_t leadingByte = 0x01;

    struct Reply {
        std::uint16_t command; // as sent: high byte first
        ByteVector data;
    };
    // Nothing: the unit takes the request and stays silent.
    using Answer = std::function<std::optional<Reply>(const SysExMessage& request)>;

    // ---- what the unit holds ---------------------------------------------------------------

    struct Port {
        std::uint8_t type = 1; // 1 DIN, 2 USB device, 3 USB host, 4 RTP
        std::string name;
        std::uint8_t attr1 = 0, attr2 = 0, attr3 = 0;
        ByteVector jack{0, 0, 0, 0};
        std::uint8_t usbConnected = 0;                              // type 2
        bool hostReserved = false;                                  // type 3 ...
        std::uint8_t hostConnected = 0, hostPortNumber = 0;
        std::uint16_t hostVendorId = 0, hostProductId = 0;
        std::string hostVendorName, hostProductName;                // ... type 3
        std::uint16_t rtpPortNumber = 0;                            // type 4 ...
        std::uint8_t rtpConnected = 0;
        std::string rtpSessionName;                                 // ... type 4
        ByteVector routes;                                          // bitmap bytes, 4 ports each
    };
    struct Filter {
        std::uint8_t entryCount = 0;
        std::uint16_t systemFilters = 0;
        ByteVector channelFilters = ByteVector(16, 0);
        ByteVector entries;
    };
    struct Remap {
        std::uint8_t entryCount = 0;
        ByteVector channelRemaps = ByteVector(32, 0);
        ByteVector entries;
    };
    struct Ethernet {
        std::uint16_t port = 1;
        bool dynamicAddressing = false;
        std::array<std::uint32_t, 3> staticAddresses{}; // address, mask, gateway
        std::array<std::uint32_t, 3> currentAddresses{};
        std::string macAddress = "000000000000";
        std::string name;
    };
    struct RtpSession {
        std::uint8_t attr1 = 0, attr2 = 0, sessionFlags = 0;
        std::uint32_t address = 0; // the peer an initiator connects to
        std::uint16_t rtpPort = 0;
        std::string sessionName;
        std::uint32_t connectedAddress = 0; // the connection that stands
        std::uint16_t connectedPort = 0;
        std::string connectedName;
    };
    struct HostDevice { // a device on the USB host jack
        std::uint8_t attr1 = 0, inputPortCount = 0, outputPortCount = 0;
        std::uint16_t vendorId = 0, productId = 0;
        std::string vendorName, productName;
    };
    // Audio (commands 0x4032 to 0x404F). Lists may hold more entries than a device record, as a
    // test's way of sending counts above the records' sizes.
    struct AudioControl { // one channel's control-detail record
        std::uint8_t kind = 6; // another kind byte ends the reply after it
        std::uint8_t presentFlags = 0;
        std::int16_t volume = 0, secondLevel = 0;
        bool mute = false, phantomPower = false, highImpedance = false, stereo = false;
    };
    struct AudioPort {
        std::uint8_t portSetting = 0, outputChannelCount = 0, inputChannelCount = 0;
    };
    struct PatchEntry {
        std::uint8_t entryId = 0, inputChannel = 0;
        std::uint16_t inputAudioPort = 0;
    };
    struct Audio {
        std::uint16_t parmId = 1;
        std::uint8_t settingA = 0, settingB = 0, currentBlock = 1;
        std::vector<std::array<std::uint8_t, 3>> blocks; // (number, depth, rate)
        bool fourByteFormatEntries = false;              // GetAudioGlobalParm in the four-byte form too
        std::uint8_t clockSource = 1;                    // both clock families read and write it
        std::vector<std::array<std::uint8_t, 3>> clocks;
        std::map<int, AudioPort> ports;
        std::map<std::tuple<int, int, int>, AudioControl> controls; // (port, controller, detail)
        std::map<int, std::vector<PatchEntry>> patchbays;           // block -> entries
        std::map<int, std::vector<std::uint16_t>> sourceMeters, destinationMeters; // raw, by port
    };
    // Mixer (commands 0x4050 to 0x4061). Control values keep every field; a reply carries and a
    // write applies only those under presentFlags.
    struct MixerControl {
        std::uint8_t presentFlags = 0;
        std::int16_t level = 0;
        bool mute = false, solo = false, option08 = false, stereo = false, option20 = false;
        std::int16_t pan = 0;
        std::uint8_t panExtra = 0;
    };
    struct MixerInput {
        std::uint16_t sourcePort = 0;
        std::uint8_t sourceChannel = 0;
    };
    struct MixerOutput {
        ByteVector sources, name;
    };
    struct Mixer {
        std::uint8_t config = 1;
        std::vector<std::array<int, 3>> ports;                      // (mixer, inputs, outputs)
        std::map<std::pair<int, int>, MixerInput> inputs;           // (mixer, input)
        std::map<std::pair<int, int>, MixerOutput> outputs;         // (mixer, output)
        std::map<std::tuple<int, int, int>, MixerControl> inputControls; // (mixer, output, input)
        std::map<std::pair<int, int>, MixerControl> outputControls;      // (mixer, output)
        std::map<std::tuple<int, int, int>, std::vector<std::uint16_t>> meters; // (mixer, output, kind), raw
        std::vector<std::uint8_t> configRequests; // the block byte of every 0x4050 request
    };
    // Controllers of the preset control records: inputs and outputs of a port.
    static constexpr int inputController = 0;
    static constexpr int outputController = 1;

    struct Store {
        std::map<int, std::string> info; // info id -> text
        std::uint16_t hostPort = 5;      // the port the computer reaches the unit through
        std::array<std::uint8_t, 7> infoBytes{}; // [5]: devices on the host jack
        std::map<int, Port> ports;       // from 1
        std::map<std::pair<int, int>, Filter> filters; // (port, direction)
        std::map<std::pair<int, int>, Remap> remaps;
        Ethernet ethernet;
        std::map<int, RtpSession> rtp;   // by port
        std::map<int, HostDevice> hostDevices; // from 1
        std::vector<int> saveRestoreCodes;     // every SaveRestore, in order
        int saves() const;
        Audio audio;
        Mixer mixer;
        // The hardware block as a write carries it after 1, 3, 0: words 1-2 (2 each), byte 1,
        // failoverFlags, bytes 2-3, triggerMode, audio level, channel, time-out (2), MIDI level,
        // channel, time-out (2), midiRecoveryMode (offset 17), recoveryFlags, channels (3), n,
        // n bitmap bytes. A read answers 3, 0 and the block, cut after offset 17 when it is 0.
        ByteVector hardwareBlock;
        std::uint8_t hardwareValue = 0; // 2 x alarm + armed
        std::uint8_t scene = 1;
        std::vector<int> savedScenes; // every 0x406C, in order
    };
    static Store presetStore(std::uint16_t productId, std::uint64_t serialNumber);

    // ---- faults ----------------------------------------------------------------------------

    // Which requests a fault applies to: the command word as sent, and optionally the port (or
    // attached device) the request names.
    struct RequestMatch {
        RequestMatch() = default;
        RequestMatch(std::uint16_t command, std::optional<int> port = std::nullopt) : command(command), port(port) {}

        std::optional<std::uint16_t> command;
        std::optional<int> port;
    };
    enum class FaultKind {
        HoldAnswer,        // kept until releaseHeldAnswers()
        NoAnswer,          // dropped
        WrongReplyCommand, // the right data under another command
        Refusal,           // the set-reply command with a non-zero status; nothing applied
        Truncated,         // the reply's data cut to keptBytes
    };
    // Holding and dropping answers, counts and the requests let by first: SimulatedFaults.h.
    struct Fault : FaultBuilders<Fault, FaultKind, RequestMatch> {
        std::uint16_t replyCommand = 0x000F;
        std::uint8_t status = 1;
        std::size_t keptBytes = 0;

        static Fault wrongReplyCommand(std::uint16_t command, RequestMatch match = {}) {
            Fault fault = of(FaultKind::WrongReplyCommand, match);
            fault.replyCommand = command;
            return fault;
        }
        static Fault refusal(std::uint8_t status, RequestMatch match = {}) {
            Fault fault = of(FaultKind::Refusal, match);
            fault.status = status;
            return fault;
        }
        static Fault truncated(std::size_t kept, RequestMatch match = {}) {
            Fault fault = of(FaultKind::Truncated, match);
            fault.keptBytes = kept;
            return fault;
        }
    };

    // Where a row finds the port (or device) a request names, for fault matching.
    // MixerOutput: the byte after a two-group mixer id.
    enum class Selector { None, PortFirst, PortAfterVersion, DeviceSecond, MixerOutput };

    // One command the unit knows: it reads the request's data and the store (locked) and gives
    // the reply's record (after the leading byte for a get); a set applies and gives nothing.
    struct CommandRow {
        std::uint16_t command;
        const char* name;
        bool isSet;
        Selector selector;
        ByteVector (*answer)(Store& store, const ByteVector& request);
        bool withLeadingByte = true;
    };
    static const std::vector<CommandRow>& commandTable();

    // On a new port pair of the layer, able to restart into its bootloader.
    SimulatedSysEx1Unit(VirtualMidiPortLayer& layer, const MidiPortInfo& port, std::uint16_t productId,
                        std::uint64_t serialNumber);
    // The network form: requests through sender(), answers through answerTo's function.
    SimulatedSysEx1Unit(std::uint16_t productId, std::uint64_t serialNumber);
    ~SimulatedSysEx1Unit();

    SimulatedSysEx1Unit(const SimulatedSysEx1Unit&) = delete;
    SimulatedSysEx1Unit& operator=(const SimulatedSysEx1Unit&) = delete;

    std::shared_ptr<MidiMessageSender> sender();
    void answerTo(std::function<void(const MidiBytes&)> deliver);
    // Joins the unit's thread; held and queued work is dropped. Idempotent.
    void stop();

    // Adds or replaces the row of a request command; it wins over the command table.
    void addRow(std::uint16_t requestCommand, Answer answer);
    // Also answers the second generation's session probe, as a session answer under this
    // unit's product id and serial number.
    void answerSessionProbe(bool answer);
    // A silent unit records what it is sent and answers nothing.
    void setSilent(bool silent);

    // The store, read or changed under the unit's lock.
    Store store() const;
    void changeStore(const std::function<void(Store&)>& change);

    void injectFault(Fault fault);
    // Sends every held answer, in the order held, from the unit's thread.
    void releaseHeldAnswers();
    bool waitForHeldAnswers(std::size_t count, std::chrono::milliseconds timeout) const;

    // Writes a first-generation message of this unit to the host.
    void send(std::uint16_t command, std::uint32_t transactionId, ByteVector data = {});
    // Writes any bytes to the host.
    void sendRaw(MidiBytes bytes);

    // Every message the host sent, parsed, in order.
    std::vector<SysExMessage> received() const;
    // Those with one command word (as sent).
    std::vector<SysExMessage> receivedWith(std::uint16_t command) const;
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

    std::uint64_t deviceKey() const { return (static_cast<std::uint64_t>(productId) << 50) | serialNumber; }
    // The port pair the unit is on now (none in the network form).
    std::shared_ptr<VirtualMidiFarEnd> farEnd() const;
    // Restarts, firmware messages received and firmware faults.
    SimulatedBootloader& bootloader();

    // The command word as sent, from a received command read as two 7-bit groups.
    static std::uint16_t sentCommand(std::uint16_t receivedCommand);

    struct State;

private:
    const std::uint16_t productId;
    const std::uint64_t serialNumber;
    // Shared with the far end's receiver and the senders, which may post once more after the
    // unit is gone.
    const std::shared_ptr<State> state;
};

} // namespace Quorvane::Testing
