#pragma once

// A second-generation unit for tests: it parses every request frame, keeps a parameter store,
// answers on its own thread as a unit would and records what it saw. Reachable as a network
// peer (sender()) or over a virtual MIDI port pair (attach()).
//
//   SimulatedSysEx2Unit unit(0x0123, 0x1234567);
//   auto device = std::make_shared<SysEx2Device>(unit.sender(), "unit", 1, 1);
//   unit.answerTo([d = device.get()](const MidiBytes& m) { d->handleSysExMessage(SysExMessage(m)); });
//
// Destroy (or stop()) the unit before whatever its answers reach.
//
// Faults, per request:
//   unit.injectFault(Fault::holdAnswer(RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
//   unit.waitForHeldAnswers(1, timeout);  ...  unit.releaseHeldAnswers();
//   unit.injectFault(Fault::withErrorCode(5).times(2));
//
// What it understands is table-driven (the tables in the .cpp): a parameter family is a data
// type with the selectors and parameter ids it accepts (any other id is answered with an Ack
// carrying unknownParameterError, and nothing is stored), a command is a (command, action) pair with an optional
// effect on the unit, the unit starts with the parameters of its identity table, and a
// notification row names a parameter that a registered class pushes when it changes.
//
// Audio: global settings (AudioInfo) and channel records (AudioChannelInfo, parameters 5 and 6
// under {16: port, 17 or 18: channel}). A written record merges into the stored one tag by tag; a
// read of a channel the unit lacks goes unanswered; a read naming several channels (an argument
// block before each parameter list) answers {17: c} and {5: record} for each channel it holds.
//
// Notifications: the unit keeps each class registered with command 5/1 under the transaction
// id of that registration, until 5/2. A host write to a parameter of a registered class, or
// changeOnUnit(), then sends a NotParmVal with the new value under that id.
// A push carries the parameter's selectors as an argument block when it has any (meters:
// {16: port[, 18: channel]}).
//
// Mixer and meters: channel records on audio ports 4 and 5 (the output levels' {20: 1} names
// the same record as without it), headphone records (AudioChannelInfo 7 of port 3, channels 1
// and 2, replaced whole), and AudioPortInfo meters per port and channel in the reply form;
// meters changed with changeOnUnit are pushed to class 3 as given (the notification form).
//
// Audio automation: entries of AudioAutomation under {21: entry}, parameters 1 to 12 as written.
// The assign command 6/2 (entry, 3) remembers the entry waiting for its MIDI control (0 drops
// it); a test plays the unit's MIDI learn by storing parameters 8 and 9 of that entry.

#include "foundation/DataBlock.h"
#include "foundation/MidiBytes.h"
#include "foundation/MidiMessageSender.h"
#include "foundation/SysEx2Message.h"
#include "support/SimulatedBootloader.h"
#include "support/SimulatedFaults.h"
#include "support/SimulatedInbox.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace Quorvane::Testing {

class VirtualMidiFarEnd;
class VirtualMidiPortLayer;

class SimulatedSysEx2Unit {
public:
    static constexpr std::uint16_t defaultProductId = 0x0123;
    static constexpr std::uint64_t defaultSerialNumber = 0x0ABCDEF12;

    // Error codes of the unit's Ack for what it does not understand.
    static constexpr std::uint8_t unsupportedMessageError = 1;
    static constexpr std::uint8_t unknownCommandError = 2;
    static constexpr std::uint8_t unknownDataTypeError = 3;
    static constexpr std::uint8_t unknownSelectorError = 4;
    // A read or write naming a parameter id its family does not have; nothing is stored.
    static constexpr std::uint8_t unknownParameterError = 5;

    using Selectors = std::map<int, std::uint8_t>;

    // Which requests a fault applies to; an empty field matches anything. The session probe
    // is matched only when msgType names it.
    struct RequestMatch {
        std::optional<int> msgType;
        std::optional<int> dataType;
        std::optional<std::uint8_t> parameterId; // in the parameter list or values
        std::optional<std::uint8_t> command;     // in the command block

        static RequestMatch ofType(int type) {
            RequestMatch match;
            match.msgType = type;
            return match;
        }
        RequestMatch withDataType(int type) const {
            RequestMatch match = *this;
            match.dataType = type;
            return match;
        }
        RequestMatch withParameter(std::uint8_t id) const {
            RequestMatch match = *this;
            match.parameterId = id;
            return match;
        }
        RequestMatch withCommand(std::uint8_t number) const {
            RequestMatch match = *this;
            match.command = number;
            return match;
        }

        bool matches(const SysEx2Message& request) const;
    };

    enum class FaultKind {
        HoldAnswer,     // kept until releaseHeldAnswers()
        NoAnswer,       // dropped
        WrongReplyType, // an Ack for a read, a RetParmVal for anything else (or replyType)
        ErrorCode,      // an Ack carrying errorCode; a write is not applied
        MissingId,      // the read's answer lacks the id (match.parameterId, or every id)
        TruncatedValue, // each value of the read's answer cut to keptBytes
    };

    // Holding and dropping answers, counts and the requests let by first: SimulatedFaults.h.
    struct Fault : FaultBuilders<Fault, FaultKind, RequestMatch> {
        std::uint8_t errorCode = 1;
        std::optional<int> replyType;
        std::size_t keptBytes = 1;

        static Fault wrongReplyType(RequestMatch match = {}, std::optional<int> type = std::nullopt) {
            Fault fault = of(FaultKind::WrongReplyType, match);
            fault.replyType = type;
            return fault;
        }
        static Fault withErrorCode(std::uint8_t code, RequestMatch match = {}) {
            Fault fault = of(FaultKind::ErrorCode, match);
            fault.errorCode = code;
            return fault;
        }
        static Fault missingId(RequestMatch match = {}) { return of(FaultKind::MissingId, match); }
        static Fault truncatedValue(std::size_t kept, RequestMatch match = {}) {
            Fault fault = of(FaultKind::TruncatedValue, match);
            fault.keptBytes = kept;
            return fault;
        }
    };

    struct SeenRequest {
        MidiBytes bytes;
        int version = 0;                               // SysExMessage::Version of the frame
        std::shared_ptr<const SysEx2Message> message; // second-generation frames only
    };

    // One parameter family the unit knows: a data type and the selectors it accepts, and where
    // the store keeps what a selector set names when that is not the set itself (called with
    // the state locked).
    struct ParameterFamily {
        int dataType;
        const char* name;
        std::vector<int> selectors;
        std::vector<std::uint8_t> ids; // the parameter ids it has
        Selectors (SimulatedSysEx2Unit::*resolve)(const Selectors& selectors) const = nullptr;
        // How a written value joins the stored one; without it the written value replaces it.
        ByteVector (*merge)(const ByteVector& stored, const ByteVector& written) = nullptr;
        // A read that names nothing the unit holds goes unanswered (as for a channel it lacks).
        bool silentWithoutValue = false;
        // Ids whose written value replaces the stored one even where the family merges.
        std::vector<std::uint8_t> replacedWhole{};
    };

    // A parameter the unit starts with.
    struct ParameterRow {
        int dataType;
        Selectors selectors;
        std::uint8_t id;
        const char* name;
        ByteVector value;
    };

    // A MIDI port the unit starts with (MIDIPortInfo under {5: port}); MIDIInfo 1 counts them.
    struct PortRow {
        int port;
        int type; // 1 DIN, 2 USB device, 3 USB host, 4 network, 5 control
        int directionBits; // bits 0-6 output side, bits 7-15 input side
        const char* nameIn;
        const char* nameOut;
        int connectFlags;
        std::uint8_t featuresIn;  // MIDIPortInfo 8
        std::uint8_t featuresOut; // MIDIPortInfo 9
        ByteVector route;         // MIDIPortInfo 7, two bytes for six ports
    };

    // A parameter whose changes a notification class pushes.
    struct NotificationRow {
        std::uint8_t notificationClass;
        int dataType;
        std::uint8_t id;
        const char* name;
    };

    // Where the unit pushes a registered class: the registration's transaction and session.
    struct Registration {
        std::uint32_t transactionId;
        std::uint32_t sessionId;
        friend bool operator==(const Registration&, const Registration&) = default;
    };

    // One command the unit knows, with what it does besides answering Ack.
    struct CommandRow {
        std::uint8_t command;
        std::uint8_t action;
        const char* name;
        void (SimulatedSysEx2Unit::*effect)(const SysEx2Message& request, const CmdValEntry& entry) = nullptr;
    };

    explicit SimulatedSysEx2Unit(std::uint16_t productId = defaultProductId,
                                 std::uint64_t serialNumber = defaultSerialNumber);
    ~SimulatedSysEx2Unit();

    SimulatedSysEx2Unit(const SimulatedSysEx2Unit&) = delete;
    SimulatedSysEx2Unit& operator=(const SimulatedSysEx2Unit&) = delete;

    std::uint16_t productId() const { return productId_; }
    std::uint64_t serialNumber() const { return serialNumber_; }
    std::uint64_t deviceKey() const { return (static_cast<std::uint64_t>(productId_) << 50) | serialNumber_; }

    // The unit as a network peer: what is sent here is answered through answerTo's function.
    // Sends after stop() are dropped.
    std::shared_ptr<MidiMessageSender> sender();
    void answerTo(std::function<void(const MidiBytes&)> deliver);
    // True while the unit has nothing queued and handles nothing: every request sent so far has
    // been answered, held or dropped. Stays callable after the unit is gone.
    std::function<bool()> idleProbe() const {
        return [inbox = inbox] { return inbox->idle(); };
    }

    // The unit behind a virtual port pair: requests arrive on the far end, answers are
    // written to it.
    void attach(std::shared_ptr<VirtualMidiFarEnd> farEnd);

    // The unit on a new port pair of the layer, able to restart: the reboot commands move it to
    // its bootloader's pair and back (SimulatedBootloader.h); a reboot into the application it
    // runs leaves it away until the test lets it back, when the test holds such restarts (or
    // every restart: SimulatedBootloader::holdRestarts). In
    // the bootloader its mode (DeviceInfo 18) reads 0, and every message that is no request
    // frame of either generation is a firmware message, acknowledged with an Ack under
    // transaction id 0.
    void attachRestartable(VirtualMidiPortLayer& layer, const MidiPortInfo& port);
    // Only for a unit attached with attachRestartable.
    SimulatedBootloader& bootloader();
    // Sends the acknowledgement the bootloader holds (FirmwareFault::hold); false when none is held.
    bool releaseHeldFirmwareAcknowledgement();

    // Joins the unit's thread; held and queued work is dropped. Idempotent.
    void stop();

    // Parameter store, keyed by data type, selectors and id. Setting here pushes nothing.
    void setParameter(int dataType, const Selectors& selectors, std::uint8_t id, ByteVector value);
    void setParameterString(int dataType, const Selectors& selectors, std::uint8_t id, const std::string& text);
    void setParameterInt(int dataType, const Selectors& selectors, std::uint8_t id, std::uint64_t value, int groups);
    std::optional<ByteVector> parameter(int dataType, const Selectors& selectors, std::uint8_t id) const;
    // Everything the store holds, keyed by data type, selectors and id: what a test compares
    // before and after a write to see that nothing else changed.
    using StoredKey = std::tuple<int, Selectors, std::uint8_t>;
    std::map<StoredKey, ByteVector> storedParameters() const;

    // A change made on the unit itself (its panel, its failover): stored, and pushed from the
    // unit's thread when a registered class reports the parameter.
    void changeOnUnit(int dataType, const Selectors& selectors, std::uint8_t id, ByteVector value);
    std::map<std::uint8_t, Registration> registrations() const;
    // The entry the last assign command named; nothing before one, 0 after a drop.
    std::optional<int> pendingAutomationEntry() const;

    // Faults apply in the order injected, each to its next `count` matching requests.
    void injectFault(Fault fault);
    // Sends every held answer, in the order held, from the unit's thread.
    void releaseHeldAnswers();
    bool waitForHeldAnswers(std::size_t count, std::chrono::milliseconds timeout) const;

    // Every message received, in order (also those it did not answer).
    std::vector<SeenRequest> requests() const;
    // The second-generation requests of one message type, in order.
    std::vector<std::shared_ptr<const SysEx2Message>> requestsOfType(int msgType) const;
    // Every command entry of the command requests received, in order.
    std::vector<CmdValEntry> commandsReceived() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Messages handed to the host, answers and notifications; in the sender form, counted once
    // the delivery has returned.
    std::size_t answerCount() const;
    bool waitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const;

    // Preset dumps (commands 4/1 and 4/4): after the Ack, one bulk message per host
    // acknowledgement, under the Ack's transaction id and serial number 0, the last of kind 2.
    // A message's bulk header payload is its kind, its number (4 groups) and the preset's data.
    // A fault that holds or drops the answer to an acknowledgement holds or drops the bulk
    // message it releases. BulkTransfer messages outside a dump (a restore) are recorded and
    // answered with an Ack under their own transaction id.
    struct BulkChain {
        std::vector<ByteVector> presets{{0x50, 0x72, 0x65, 0x73, 0x65, 0x74, 0x20, 0x41},
                                        {0x50, 0x72, 0x65, 0x73, 0x65, 0x74, 0x20, 0x42},
                                        {0x50, 0x72, 0x65, 0x73, 0x65, 0x74, 0x20, 0x43}};
        std::optional<std::size_t> stopAfter;        // sends this many messages, then goes silent
        std::optional<std::size_t> headerlessAt;     // this message (from 0) carries no bulk header
        std::optional<ByteVector> firstBody;         // the first message's body, in place of the chain's
        std::optional<std::size_t> refuseRestoredAt; // an Ack with error code 5 to this restored message
    };
    void setBulkChain(BulkChain chain);
    // The dump's messages as the unit sends them (serial number 0), in order.
    std::vector<MidiBytes> bulkMessagesSent() const;
    // The BulkTransfer messages of a restore, as received, in order.
    std::vector<MidiBytes> restoredMessages() const;

    static const std::vector<ParameterFamily>& parameterFamilies();
    static const std::vector<CommandRow>& commandTable();
    static const std::vector<ParameterRow>& identityTable();
    // The audio settings and channel records the unit starts with.
    static const std::vector<ParameterRow>& audioTable();
    static const std::vector<NotificationRow>& notificationTable();
    static const std::vector<PortRow>& portTable();
    // Ethernet jack 1 (HardwareInfo type 5) and the RTP-MIDI session of network port 4.
    static const std::vector<ParameterRow>& networkTable();
    // Control inputs 1 to 8, the scene, panel buttons 1 to 4, keyboard groups, USB HID of USB
    // ports 1 and 2 and gobs 1 to 4, as the unit starts.
    static const std::vector<ParameterRow>& controlTable();
    // The failover settings as the unit starts: mode, flags, trigger mode and both trigger records.
    static const std::vector<ParameterRow>& failoverSettingsTable();
    // USB device jack 1 (HardwareInfo type 3), the USB host jack 1 (type 4) with two attached
    // devices (selector 8), and the host details and reservation of USB-host port 3.
    static const std::vector<ParameterRow>& usbTable();

    // The inbox the sender and the far end post into; shared so that late posts after the
    // unit is gone are dropped safely.

private:
    using StoreKey = StoredKey;

    void run();
    void handleRequest(const MidiBytes& bytes);
    // The answer a fault-free unit gives; nullptr for none. May change the store.
    std::shared_ptr<SysEx2Message> answer(const SysEx2Message& request, bool applyEffects);
    std::shared_ptr<SysEx2Message> answerRead(const SysEx2Message& request);
    // A read that names several channels, one argument block before each parameter list.
    std::shared_ptr<SysEx2Message> answerMultiChannelRead(const SysEx2Message& request, const ParameterFamily& family);
    std::shared_ptr<SysEx2Message> answerWrite(const SysEx2Message& request, bool apply);
    std::shared_ptr<SysEx2Message> answerCommand(const SysEx2Message& request, bool apply);
    std::shared_ptr<SysEx2Message> answerSessionProbe(const SysEx2Message& request) const;
    std::shared_ptr<SysEx2Message> ack(const SysEx2Message& request, std::uint8_t errorCode) const;
    std::optional<Fault> takeFault(const SysEx2Message& request);
    void applyFault(const Fault& fault, const SysEx2Message& request, std::shared_ptr<SysEx2Message>& reply) const;
    void deliver(const MidiBytes& bytes);
    // Command effects.
    void restartIntoApplication(const SysEx2Message& request, const CmdValEntry& entry);
    void restartIntoBootloader(const SysEx2Message& request, const CmdValEntry& entry);
    // Runs a restart a command asked for, once its answer has gone out.
    void performPendingRestart();
    // True when the bootloader took the message as a firmware message.
    bool takeFirmwareMessage(const MidiBytes& bytes);
    void deliverFirmwareAcknowledgement(std::uint8_t errorCode);
    void registerClasses(const SysEx2Message& request, const CmdValEntry& entry);
    void startDump(const SysEx2Message& request, const CmdValEntry& entry);
    std::shared_ptr<SysEx2Message> answerBulkTransfer(const SysEx2Message& request);
    // Queues the dump's next message, when there is one to send (state locked).
    void queueNextBulkMessageLocked();
    void unregisterClasses(const SysEx2Message& request, const CmdValEntry& entry);
    // Command 6/8 {port, jack, device, device port}: copies the attached device's ids, names and
    // serial number into the port's reservation (41 = 1); device 0 clears the flag.
    void reserveForAttachedDevice(const SysEx2Message& request, const CmdValEntry& entry);
    // Command 6/2 {entry, 3}: the entry that learns the next MIDI control.
    void rememberAutomationAssignment(const SysEx2Message& request, const CmdValEntry& entry);
    // The current preset's name is kept under {9: current preset}.
    Selectors currentPresetSelectors(const Selectors& selectors) const;
    Selectors storeSelectors(const ParameterFamily& family, const Selectors& selectors) const;
    // A channel record is kept without the output levels' flag {20: 1}.
    Selectors withoutOutputFlag(const Selectors& selectors) const;
    // Stores the value and queues its notification when a registered class reports it.
    void storeLocked(int dataType, const Selectors& selectors, std::uint8_t id, ByteVector value);

    const std::uint16_t productId_;
    const std::uint64_t serialNumber_;
    const std::shared_ptr<SimulatedInbox> inbox;

    mutable std::mutex stateMutex;
    mutable std::condition_variable stateChanged;
    std::map<StoreKey, ByteVector> store;
    InjectedFaults<Fault> faults{inbox};
    std::map<std::uint8_t, Registration> registered;
    std::vector<MidiBytes> notifications; // pushed after the answer being built, or at once
    std::vector<SeenRequest> seen;
    std::size_t answers = 0;
    BulkChain bulkChain;
    struct Dump {
        bool active = false;
        std::uint32_t transactionId = 0;
        std::uint32_t sessionId = 0;
        std::size_t sent = 0;
    } dump;
    std::vector<MidiBytes> bulkSent;
    std::vector<MidiBytes> restored;
    std::unique_ptr<SimulatedBootloader> bootloader_; // set before the first request it serves
    std::optional<bool> pendingRestart;               // into the bootloader, or the application
    std::optional<int> pendingAutomation;             // the entry of the last assign command

    std::mutex deliveryMutex; // held while an answer is handed over, and while the target changes
    std::function<void(const MidiBytes&)> deliverTarget;
    std::shared_ptr<VirtualMidiFarEnd> farEnd;

    std::mutex lifecycleMutex;
    std::thread worker; // last: started once everything above exists
};

} // namespace Quorvane::Testing
