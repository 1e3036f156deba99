// The MIDI processor family against a simulated unit: records written and read back, the bytes
// the writes send, refusals, the parameter each stage and half selects and the inner waits of
// the writes that first set a port's feature flags.

#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Connection = QuorvaneDevice::AMPOpConnection;
using MatchHeader = QuorvaneDevice::AMPOpMatchHeader;
using ModifyHeader = QuorvaneDevice::AMPOpModifyHeader;
using Stage = QuorvaneDevice::AMPOp2x8;
using CC = QuorvaneDevice::CCProcessorConfig;

// Flattens a record into its fields in declaration order, so expectations can be written as plain
// integer lists. The vector overload passes a lookup-table half through unchanged, which lets
// roundTrip treat tables like any other record.
std::vector<int> fieldsOf(const Connection& c) {
    return {c.algorithmId, c.flags, c.inputPin, c.outputPin, c.channel, c.outputOrder, c.yExit, c.nExit, c.mExit};
}
std::vector<int> fieldsOf(const MatchHeader& h) { return {h.flags, h.eventTypeMask, h.channelMask}; }
std::vector<int> fieldsOf(const ModifyHeader& h) {
    return {h.flags, h.inEventTypeMask, h.inChannelMask, h.outEventType, h.outChannelMask};
}
std::vector<int> fieldsOf(const Stage& s) {
    return {s.flags,          s.lutId,         s.lutMatchVal,    s.minIn,         s.maxIn,   s.minOut,
            s.maxOut,         s.minDefaultMode, s.minDefaultVal, s.maxDefaultMode, s.maxDefaultVal,
            s.modifyDefaultVal};
}
std::vector<int> fieldsOf(const CC& c) { return {c.mode, c.channelMask, c.ccid1, c.ccid2}; }
std::vector<int> fieldsOf(const std::vector<int>& entries) { return entries; }

// The parameter ids of the reads among the requests.
std::vector<int> readIdsOf(const std::vector<std::shared_ptr<const SysEx2Message>>& requests) {
    // Collects every id of every parameter-list block, in request order. Requests without such a
    // block add nothing, so the result lists exactly the parameters the device asked to read.
    std::vector<int> ids;
    for (const auto& request : requests) {
        if (const auto list = blockOf<const DataBlockParmList>(*request, DataBlockParmList::blockType)) {
            ids.insert(ids.end(), list->ids.begin(), list->ids.end());
        }
    }
    return ids;
}

// Each selector is narrowed to one byte. The tests pass only values in 0..127, so the result
// compares directly with the selectors of the recorded requests.
Unit::Selectors indexSelector(int index) { return {{SysEx2Arg::ampIndex, static_cast<std::uint8_t>(index)}}; }
// A CC processor is addressed by its port and its processor number, in that order.
Unit::Selectors processorSelector(int port, int processor) {
    return {{SysEx2Arg::midiPort, static_cast<std::uint8_t>(port)},
            {SysEx2Arg::ccProcessor, static_cast<std::uint8_t>(processor)}};
}

// Google Test builds a new fixture for each test, so each test starts with a fresh device and
// simulated unit, and nothing written in one test reaches another.
class Processors : public ::testing::Test {
protected:
    RecordedLog log; // first: outlives every thread below
    // Must stay above unit and device, whose initializers bind references into env; declared below
    // them, they would bind to an object not yet constructed.
    DeviceAndUnit<> env;
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;
};

// Writes a record, reads it back and gives its fields.
template <typename Record>
std::function<std::vector<int>(SysEx2Device&)> roundTrip(std::function<std::future<bool>(SysEx2Device&)> write,
                                                         std::function<std::future<Record>(SysEx2Device&)> read) {
    // Captures both callables by value, so the returned function stays usable once the case table
    // is built. The write's value is obtained before the read is issued, which lets the read see
    // the stored record.
    return [=](SysEx2Device& device) {
        auto written = write(device);
        // A failed write is reported, but the read still runs, so the case also shows what the
        // unit holds.
        EXPECT_TRUE(valueWithin(written));
        auto back = read(device);
        return fieldsOf(valueWithin(back));
    };
}

TEST_F(Processors, RecordsWrittenAreReadBack) {
    struct Case {
        const char* name;
        std::function<std::vector<int>(SysEx2Device&)> run;
        std::vector<int> expected;
    };
    // A half with the most entries a half accepts, 121; the refusal test below shows that 122
    // entries are refused.
    std::vector<int> longestHalf;
    for (int i = 0; i < 121; ++i) {
        // Multiplying by 5 spreads the values over the 7-bit range, and the modulo keeps each in
        // 0..127. For example, i = 26 gives 130 % 128 = 2.
        longestHalf.push_back((i * 5) % 128);
    }
    // The cases run in order against the same unit, and "the first stages kept theirs" depends on
    // the stage 2 records written by earlier cases. Match stages come back with five fields and
    // zeros after them even when seven are written. The modify stage 2 write's lutMatchVal of 99
    // comes back as 0.
    const Case cases[] = {
        {"connection",
         roundTrip<Connection>([](SysEx2Device& d) { return d.AMPOpConnectionSet(2, {1, 2, 3, 4, 5, 6, 7, 8, 127}); },
                               [](SysEx2Device& d) { return d.AMPOpConnectionGet(2); }),
         {1, 2, 3, 4, 5, 6, 7, 8, 127}},
        {"match header",
         roundTrip<MatchHeader>([](SysEx2Device& d) { return d.AMPOpMatchHeaderSet(2, {3, 0x70, 0xFFFF}); },
                                [](SysEx2Device& d) { return d.AMPOpMatchHeaderGet(2); }),
         {3, 0x70, 0xFFFF}},
        {"modify header",
         roundTrip<ModifyHeader>(
             [](SysEx2Device& d) { return d.AMPOpModifyHeaderSet(2, {1, 0x10, 0x1FFFFF, 0x20, 0x8001}); },
             [](SysEx2Device& d) { return d.AMPOpModifyHeaderGet(2); }),
         {1, 0x10, 0x1FFFFF, 0x20, 0x8001}},
        {"match stage 2",
         roundTrip<Stage>([](SysEx2Device& d) { return d.AMPOpMatch2x8Set(2, 2, {1, 2, 3, 4, 5, 6, 7}); },
                          [](SysEx2Device& d) { return d.AMPOpMatch2x8Get(2, 2); }),
         {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"match stage 3",
         roundTrip<Stage>([](SysEx2Device& d) { return d.AMPOpMatch2x8Set(2, 3, {9, 8, 7, 6, 5}); },
                          [](SysEx2Device& d) { return d.AMPOpMatch2x8Get(2, 3); }),
         {9, 8, 7, 6, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"modify stage 2: lutMatchVal does not travel",
         roundTrip<Stage>(
             [](SysEx2Device& d) { return d.AMPOpModify2x8Set(2, 2, {1, 2, 99, 4, 5, 6, 7, 8, 9, 10, 11, 12}); },
             [](SysEx2Device& d) { return d.AMPOpModify2x8Get(2, 2); }),
         {1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"modify stage 3",
         roundTrip<Stage>(
             [](SysEx2Device& d) { return d.AMPOpModify2x8Set(2, 3, {12, 11, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1}); },
             [](SysEx2Device& d) { return d.AMPOpModify2x8Get(2, 3); }),
         {12, 11, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"the first stages kept theirs",
         [](SysEx2Device& d) {
             // Reads stage 2 of both kinds after the stage 3 writes. The expected list is the
             // match stage 2 record as written, followed by the first two modify stage 2 fields
             // (1, 2), so the stage 3 writes went to other parameters.
             auto match = d.AMPOpMatch2x8Get(2, 2);
             auto modify = d.AMPOpModify2x8Get(2, 2);
             std::vector<int> both = fieldsOf(valueWithin(match));
             const std::vector<int> second = fieldsOf(valueWithin(modify));
             // The first two modify fields are enough to tell the stage 2 record from the stage 3
             // one, whose first fields are 12 and 11.
             both.insert(both.end(), second.begin(), second.begin() + 2);
             return both;
         },
         {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {"lookup-table half 1",
         roundTrip<std::vector<int>>([](SysEx2Device& d) { return d.AMPLookupTableSet(1, 1, {0, 64, 127}); },
                                     [](SysEx2Device& d) { return d.AMPLookupTableGet(1, 1); }),
         {0, 64, 127}},
        {"the longest lookup-table half",
         roundTrip<std::vector<int>>([=](SysEx2Device& d) { return d.AMPLookupTableSet(2, 0, longestHalf); },
                                     [](SysEx2Device& d) { return d.AMPLookupTableGet(2, 0); }),
         longestHalf},
        {"lookup-table half 0 is another parameter",
         [](SysEx2Device& d) {
             // Half 1 of index 1 was written but half 0 never was, so an empty list shows the two
             // halves are stored apart.
             auto other = d.AMPLookupTableGet(1, 0);
             return valueWithin(other);
         },
         {}},
        {"CC processor in",
         roundTrip<CC>([](SysEx2Device& d) { return d.SetCCProcessorIn(1, 2, {3, 0xFFFF, 7, 72}); },
                       [](SysEx2Device& d) { return d.CCProcessorIn(1, 2); }),
         {3, 0xFFFF, 7, 72}},
        {"CC processor out",
         roundTrip<CC>([](SysEx2Device& d) { return d.SetCCProcessorOut(4, 1, {1, 0x0001, 0, 127}); },
                       [](SysEx2Device& d) { return d.CCProcessorOut(4, 1); }),
         {1, 1, 0, 127}},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, since all cases share one test body.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(device), c.expected);
    }
    // The empty pattern matches every error line, so no case may log an error.
    EXPECT_TRUE(log.matching(LogLevel::ERROR, "").empty());
}

TEST_F(Processors, WritesSendTheirRecordAfterTheFeatureByte) {
    struct Case {
        const char* name;
        std::function<std::future<bool>(SysEx2Device&)> write;
        std::vector<Written> expected;
    };
    // Writes addressed by port first set that side's feature flags: id 8 on the input side and 9
    // on the output side, with 0F for a CC processor and 1F for an algorithm. The record follows.
    // Writes addressed by an operation index send the record alone.
    const Case cases[] = {
        {"SetCCProcessorIn", [](SysEx2Device& d) { return d.SetCCProcessorIn(1, 2, {1, 0xFFFF, 7, 72}); },
         {{portSelector(1), 8, hex("0F")}, {processorSelector(1, 2), 18, hex("01 01 02 03 7F 7F 03 07 04 48")}}},
        {"SetCCProcessorOut", [](SysEx2Device& d) { return d.SetCCProcessorOut(3, 4, {0, 0xFFFF, 0, 0}); },
         {{portSelector(3), 9, hex("0F")}, {processorSelector(3, 4), 19, hex("01 00 02 03 7F 7F 03 00 04 00")}}},
        {"SetAMPAlgorithmIn", [](SysEx2Device& d) { return d.SetAMPAlgorithmIn(2, 7); },
         {{portSelector(2), 8, hex("1F")}, {portSelector(2), 20, hex("07")}}},
        {"SetAMPAlgorithmOut", [](SysEx2Device& d) { return d.SetAMPAlgorithmOut(2, 127); },
         {{portSelector(2), 9, hex("1F")}, {portSelector(2), 21, hex("7F")}}},
        {"SetAMPAlgorithmIn 0", [](SysEx2Device& d) { return d.SetAMPAlgorithmIn(5, 0); },
         {{portSelector(5), 8, hex("1F")}, {portSelector(5), 20, hex("00")}}},
        {"AMPOpMatchHeaderSet", [](SysEx2Device& d) { return d.AMPOpMatchHeaderSet(3, {0, 0, 0xFFFF}); },
         {{indexSelector(3), 4, hex("01 00 02 00 03 03 7F 7F")}}},
        {"AMPLookupTableSet", [](SysEx2Device& d) { return d.AMPLookupTableSet(2, 0, {1, 2, 44}); },
         {{indexSelector(2), 13, hex("00 01 02 2C")}}},
    };
    // Writes accumulate across cases, so seen counts those already checked, and each case compares
    // only the writes it added. For example, after the two CC cases seen is 4, and the first
    // algorithm case must bring the total to 6.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = c.write(device);
        EXPECT_TRUE(valueWithin(written));
        const auto writes = writesOf(env.requestsBeforeMarker());
        // ASSERT, so that a wrong count does not go on to slice from an offset past the end.
        ASSERT_EQ(writes.size(), seen + c.expected.size());
        // The cast is there because iterator arithmetic takes a signed difference.
        EXPECT_EQ(std::vector<Written>(writes.begin() + static_cast<long>(seen), writes.end()), c.expected);
        seen = writes.size();
    }
    // Port 2 keeps both algorithms written above (7 in, 127 out); the later write of 0 went to
    // port 5.
    auto algorithmIn = device.GetAMPAlgorithmIn(2);
    auto algorithmOut = device.GetAMPAlgorithmOut(2);
    EXPECT_EQ(valueWithin(algorithmIn), 7);
    EXPECT_EQ(valueWithin(algorithmOut), 127);
}

TEST_F(Processors, ValuesThatCannotTravelAnswerFalseWithNothingSent) {
    struct Case {
        const char* line;
        std::function<std::future<bool>(SysEx2Device&)> write;
    };
    // Each line is both the trace name and the exact error text expected. The 21-bit mask limit
    // shows against the round-trip test: 0x1FFFFF travels as an inChannelMask, while 0x200000, one
    // past it, is refused.
    const Case cases[] = {
        {"AMPOpConnectionSet: channel 200 does not fit in 0..127; nothing sent",
         [](SysEx2Device& d) { return d.AMPOpConnectionSet(1, {1, 0, 0, 0, 200, 0, 0, 0, 0}); }},
        {"AMPLookupTableSet: entry 2 = 300 does not fit in 0..127; nothing sent",
         [](SysEx2Device& d) { return d.AMPLookupTableSet(1, 0, {5, 6, 300}); }},
        {"AMPLookupTableSet: 122 entries do not fit in one half of at most 121; nothing sent",
         [](SysEx2Device& d) { return d.AMPLookupTableSet(1, 1, std::vector<int>(122, 1)); }},
        {"AMPOpModifyHeaderSet: inChannelMask 2097152 does not fit",
         [](SysEx2Device& d) { return d.AMPOpModifyHeaderSet(1, {0, 0, 0x200000, 0, 0}); }},
        {"AMPOpMatch2x8Set: maxIn 128 does not fit",
         [](SysEx2Device& d) { return d.AMPOpMatch2x8Set(1, 2, {0, 0, 0, 0, 128}); }},
        {"SetCCProcessorIn: mode 5 does not fit in 0..3; nothing sent",
         [](SysEx2Device& d) { return d.SetCCProcessorIn(1, 2, {5, 0xFFFF, 7, 2}); }},
        {"SetCCProcessorOut: ccid2 200 does not fit in 0..127; nothing sent",
         [](SysEx2Device& d) { return d.SetCCProcessorOut(1, 2, {1, 0xFFFF, 7, 200}); }},
        {"SetAMPAlgorithmIn: algorithm 128 does not fit in 0..127; nothing sent",
         [](SysEx2Device& d) { return d.SetAMPAlgorithmIn(1, 128); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto refused = c.write(device);
        // Checked with a zero wait instead of valueWithin, so a refusal that needed a round trip
        // to the unit fails the test.
        ASSERT_EQ(refused.wait_for(0s), std::future_status::ready) << "answered at once";
        EXPECT_FALSE(refused.get());
        // Exactly one error line per refusal, matched by the case's own text.
        EXPECT_EQ(log.matching(LogLevel::ERROR, c.line).size(), 1u);
    }
    // Checked once after all cases: not one request left the device, not even the feature-flag
    // write that port writes otherwise send before the record.
    EXPECT_TRUE(env.requestsBeforeMarker().empty()) << "not even a feature write";
}

TEST_F(Processors, SelectorsOutside7BitsAreRefused) {
    struct Case {
        const char* line;
        std::function<void(SysEx2Device&)> call;
    };
    // A failed ASSERT inside this lambda returns only from the lambda. A future that is not ready
    // skips the get, but the test moves on to the next case.
    const auto refusedWith = [](auto future) {
        ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
        // The refusal arrives as a std::out_of_range stored in the future, not as an exception
        // thrown by the call itself.
        EXPECT_THROW(future.get(), std::out_of_range);
    };
    // Covers both sides of 0..127, from -1 below to 128 and above, with empty records, so the
    // selector is refused whatever the record holds.
    const Case cases[] = {
        {"AMPOpConnectionGet: index 129", [&](SysEx2Device& d) { refusedWith(d.AMPOpConnectionGet(129)); }},
        {"AMPOpModify2x8Set: index -1", [&](SysEx2Device& d) { refusedWith(d.AMPOpModify2x8Set(-1, 3, {})); }},
        {"AMPLookupTableSet: index 200", [&](SysEx2Device& d) { refusedWith(d.AMPLookupTableSet(200, 0, {1})); }},
        {"CCProcessorIn: processor 128", [&](SysEx2Device& d) { refusedWith(d.CCProcessorIn(1, 128)); }},
        {"SetCCProcessorOut: port 300", [&](SysEx2Device& d) { refusedWith(d.SetCCProcessorOut(300, 1, {})); }},
        {"GetAMPAlgorithmOut: port 128", [&](SysEx2Device& d) { refusedWith(d.GetAMPAlgorithmOut(128)); }},
        {"SetAMPAlgorithmIn: port 129", [&](SysEx2Device& d) { refusedWith(d.SetAMPAlgorithmIn(129, 1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        c.call(device);
        EXPECT_EQ(log.matching(LogLevel::ERROR, c.line).size(), 1u);
    }
    // No refused selector sent anything, so the unit received no request.
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

TEST_F(Processors, StagesAndHalvesSelectTheirParameter) {
    for (int selector : {0, 1, 2, 3, 4}) {
        auto match = device.AMPOpMatch2x8Get(1, selector);
        auto modify = device.AMPOpModify2x8Get(1, selector);
        auto table = device.AMPLookupTableGet(1, selector);
        // Waiting here means the next selector's requests are issued only after these complete,
        // which keeps the recorded order fixed.
        valueWithin(match);
        valueWithin(modify);
        valueWithin(table);
    }
    // Per selector, the ids are match, modify and table. Only stage 3 picks other stage parameters
    // (6 and 10 instead of 5 and 9). Only half 1 picks the other table parameter (14 instead of
    // 13). Selectors 0, 1 and 4 read the same parameters as stage 2 and half 0.
    EXPECT_EQ(readIdsOf(env.requestsBeforeMarker()),
              (std::vector<int>{5, 9, 13, 5, 9, 14, 5, 9, 13, 6, 10, 13, 5, 9, 13}));
}

TEST_F(Processors, ReadsTakeWhateverAnswerComes) {
    // Bytes the unit holds as they are: a truncated mask reads 0, an unknown field ends the walk.
    unit.setParameter(SysEx2DataType::MIDIFeature, indexSelector(5), MIDIFeatureParm::ampMatchHeader,
                      hex("01 05 03 01"));
    unit.setParameter(SysEx2DataType::MIDIFeature, indexSelector(5), MIDIFeatureParm::ampConnection,
                      hex("01 04 0C 09 02 01"));
    unit.setParameter(SysEx2DataType::MIDIFeature, indexSelector(5), MIDIFeatureParm::ampLookupTable, hex("00"));
    unit.setParameter(SysEx2DataType::MIDIPortInfo, processorSelector(1, 1), MIDIPortInfoParm::ccProcessorIn,
                      hex("03 40 09 01 04 41"));
    // Each read targets index 5, or processor 1 of port 1, where the raw bytes above are stored.
    auto header = device.AMPOpMatchHeaderGet(5);
    auto connection = device.AMPOpConnectionGet(5);
    auto table = device.AMPLookupTableGet(5, 0);
    auto processor = device.CCProcessorIn(1, 1);
    // The expectations show what each read kept. The header has flags 5 with both masks 0, the
    // connection only its algorithmId 4, the one-byte table reads empty, and the processor only
    // ccid1 64.
    EXPECT_EQ(fieldsOf(valueWithin(header)), (std::vector<int>{5, 0, 0}));
    EXPECT_EQ(fieldsOf(valueWithin(connection)), (std::vector<int>{4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(valueWithin(table), std::vector<int>{});
    EXPECT_EQ(fieldsOf(valueWithin(processor)), (std::vector<int>{0, 0, 64, 0}));

    // An answer of another type carries no value: the empty result, and no line.
    unit.injectFault(Unit::Fault::wrongReplyType(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)).times(4));
    auto acked = device.AMPOpConnectionGet(5);
    auto ackedProcessor = device.CCProcessorIn(1, 1);
    auto ackedTable = device.AMPLookupTableGet(1, 1);
    auto ackedMax = device.GetAMPOpMax();
    // All fields are zero, not the bytes stored at index 5 above, because the value comes from the
    // reply alone.
    EXPECT_EQ(fieldsOf(valueWithin(acked)), (std::vector<int>(9, 0)));
    EXPECT_EQ(fieldsOf(valueWithin(ackedProcessor)), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(valueWithin(ackedTable), std::vector<int>{});
    EXPECT_EQ(valueWithin(ackedMax), 0);
    // No line of any level was logged in the whole test, for neither the odd bytes nor the wrong
    // reply types.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Processors, MaximaComeFromMIDIInfo) {
    auto algorithms = device.GetAMPAlgMax();
    auto operations = device.GetAMPOpMax();
    auto tables = device.GetAMPLUTMax();
    auto arguments = device.GetAMPOPAMax();
    auto processors = device.CCProcessorMax();
    // The simulated unit holds these maxima without any setup in this test.
    EXPECT_EQ(valueWithin(algorithms), 5);
    EXPECT_EQ(valueWithin(operations), 8);
    EXPECT_EQ(valueWithin(tables), 2);
    EXPECT_EQ(valueWithin(arguments), 16);
    EXPECT_EQ(valueWithin(processors), 4);
    // One read per maximum, issued in call order.
    EXPECT_EQ(readIdsOf(env.requestsBeforeMarker()), (std::vector<int>{11, 12, 14, 15, 18}));
}

TEST_F(Processors, AFeatureWriteThatFailsOrIsLateKeepsTheSettingUnwritten) {
    // Refused: false as soon as the refusal comes.
    unit.injectFault(
        Unit::Fault::withErrorCode(5, Unit::RequestMatch{}.withParameter(MIDIPortInfoParm::featureFlagsIn)).times(2));
    auto refused = device.SetAMPAlgorithmIn(2, 7);
    EXPECT_FALSE(valueWithin(refused));
    auto refusedProcessor = device.SetCCProcessorIn(2, 1, {1, 0xFFFF, 1, 2});
    EXPECT_FALSE(valueWithin(refusedProcessor));

    // Held past the algorithm write's second and the CC write's 200 ms.
    unit.injectFault(
        Unit::Fault::holdAnswer(Unit::RequestMatch{}.withParameter(MIDIPortInfoParm::featureFlagsOut)).times(2));
    // Both output-side writes wait for their held feature answer. The algorithm write gives up
    // after 1000 ms and the CC write after 200 ms; each answers false and logs one warning.
    auto late = device.SetAMPAlgorithmOut(2, 7);
    EXPECT_FALSE(valueWithin(late));
    auto lateProcessor = device.SetCCProcessorOut(2, 1, {1, 0xFFFF, 1, 2});
    EXPECT_FALSE(valueWithin(lateProcessor));
    EXPECT_EQ(log.matching(LogLevel::WARN, "SetCCProcessorOut: inner result not ready within 200 ms").size(), 1u);
    EXPECT_EQ(log.matching(LogLevel::WARN, "ampAlgorithmSet: inner result not ready within 1000 ms").size(), 1u);
    // Released only after both writes have given up, so the late answers arrive when nothing waits
    // for them, and no record write follows.
    unit.releaseHeldAnswers();

    const auto writes = writesOf(env.requestsBeforeMarker());
    // Checked after the release, so late answers would have shown here as record writes.
    ASSERT_EQ(writes.size(), 4u) << "the four feature writes only";
    for (const Written& write : writes) {
        EXPECT_TRUE(write.id == MIDIPortInfoParm::featureFlagsIn || write.id == MIDIPortInfoParm::featureFlagsOut);
    }
    // None of the four settings exists on the unit, whether its feature write was refused or
    // answered late.
    EXPECT_FALSE(unit.parameter(SysEx2DataType::MIDIPortInfo, portSelector(2), MIDIPortInfoParm::ampAlgorithmIn));
    EXPECT_FALSE(unit.parameter(SysEx2DataType::MIDIPortInfo, portSelector(2), MIDIPortInfoParm::ampAlgorithmOut));
    EXPECT_FALSE(
        unit.parameter(SysEx2DataType::MIDIPortInfo, processorSelector(2, 1), MIDIPortInfoParm::ccProcessorIn));
    EXPECT_FALSE(
        unit.parameter(SysEx2DataType::MIDIPortInfo, processorSelector(2, 1), MIDIPortInfoParm::ccProcessorOut));
}

} // namespace
