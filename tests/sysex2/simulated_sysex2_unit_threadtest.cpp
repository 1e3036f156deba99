/*
 * Tests a simulated second-generation SysEx unit on its own and over virtual MIDI ports. In the
 * BareUnit fixture the unit's answer callback feeds an AnswerInbox, which parses each answer under
 * a mutex and wakes any waiting test. Tests post requests through the unit's own sender, stamped
 * with a transaction id and a fixed session id. They then wait for a count of answers and match
 * them, in order, against the requests the unit recorded. Faults injected before posting decide
 * which answers are dropped, held or altered, and the last test reaches the unit through a
 * SysEx2Device over a virtual port pair.
 */
#include "sysex2/SysEx2TestSupport.h"

#include "foundation/SXMessages.h"
#include "foundation/SysEx1Message.h"
#include "support/VirtualMidiPorts.h"
#include "sysex2/SysEx2ValueCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;

// The host side of a bare unit: what it answers, parsed.
class AnswerInbox {
public:
    // Called from the unit's answer callback, so it may run on a thread other than the test's.
    // Parsing and appending happen under the lock, and the notify comes after the lock is released
    // so a woken waiter does not block on it at once.
    void take(const MidiBytes& bytes) {
        {
            std::lock_guard lock(mutex);
            answers.push_back(std::make_shared<SysEx2Message>(SysExMessage{ByteSpan(bytes)}));
        }
        changed.notify_all();
    }
    // Waits up to patience for at least count answers. On timeout it records a failure but still
    // returns what has arrived, so the caller's size assertion reports the shortfall. The vector
    // is returned by value, so answers arriving later do not change the caller's copy.
    std::vector<std::shared_ptr<SysEx2Message>> after(std::size_t count) {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, patience, [&] { return answers.size() >= count; }));
        return answers;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<SysEx2Message>> answers;
};

class BareUnit : public ::testing::Test {
protected:
    // The callback is registered before any test posts, so no answer can be missed. It captures
    // this, which is sound because inbox is declared before unit and so outlives it, and the
    // destructor stops the unit before any member is destroyed.
    BareUnit() {
        unit.answerTo([this](const MidiBytes& bytes) { inbox.take(bytes); });
    }
    ~BareUnit() override { unit.stop(); }

    // Takes the request by value, so stamping the ids never alters the caller's message. The
    // session id is echoed back in each answer, which the probe test checks.
    void post(SysEx2Message request, std::uint32_t transactionId) {
        request.transactionId = transactionId;
        request.sessionId = 0x0ABCDEF;
        sender->send(request.toMidiMessage());
    }

    AnswerInbox inbox;
    Unit unit{0x0155, 0x12345678};
    std::shared_ptr<MidiMessageSender> sender = unit.sender();
};

// The first-generation probe is sent first. It is recorded but not answered, so only the
// HstSesnVal probe produces the single answer.
TEST_F(BareUnit, AnswersTheSessionProbeOfItsGenerationOnly) {
    SysEx1Message firstGenerationProbe;
    firstGenerationProbe.command = 0x4001;
    firstGenerationProbe.transactionId = 11;
    sender->send(firstGenerationProbe.toMidiMessage());

    SXSessionInfo probe(SysEx2MsgType::HstSesnVal);
    probe.setSessionValue(512);
    post(probe, 12);

    const auto answers = inbox.after(1);
    ASSERT_EQ(answers.size(), 1u) << "the first-generation probe went unanswered";
    const SysEx2Message& answer = *answers[0];
    EXPECT_EQ(answer.version, SysExMessage::VersionSysEx2);
    EXPECT_EQ(answer.productId, 0x0155);
    EXPECT_EQ(answer.serialNo, 0x12345678u);
    EXPECT_EQ(answer.transactionId, 12u);
    EXPECT_EQ(answer.sessionId, 0x0ABCDEFu);
    EXPECT_EQ(answer.deviceKey(), unit.deviceKey());

    // Both probes are recorded in arrival order; the first-generation one keeps a null message
    // because it is not parsed as a second-generation message.
    const auto seen = unit.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].version, SysExMessage::VersionSysEx1);
    EXPECT_EQ(seen[0].message, nullptr);
    EXPECT_EQ(seen[1].message->msgType, SysEx2MsgType::HstSesnVal);
}

// Writes are stored per selector: port 2's name comes back for port 2, a parameter never written
// is left out of the reply, and port 3 does not see port 2's value.
TEST_F(BareUnit, KeepsWhatIsWrittenPerSelector) {
    auto write = portInfoMessage(2, true);
    addParameterValues(*write).setString(MIDIPortInfoParm::portName, "Two");
    post(*write, 1);
    auto readTwo = portInfoMessage(2, false);
    addParameterList(*readTwo, {MIDIPortInfoParm::portName, MIDIPortInfoParm::portString31});
    post(*readTwo, 2);
    auto readThree = portInfoMessage(3, false);
    addParameterList(*readThree, {MIDIPortInfoParm::portName});
    post(*readThree, 3);

    const auto answers = inbox.after(3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(isSetSuccess(*answers[0]));
    EXPECT_EQ(answers[0]->ackMsgType, SysEx2MsgType::SetParmVal);
    ASSERT_TRUE(isParameterReply(*answers[1]));
    EXPECT_EQ(standardParameterValue<std::string>(*answers[1], MIDIPortInfoParm::portName), "Two");
    EXPECT_FALSE(carriesParameter(*answers[1], MIDIPortInfoParm::portString31)) << "never set";
    EXPECT_FALSE(carriesParameter(*answers[2], MIDIPortInfoParm::portName)) << "another port";
    // Answers come back in posting order, each echoing its own transaction id 1, 2, 3.
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i]->transactionId, i + 1);
    }
}

// Every kind of request the builders make is understood: reads are answered with their
// values, writes are kept and acknowledged, commands are acknowledged.
TEST_F(BareUnit, UnderstandsEveryRequestKindTheBuildersMake) {
    // One row per request: a name for the failure trace, the request to post, and the message type
    // expected in reply.
    struct Kind {
        const char* name;
        std::shared_ptr<SysEx2Message> request;
        int answerType;
    };
    auto withList = [](std::shared_ptr<SysEx2Message> request, std::uint8_t id) {
        addParameterList(*request, {id});
        return request;
    };
    auto withValue = [](std::shared_ptr<SysEx2Message> request, std::uint8_t id, ByteVector value) {
        addParameterValues(*request).values[id] = std::move(value);
        return request;
    };
    // An encoded CC processor record that is written at index 4 and must be read back byte for
    // byte at index 5.
    const ByteVector ccRecord = encodeCCProcessorConfig({1, 0x7F, 20, 21});
    std::vector<Kind> kinds{
        {"port write", withValue(portInfoMessage(1, true), MIDIPortInfoParm::portName, hex("41")), SysEx2MsgType::Ack},
        {"port read", withList(portInfoMessage(1, false), MIDIPortInfoParm::portName), SysEx2MsgType::RetParmVal},
        {"channel write", withValue(portInfoMessage(1, true, 3), MIDIPortInfoParm::channelFilterIn, hex("05")),
         SysEx2MsgType::Ack},
        {"channel read", withList(portInfoMessage(1, false, 3), MIDIPortInfoParm::channelFilterIn),
         SysEx2MsgType::RetParmVal},
        {"CC processor write", withValue(ccProcessorMessage(1, 2, true), MIDIPortInfoParm::ccProcessorIn, ccRecord),
         SysEx2MsgType::Ack},
        {"CC processor read", withList(ccProcessorMessage(1, 2, false), MIDIPortInfoParm::ccProcessorIn),
         SysEx2MsgType::RetParmVal},
        {"AMP write", withValue(midiFeatureMessage(4, true), MIDIFeatureParm::ampConnection, hex("01 02")),
         SysEx2MsgType::Ack},
        {"AMP read", withList(midiFeatureMessage(4, false), MIDIFeatureParm::ampConnection), SysEx2MsgType::RetParmVal},
        {"MIDI info read", withList(parameterMessage(SysEx2DataType::MIDIInfo, false), MIDIInfoParm::portCount),
         SysEx2MsgType::RetParmVal},
        {"device string write", withValue(parameterMessage(SysEx2DataType::DeviceInfo, true), 64, hex("42")),
         SysEx2MsgType::Ack},
        {"device information read", std::make_shared<SXDeviceInfo>(std::vector<std::uint8_t>{64}),
         SysEx2MsgType::RetParmVal},
        {"hardware read", std::make_shared<SXHardwareInfo>(std::map<std::uint8_t, std::uint8_t>{{3, 5}, {4, 1}},
                                                           std::vector<std::uint8_t>{50}),
         SysEx2MsgType::RetParmVal},
    };
    // Each command code is appended as its own row, and every one of them must be acknowledged.
    for (const auto code : {SysEx2Command::rebootApp, SysEx2Command::rebootBootloader, SysEx2Command::eraseRebootApp,
                            SysEx2Command::eraseRebootBootloader, SysEx2Command::shutdown,
                            SysEx2Command::saveGlobalAndPreset, SysEx2Command::saveGlobal, SysEx2Command::savePreset,
                            SysEx2Command::restoreGlobalAndPreset, SysEx2Command::restoreGlobal,
                            SysEx2Command::restorePreset, SysEx2Command::registerNotifications,
                            SysEx2Command::unregisterNotifications}) {
        kinds.push_back({"command", commandMessage(code, {0x00}), SysEx2MsgType::Ack});
    }

    // Ids start at 1 and rows are posted in order, so answers[i] and requests()[i] both line up
    // with kinds[i].
    std::uint32_t id = 0;
    for (const auto& kind : kinds) {
        post(*kind.request, ++id);
    }
    const auto answers = inbox.after(kinds.size());
    ASSERT_EQ(answers.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].name);
        EXPECT_EQ(answers[i]->msgType, kinds[i].answerType);
        if (kinds[i].answerType == SysEx2MsgType::Ack) {
            EXPECT_EQ(answers[i]->errorCode, 0);
        }
        // Comparing the serialized bodies checks that the unit decoded each request into the same
        // message that was sent.
        const auto& seen = *unit.requests()[i].message;
        EXPECT_EQ(seen.serializeBody(), kinds[i].request->serializeBody()) << "decoded as sent";
    }
    // Reads after writes return what was written, per selector set.
    EXPECT_EQ(standardParameterValue<std::string>(*answers[1], MIDIPortInfoParm::portName), "A");
    // Each read sits right after its matching write, so answers 3, 5, 7 and 10 echo what rows 2,
    // 4, 6 and 9 stored.
    EXPECT_EQ(parameterValuesOf(*answers[3])->values.at(MIDIPortInfoParm::channelFilterIn), hex("05"));
    EXPECT_EQ(parameterValuesOf(*answers[5])->values.at(MIDIPortInfoParm::ccProcessorIn), ccRecord);
    EXPECT_EQ(parameterValuesOf(*answers[7])->values.at(MIDIFeatureParm::ampConnection), hex("01 02"));
    EXPECT_EQ(standardParameterValue<std::string>(*answers[10], 64), "B");
}

// Three rejections, each checked below by its own error code: an unknown command, the unknown data
// type 0x20, and a selector argument 5 that device information does not use.
TEST_F(BareUnit, RejectsWhatItDoesNotKnow) {
    post(*commandMessage({9, 9}, {}), 1);
    post(*parameterMessage(0x20, false), 2);
    auto strangeSelector = parameterMessage(SysEx2DataType::DeviceInfo, false);
    strangeSelector->blocks[SysEx2BlockKey::arguments] = std::make_shared<DataBlockArgVal>();
    static_cast<DataBlockArgVal&>(*strangeSelector->blocks[SysEx2BlockKey::arguments]).args[5] = 1;
    post(*strangeSelector, 3);
    // Ids a family lacks: a write of 24 beside the failover flags' 20, refused as a whole and
    // storing neither; a read of port parameter 6, one below the route bitmap's 7.
    auto wrongId = parameterMessage(3, true);
    addParameterValues(*wrongId).values = {{20, {0x01}}, {24, {0x01}}};
    post(*wrongId, 4);
    auto wrongRead = portInfoMessage(1, false);
    addParameterList(*wrongRead, {6});
    post(*wrongRead, 5);

    const auto answers = inbox.after(5);
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0]->errorCode, Unit::unknownCommandError);
    EXPECT_EQ(answers[1]->errorCode, Unit::unknownDataTypeError);
    EXPECT_EQ(answers[2]->errorCode, Unit::unknownSelectorError);
    // The refused write and the refused read both come back as Ack carrying unknownParameterError,
    // even though the second request is a read.
    for (const std::size_t refused : {3u, 4u}) {
        EXPECT_EQ(answers[refused]->msgType, SysEx2MsgType::Ack);
        EXPECT_EQ(answers[refused]->errorCode, Unit::unknownParameterError);
    }
    // Parameter 20 still holds the unit's own starting value, which shows the partly valid write
    // stored nothing.
    EXPECT_EQ(unit.parameter(3, {}, 20), hex("50"));
    EXPECT_FALSE(unit.parameter(3, {}, 24));
}

TEST_F(BareUnit, FaultsApplyToTheirMatchingRequestsInOrder) {
    // A two-byte value 0x1234, so the truncation fault has something to cut.
    unit.setParameterInt(SysEx2DataType::MIDIInfo, {}, MIDIInfoParm::portCount, 0x1234, 2);
    auto read = [] {
        auto request = parameterMessage(SysEx2DataType::MIDIInfo, false);
        addParameterList(*request, {MIDIInfoParm::portCount});
        return request;
    };
    // By default each fault is used once, by the first request it matches in the order the faults
    // were injected. withErrorCode(7) has no match filter, yet it takes only request 4.
    // wrongReplyType has no filter either and times(2) lets it take both request 5 and request 6.
    unit.injectFault(Unit::Fault::noAnswer(Unit::RequestMatch::ofType(SysEx2MsgType::SetCmdVal)));
    unit.injectFault(Unit::Fault::truncatedValue(1, Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
    unit.injectFault(Unit::Fault::missingId(Unit::RequestMatch{}.withParameter(MIDIInfoParm::portCount)));
    unit.injectFault(Unit::Fault::withErrorCode(7));
    unit.injectFault(Unit::Fault::wrongReplyType().times(2));

    post(*commandMessage(SysEx2Command::saveGlobal, {0}), 1); // dropped
    post(*read(), 2);                                          // truncated
    post(*read(), 3);                                          // id missing
    post(*read(), 4);                                          // error code
    post(*read(), 5);                                          // Ack for a read
    post(*commandMessage(SysEx2Command::saveGlobal, {0}), 6);  // RetParmVal for a command
    post(*read(), 7);                                          // faults used up

    // Only six answers arrive because the first command is dropped, which is why answers[0]
    // carries transaction id 2.
    const auto answers = inbox.after(6);
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0]->transactionId, 2u);
    // Request 2 meets the truncation fault, which cuts the stored value to the single byte
    // expected here.
    EXPECT_EQ(parameterValuesOf(*answers[0])->values.at(MIDIInfoParm::portCount), hex("24"));
    EXPECT_TRUE(isParameterReply(*answers[1]));
    EXPECT_FALSE(carriesParameter(*answers[1], MIDIInfoParm::portCount));
    EXPECT_EQ(answers[2]->msgType, SysEx2MsgType::Ack);
    EXPECT_EQ(answers[2]->errorCode, 7);
    EXPECT_TRUE(isSetSuccess(*answers[3])) << "an Ack where a RetParmVal belongs";
    EXPECT_EQ(answers[4]->msgType, SysEx2MsgType::RetParmVal);
    EXPECT_EQ(standardParameterValue<int>(*answers[5], MIDIInfoParm::portCount), 0x1234);
    EXPECT_EQ(unit.requests().size(), 7u) << "the unanswered request was still recorded";
}

// Holds only a SetCmdVal with command 2, the command byte saveGlobal uses. Waiting until the
// answer is actually held, before posting the reboot, makes the reordering below deterministic.
TEST_F(BareUnit, HeldAnswerWaitsForTheTestAndLetsOthersPass) {
    unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch::ofType(SysEx2MsgType::SetCmdVal).withCommand(2)));
    post(*commandMessage(SysEx2Command::saveGlobal, {0}), 1);
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    post(*commandMessage(SysEx2Command::rebootApp, {}), 2);
    // The reboot's answer passes the held one and arrives first.
    EXPECT_EQ(inbox.after(1)[0]->transactionId, 2u);

    unit.releaseHeldAnswers();
    const auto answers = inbox.after(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1]->transactionId, 1u);
    // waitForAnswers counts answers the unit has sent, and that count includes the released one.
    EXPECT_TRUE(unit.waitForAnswers(2, patience));
}

// An error-code fault on a SetParmVal both answers the write with code 3 and keeps its value out
// of the store.
TEST_F(BareUnit, ErrorCodeOnAWriteLeavesTheStoreAlone) {
    unit.injectFault(Unit::Fault::withErrorCode(3, Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal)));
    auto write = parameterMessage(SysEx2DataType::DeviceInfo, true);
    addParameterValues(*write).setString(DeviceInfoParm::deviceName, "No");
    post(*write, 1);
    ASSERT_EQ(inbox.after(1).size(), 1u);
    EXPECT_FALSE(unit.parameter(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::deviceName));
}

// A device on a USB MIDI port pair reaches the unit behind it.
TEST(SimulatedUnitOverPorts, DeviceTalksToTheUnitThroughVirtualPorts) {
    RecordedLog log;
    VirtualMidiPortLayer layer;
    const MidiPortInfo info{"Velmora X4 Port 1", "vx4-1"};
    auto farEnd = layer.addPortPair(info);
    Unit unit;
    unit.attach(farEnd);
    unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::serialNumber, "0ABCDEF12");

    // The input callback may fire on a port thread before the device exists, or after it is gone.
    // The atomic pointer stays null at those times, so such messages are dropped.
    std::atomic<SysEx2Device*> target{nullptr};
    auto input = layer.openInput(info.identifier, [&target](MidiInputPort&, const MidiBytes& message) {
        if (SysEx2Device* device = target.load()) {
            device->handleSysExMessage(SysExMessage{ByteSpan(message)});
        }
    });
    auto output = layer.openOutput(info.identifier);
    ASSERT_TRUE(input && output);
    auto device = std::make_shared<SysEx2Device>(input, output, info.name, 0x77, 1);
    // Set before input->start() so that every answer reaching the callback from then on has a
    // device to handle it.
    target.store(device.get());
    input->start();

    // The serial was set on the unit beforehand, so this read returns it through the ports.
    auto serial = getDeviceInfoParm<std::string>(*device, DeviceInfoParm::serialNumber, true);
    EXPECT_EQ(valueWithin(serial), "0ABCDEF12");
    auto written = setDeviceString(*device, DeviceInfoParm::deviceName, "Desk");
    EXPECT_TRUE(valueWithin(written));

    const auto seen = unit.requests();
    // At least these two requests are expected, and the unit recorded them in the order the device
    // sent them: the read first, then the write.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].message->msgType, SysEx2MsgType::GetParmVal);
    EXPECT_EQ(seen[1].message->msgType, SysEx2MsgType::SetParmVal);

    // Input stops first so no callback starts, then the unit stops. The pointer is cleared before
    // the device is released, so a late callback cannot reach a freed device.
    input->stop();
    unit.stop();
    target.store(nullptr);
    device.reset();
}

} // namespace
