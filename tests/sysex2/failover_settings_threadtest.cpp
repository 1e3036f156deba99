// Failover mode, flags, triggers and the fixed recovery answers against a simulated unit.

#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ManualClock.h"
#include "support/StandardStreamCapture.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;

// Ids of the two trigger records. Each record is one multi-byte value. In the expected bytes
// below, the level is the second byte, the channel is the fourth and the timeout is the last two.
constexpr std::uint8_t audioRecord = DeviceFeatureParm::audioTrigger;
constexpr std::uint8_t midiRecord = DeviceFeatureParm::midiTrigger;

// Each test gets a fresh device wired to a fresh simulated unit. The helpers inspect what the unit
// received, and the matchers aim injected faults at one parameter's requests.
class FailoverSettings : public ::testing::Test {
protected:
    // The reads of one parameter the unit has seen, counted after every earlier request.
    std::size_t readsOf(std::uint8_t id) {
        // Only device-feature reads whose id list is exactly this one id are counted, so a read
        // naming several ids at once counts for none of them.
        std::size_t found = 0;
        for (const auto& request : env.requestsBeforeMarker()) {
            auto list = blockOf<const DataBlockParmList>(*request, DataBlockParmList::blockType);
            if (request->msgType == SysEx2MsgType::GetParmVal && request->dataType == deviceFeature && list &&
                list->ids == std::vector<std::uint8_t>{id}) {
                ++found;
            }
        }
        return found;
    }

    // The values written to one parameter, in the order the unit saw them.
    std::vector<ByteVector> writesOf(std::uint8_t id) {
        std::vector<ByteVector> found;
        for (const auto& request : env.requestsBeforeMarker()) {
            auto values = blockOf<const DataBlockParmVal>(*request, DataBlockParmVal::blockType);
            // No data-type check is made here: any SetParmVal whose value block holds the id
            // counts, with one entry per request.
            if (request->msgType == SysEx2MsgType::SetParmVal && values && values->values.count(id) != 0) {
                found.push_back(values->values.at(id));
            }
        }
        return found;
    }

    // Matches a read or write naming the parameter, so a fault built on it hits only that
    // parameter's requests.
    static Unit::RequestMatch readOf(std::uint8_t id) {
        return Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withParameter(id);
    }
    static Unit::RequestMatch writeOf(std::uint8_t id) {
        return Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal).withParameter(id);
    }

    // The log is declared before env, so it exists for env's whole life. The references to unit
    // and device must stay declared after env, because members are initialised in declaration
    // order.
    RecordedLog log;
    DeviceAndUnit<> env;
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;
};

TEST_F(FailoverSettings, FlagBitsReadAndChangeOneAtATime) {
    // 0x0B is binary 1011. Bit 0 reads as auto-arm, bit 1 as auto-switch and bit 3 as MIDI panic,
    // while bit 2, the clear-alarm bit, is off; the cases below use the same positions.
    unit.setParameter(deviceFeature, {}, DeviceFeatureParm::failoverFlags, {0x0B});
    auto autoArm = device.GetAutoArm();
    auto autoSwitch = device.GetAutoSwitchScene();
    auto clearAlarm = device.GetFailoverClearAlarm();
    auto midiPanic = device.GetFailoverMidiPanic();
    EXPECT_TRUE(valueWithin(autoArm));
    EXPECT_TRUE(valueWithin(autoSwitch));
    EXPECT_FALSE(valueWithin(clearAlarm));
    EXPECT_TRUE(valueWithin(midiPanic));

    struct Case {
        std::uint8_t before;
        std::function<std::future<bool>(SysEx2Device&)> write;
        std::uint8_t after;
    };
    // Each case changes one bit and must keep all the others: 0x0E with bit 0 set gives 0x0F, and
    // 0x7F without bit 2 gives 0x7B. The repeated cases show that asking for a bit already in that
    // state still succeeds and leaves the byte as it was.
    const std::vector<Case> cases{
        {0x0E, [](SysEx2Device& d) { return d.SetAutoArm(true); }, 0x0F},
        {0x0F, [](SysEx2Device& d) { return d.SetAutoArm(true); }, 0x0F},
        {0x70, [](SysEx2Device& d) { return d.SetAutoSwitchScene(true); }, 0x72}, // bits 4 to 6 stay
        {0x08, [](SysEx2Device& d) { return d.SetFailoverMidiPanic(false); }, 0x00},
        {0x00, [](SysEx2Device& d) { return d.SetFailoverMidiPanic(false); }, 0x00},
        {0x7F, [](SysEx2Device& d) { return d.SetFailoverClearAlarm(false); }, 0x7B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        // The unit's byte is reset for each case, so the setter's own read sees c.before.
        unit.setParameter(deviceFeature, {}, DeviceFeatureParm::failoverFlags, {c.before});
        auto written = c.write(device);
        // The setter finishes its read and its write before returning, so the future is already
        // ready with zero wait.
        ASSERT_EQ(written.wait_for(0s), std::future_status::ready) << "ready when it returns";
        EXPECT_TRUE(written.get());
        EXPECT_EQ(unit.parameter(deviceFeature, {}, DeviceFeatureParm::failoverFlags), ByteVector{c.after});
    }
}

TEST_F(FailoverSettings, FlagsNotReadInTimeGiveFalseAndWriteNothing) {
    // times(2) holds both the getter's read and the setter's read of the flags byte. Each call
    // gives up without the answer, and the setter, lacking the current byte, writes nothing.
    unit.injectFault(Unit::Fault::holdAnswer(readOf(DeviceFeatureParm::failoverFlags)).times(2));
    auto read = device.GetFailoverMidiPanic();
    ASSERT_EQ(read.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(read.get());
    auto write = device.SetAutoArm(true);
    ASSERT_EQ(write.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(write.get());
    EXPECT_TRUE(writesOf(DeviceFeatureParm::failoverFlags).empty());
    // Lets the held answers go before the fixture is destroyed.
    unit.releaseHeldAnswers();
}

TEST_F(FailoverSettings, AFlagsReadOfAnotherKindIsThrownToTheCaller) {
    // Both reads get a reply of the wrong kind. The setter's future then breaks just like the
    // getter's, instead of writing.
    unit.injectFault(Unit::Fault::wrongReplyType(readOf(DeviceFeatureParm::failoverFlags)).times(2));
    EXPECT_THROW(device.GetAutoArm().get(), std::future_error);
    EXPECT_THROW(device.SetAutoArm(true).get(), std::future_error);
    EXPECT_TRUE(writesOf(DeviceFeatureParm::failoverFlags).empty());
}

TEST_F(FailoverSettings, ConcurrentFlagWritesKeepEachOthersBits) {
    // The second writer waits for the first's read and write: on a clock that stands still
    // neither runs out, however slow the machine.
    ManualClock clock;
    // The clock never advances, so no wait can time out, and the outcome rests only on the order
    // of the two read-modify-write sequences.
    device.setWaitClock(clock.source());
    unit.setParameter(deviceFeature, {}, DeviceFeatureParm::failoverFlags, {0x00});
    std::thread other([this] {
        auto panic = device.SetFailoverMidiPanic(true);
        EXPECT_TRUE(panic.get());
    });
    auto arm = device.SetAutoArm(true);
    EXPECT_TRUE(arm.get());
    other.join();
    // 0x09 is bit 3 from the panic write plus bit 0 from the arm write. If either writer had
    // started from a byte read before the other's write, one of the bits would be missing.
    EXPECT_EQ(unit.parameter(deviceFeature, {}, DeviceFeatureParm::failoverFlags), hex("09"));
}

TEST_F(FailoverSettings, FailoverModeReadsAndWrites) {
    auto mode = device.FailoverMode();
    // Before any write, the simulated unit's failover mode is 1.
    EXPECT_EQ(valueWithin(mode), 1);

    // A reply that lacks the parameter reads as 0, not as an error.
    unit.injectFault(Unit::Fault::missingId(readOf(DeviceFeatureParm::failoverMode)));
    auto missing = device.FailoverMode();
    EXPECT_EQ(valueWithin(missing), 0);

    // A wrong kind of reply breaks the future and logs exactly one error line naming FailoverMode.
    unit.injectFault(Unit::Fault::wrongReplyType(readOf(DeviceFeatureParm::failoverMode)));
    auto wrong = device.FailoverMode();
    ASSERT_EQ(wrong.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(wrong.get(), std::future_error);
    const auto lines = log.matching(LogLevel::ERROR, "SysEx2Device::FailoverMode get a response with wrong response type");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("response type"), std::string::npos);
    EXPECT_NE(lines[0].find("64"), std::string::npos);

    // Captures standard output. Every SetFailoverMode call prints its value, including the refused
    // 200, as the expected text shows.
    StandardStreamCapture output;
    auto set = device.SetFailoverMode(2);
    EXPECT_TRUE(valueWithin(set));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, DeviceFeatureParm::failoverMode), hex("02"));
    // Error code 3 in the acknowledgement makes the write report false.
    unit.injectFault(Unit::Fault::withErrorCode(3, writeOf(DeviceFeatureParm::failoverMode)));
    auto refused = device.SetFailoverMode(1);
    EXPECT_FALSE(valueWithin(refused));
    // Counted before the 200 call, so the later comparison shows that this call added no write.
    const std::size_t written = writesOf(DeviceFeatureParm::failoverMode).size();
    auto tooLarge = device.SetFailoverMode(200);
    ASSERT_EQ(tooLarge.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(tooLarge.get());
    EXPECT_EQ(writesOf(DeviceFeatureParm::failoverMode).size(), written) << "200 is not masked and sent";
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetFailoverMode: value 200").size(), 1u);
    EXPECT_EQ(output.text(),
              "TESTING SET FAILOVER MODE 2\nTESTING SET FAILOVER MODE 1\nTESTING SET FAILOVER MODE 200\n");
}

TEST_F(FailoverSettings, TriggerModeReadsAndWrites) {
    auto mode = device.TriggerMode();
    // Before any write, the unit's trigger mode is 3.
    EXPECT_EQ(valueWithin(mode), 3);
    auto set = device.SetTriggerMode(4);
    EXPECT_TRUE(valueWithin(set));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, DeviceFeatureParm::triggerMode), hex("04"));
    // -1 is refused, and the unit keeps the 04 written just before.
    auto negative = device.SetTriggerMode(-1);
    EXPECT_FALSE(valueWithin(negative));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, DeviceFeatureParm::triggerMode), hex("04"));
    // The widest value one 7-bit byte carries goes out; one more is refused unsent.
    auto widest = device.SetTriggerMode(127);
    EXPECT_TRUE(valueWithin(widest));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, 21), hex("7F"));
    auto tooWide = device.SetTriggerMode(128);
    EXPECT_FALSE(valueWithin(tooWide));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, 21), hex("7F"));
}

TEST_F(FailoverSettings, AKnownRecordIsWrittenWithOneFieldChanged) {
    // Seeds the audio record. AudioTimeout reads it once and the device keeps it. 800 equals 6 ×
    // 128 + 0x20, which matches the last two bytes 06 20 taken as 7-bit halves.
    unit.setParameter(deviceFeature, {}, audioRecord, hex("01 01 02 02 03 06 20"));
    auto timeout = device.AudioTimeout();
    EXPECT_EQ(valueWithin(timeout), 800);
    // Only the second byte changes, from 01 to 03. The rest comes from the kept record, without a
    // second read.
    auto level = device.SetAudioTriggerLevel(3);
    EXPECT_TRUE(valueWithin(level));
    EXPECT_EQ(writesOf(audioRecord), std::vector<ByteVector>{hex("01 03 02 02 03 06 20")});
    EXPECT_EQ(readsOf(audioRecord), 1u) << "no second read";
    // Acknowledged: the next write starts from what was written.
    auto zero = device.SetAudioTimeout(0);
    EXPECT_TRUE(valueWithin(zero));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, audioRecord), hex("01 03 02 02 03 00 00"));
    EXPECT_EQ(readsOf(audioRecord), 1u);
}

TEST_F(FailoverSettings, AnUnknownRecordIsReadBeforeItIsWritten) {
    // No record is known yet, so the setter reads one first. The unit's level 02 and channel 03
    // are kept, and 80 lands as 00 50 in the last two bytes.
    auto timeout = device.SetMidiTimeout(80);
    EXPECT_TRUE(valueWithin(timeout));
    EXPECT_EQ(readsOf(midiRecord), 1u);
    EXPECT_EQ(unit.parameter(deviceFeature, {}, midiRecord), hex("01 02 02 03 03 00 50"))
        << "the unit's level and channel with the new timeout";
}

TEST_F(FailoverSettings, AWriteWithoutTheRecordSendsNothing) {
    // A held read makes the setter give up at once with false, and a reply without the record does
    // the same. Neither sends a record built without the unit's fields.
    unit.injectFault(Unit::Fault::holdAnswer(readOf(midiRecord)));
    auto late = device.SetMidiTimeout(80);
    ASSERT_EQ(late.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(late.get());
    unit.releaseHeldAnswers();

    unit.injectFault(Unit::Fault::missingId(readOf(audioRecord)));
    auto missing = device.SetAudioTriggerChannel(4);
    EXPECT_FALSE(valueWithin(missing));

    EXPECT_TRUE(writesOf(midiRecord).empty());
    EXPECT_TRUE(writesOf(audioRecord).empty());
}

TEST_F(FailoverSettings, AWriteNotAcknowledgedIsReadAgainBeforeTheNextWrite) {
    // The first write reads the record once. Because it is acknowledged, the written record
    // becomes the known one.
    auto first = device.SetMidiTriggerLevel(3);
    EXPECT_TRUE(valueWithin(first));
    EXPECT_EQ(readsOf(midiRecord), 1u);
    unit.injectFault(Unit::Fault::withErrorCode(3, writeOf(midiRecord)));
    // This write, refused with error code 3, builds from the known record without a read, but the
    // record it sent is not kept as known.
    auto refused = device.SetMidiTriggerChannel(9);
    EXPECT_FALSE(valueWithin(refused));
    EXPECT_EQ(readsOf(midiRecord), 1u);
    // After the refusal, the next write reads again, bringing the count to 2. It carries the
    // unit's channel 03 rather than the refused 09.
    auto next = device.SetMidiTriggerLevel(1);
    EXPECT_TRUE(valueWithin(next));
    EXPECT_EQ(readsOf(midiRecord), 2u);
    EXPECT_EQ(unit.parameter(deviceFeature, {}, midiRecord), hex("01 01 02 03 03 01 40"))
        << "the refused channel is not sent again";
}

// A write the unit has not yet acknowledged may still be refused: the next write starts from the
// unit's record, not from the one sent.
TEST_F(FailoverSettings, AWriteStillUnacknowledgedIsReadAgainBeforeTheNextWrite) {
    // Reading the channel makes the record known, so the first write needs no read.
    auto known = device.MidiTriggerChannel();
    EXPECT_EQ(valueWithin(known), 3);
    unit.injectFault(Unit::Fault::holdAnswer(writeOf(midiRecord)));
    auto first = device.SetMidiTriggerLevel(1);
    // Waits until the first write has reached the unit and is held, so the change below happens
    // after it was sent.
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    // Meanwhile the unit's record differs from what was sent in its time-out.
    unit.setParameter(deviceFeature, {}, midiRecord, hex("01 01 02 03 03 00 10"));
    // While the first write is unacknowledged, the second reads the record again. It keeps the
    // unit's level 01 and timeout 00 10 and changes only the channel to 09. It completes while the
    // first's answer is still held.
    auto second = device.SetMidiTriggerChannel(9);
    EXPECT_TRUE(valueWithin(second));
    unit.releaseHeldAnswers();
    // Releasing the held answer acknowledges the first write.
    EXPECT_TRUE(valueWithin(first));
    EXPECT_EQ(readsOf(midiRecord), 2u);
    EXPECT_EQ(unit.parameter(deviceFeature, {}, midiRecord), hex("01 01 02 09 03 00 10"));
}

TEST_F(FailoverSettings, ReadsRefreshOnlyTheirOwnRecordAndOnlyWithTheValue) {
    // The channel read leaves the MIDI record known, so the level write needs no read. The audio
    // record was never read, so its write needs one.
    auto channel = device.MidiTriggerChannel();
    EXPECT_EQ(valueWithin(channel), 3);
    auto midiLevel = device.SetMidiTriggerLevel(3);
    EXPECT_TRUE(valueWithin(midiLevel));
    EXPECT_EQ(readsOf(midiRecord), 1u);
    auto audioLevel = device.SetAudioTriggerLevel(2);
    EXPECT_TRUE(valueWithin(audioLevel));
    EXPECT_EQ(readsOf(audioRecord), 1u) << "the audio record was not known";

    // An answer without the record reads 0 and leaves the known record.
    unit.injectFault(Unit::Fault::missingId(readOf(audioRecord)));
    auto missing = device.AudioTimeout();
    EXPECT_EQ(valueWithin(missing), 0);
    auto audioChannel = device.SetAudioTriggerChannel(7);
    EXPECT_TRUE(valueWithin(audioChannel));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, audioRecord), hex("01 02 02 07 03 06 20"));
}

TEST_F(FailoverSettings, TriggerReadsOfAnotherKindEndBroken) {
    // A wrong kind of reply to the audio record read breaks the level getter's future. The error
    // line is logged under getSystemEventImp's name, not under AudioTriggerLevel's.
    unit.injectFault(Unit::Fault::wrongReplyType(readOf(audioRecord)));
    auto level = device.AudioTriggerLevel();
    ASSERT_EQ(level.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(level.get(), std::future_error);
    const auto lines =
        log.matching(LogLevel::ERROR, "SysEx2Device::getSystemEventImp get a response with wrong response type");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("response type"), std::string::npos);
}

TEST_F(FailoverSettings, ValuesThatCannotTravelAreRefused) {
    StandardStreamCapture output;
    struct Case {
        const char* name;
        std::function<std::future<bool>(SysEx2Device&)> write;
    };
    const std::vector<Case> cases{
        {"SetMidiTimeout", [](SysEx2Device& d) { return d.SetMidiTimeout(0); }},
        {"SetMidiTimeout", [](SysEx2Device& d) { return d.SetMidiTimeout(16384); }},
        {"SetAudioTimeout", [](SysEx2Device& d) { return d.SetAudioTimeout(-8); }},
        {"SetAudioTriggerLevel", [](SysEx2Device& d) { return d.SetAudioTriggerLevel(128); }},
        {"SetMidiTriggerChannel", [](SysEx2Device& d) { return d.SetMidiTriggerChannel(-1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases share the name SetMidiTimeout, so the error count is taken before each call
        // rather than once.
        const std::size_t before = log.matching(LogLevel::ERROR, c.name).size();
        auto written = c.write(device);
        ASSERT_EQ(written.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(written.get());
        EXPECT_EQ(log.matching(LogLevel::ERROR, c.name).size(), before + 1);
    }
    // Refusals happen before any request, so the unit never even sees the record read.
    EXPECT_TRUE(env.requestsBeforeMarker().empty()) << "nothing sent, not even a read";
    // Only one printed line appears over all five refusals.
    EXPECT_EQ(output.text(), "BAD SET MIDI TIMEMOUT\n");
}

// Reads refresh the record on the reply thread while writes change it on another: every record
// sent carries the unit's channel and timeout, never a torn or zeroed field.
TEST_F(FailoverSettings, RepliesRacingWritesNeverSendATornRecord) {
    // The reader thread's AudioTimeout replies refresh the kept audio record while this thread
    // writes levels 1, 2 and 3 in turn.
    constexpr int rounds = 40;
    std::thread reader([this] {
        for (int i = 0; i < rounds; ++i) {
            auto timeout = device.AudioTimeout();
            EXPECT_EQ(valueWithin(timeout), 800);
        }
    });
    for (int i = 0; i < rounds; ++i) {
        auto level = device.SetAudioTriggerLevel(1 + i % 3);
        EXPECT_TRUE(valueWithin(level));
    }
    reader.join();
    const auto sent = writesOf(audioRecord);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(rounds));
    // Only the second byte, the level, may vary. From index 2 on, every sent record must hold the
    // unit's own bytes, including channel 05 and timeout 06 20.
    for (const auto& record : sent) {
        ASSERT_EQ(record.size(), 7u);
        EXPECT_EQ(ByteVector(record.begin() + 2, record.end()), hex("02 05 03 06 20"));
    }
}

TEST_F(FailoverSettings, RecoverySettingsAreFixedAnswers) {
    // Each recovery call answers at once from fixed values. Sets report true; gets return 0, false
    // or 17 zero ports whatever was set before; and nothing is sent.
    auto ports = device.GetRecoveryPorts();
    ASSERT_EQ(ports.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(ports.get(), std::vector<int>(17, 0));
    EXPECT_TRUE(device.SetRecoveryFlags(5).get());
    EXPECT_EQ(device.GetRecoveryFlags().get(), 0);
    EXPECT_TRUE(device.SetRecoveryChannels(0xFFFF).get());
    EXPECT_EQ(device.GetRecoveryChannels().get(), 0);
    EXPECT_TRUE(device.SetMidiRecoveryMode(true).get());
    EXPECT_FALSE(device.GetMidiRecoveryMode().get());
    EXPECT_TRUE(device.SetRecoveryPorts({1, 2}).get());
    EXPECT_EQ(device.GetRecoveryPorts().get(), std::vector<int>(17, 0));
    EXPECT_TRUE(device.AutoRoute().get());
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

} // namespace
