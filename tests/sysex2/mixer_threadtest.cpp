// The mixer operations against the simulated unit: the request bodies, the port of the model,
// the records' fields, answers of the wrong type, the held model code and refused selectors.

#include "sysex2/SysEx2TestSupport.h"
#include "sysex2/CompositeWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Match = Unit::RequestMatch;
using Fault = Unit::Fault;


// The mixer requests among what the device sent (the model-code read left out).
std::vector<std::shared_ptr<const SysEx2Message>> mixerRequests(DeviceAndUnit<>& pair) {
    std::vector<std::shared_ptr<const SysEx2Message>> found;
    for (const auto& request : pair.requestsBeforeMarker()) {
        // Keeps only AudioChannelInfo requests, the data type of every mixer read and write.
        if (request->dataType == audioChannelInfo) {
            found.push_back(request);
        }
    }
    return found;
}

// Withholds the unit's answers to the model-code read. times(20) lets the fault match more than
// one such read, as several operations in one test each need the model code.
Fault heldModelCode() {
    return Fault::holdAnswer(Match::ofType(SysEx2MsgType::GetParmVal)
                                 .withDataType(SysEx2DataType::DeviceInfo)
                                 .withParameter(DeviceInfoParm::modelCode))
        .times(20);
}

// "true"/"false", or "out_of_range: <text>" when the future holds it.
template <typename T>
std::string endingOf(std::future<T> future) {
    // future.get() rethrows whatever the future holds. Only std::out_of_range is turned into text,
    // so any other exception still fails the test.
    try {
        T value = future.get();
        if constexpr (std::is_same_v<T, bool>) {
            return value ? "true" : "false";
        } else {
            // A non-bool value is reported only as "value", since the refusal cases compare just
            // how the call ended.
            return "value";
        }
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    }
}

// An output is any side but 0 (argument 18, record 6), so the mixer's outputs named by side 2 in
// place of 1 send the same bytes; only side 0 against another side shows on the wire.
TEST(MixerOperations, SendTheWireBodiesOnTheModelPort) {
    // One wire-body case: the model code set on the unit, the call to make, and the full expected
    // body of the single mixer request it sends.
    struct Case {
        const char* name;
        const char* model;
        std::function<void(QuorvaneDevice&)> call;
        const char* body;
    };
    const Case cases[] = {
        {"MixerInputLevel channel 3", "vx4-8", [](QuorvaneDevice& d) { d.MixerInputLevel(1, 2, 3); },
         "03 0A 02 07 04 02 10 04 11 03 04 01 01 05"},
        {"SetMixerInputLevel channel 3, -10 dB", "vx4-8", [](QuorvaneDevice& d) { d.SetMixerInputLevel(1, 2, 3, -10.0); },
         "10 0A 02 07 04 02 10 04 11 03 09 03 01 06 05 10 7F 6C 00"},
        {"SetMixerOutputLevel -10 dB", "vx4-8", [](QuorvaneDevice& d) { d.SetMixerOutputLevel(3, -10.0); },
         "10 0A 02 09 04 03 10 04 12 01 14 01 09 03 01 06 06 10 7F 6C 00"},
        {"MixerOutputLevel(7) asks output 1 with 20 = 1", "vx4-8", [](QuorvaneDevice& d) { d.MixerOutputLevel(7); },
         "03 0A 02 09 04 03 10 04 12 01 14 01 04 01 01 06"},
        {"MixerOutputMuteStatus(2): 18 = 2, no 20", "vx4-8", [](QuorvaneDevice& d) { d.MixerOutputMuteStatus(2); },
         "03 0A 02 07 04 02 10 04 12 02 04 01 01 06"},
        {"SetMixerOutputMuteStatus(2, true)", "vx4-8", [](QuorvaneDevice& d) { d.SetMixerOutputMuteStatus(2, true); },
         "10 0A 02 07 04 02 10 04 12 02 07 03 01 04 06 01 01"},
        {"SetMixerInputPan -64", "vx4-8", [](QuorvaneDevice& d) { d.SetMixerInputPan(0, 0, 3, -64); },
         "10 0A 02 07 04 02 10 04 11 03 09 03 01 06 05 13 7F 7F 40"},
        {"SetMixerInputSolo on lumbrx-2D goes to port 5", "lumbrx-2D",
         [](QuorvaneDevice& d) { d.SetMixerInputSolo(0, 0, 2, true); },
         "10 0A 02 07 04 02 10 05 11 02 07 03 01 04 05 06 01"},
        {"MixerInputStereo on lumbrx-2D", "lumbrx-2D", [](QuorvaneDevice& d) { d.MixerInputStereo(0, 0, 1); },
         "03 0A 02 07 04 02 10 05 11 01 04 01 01 05"},
    };
    // Each case gets a new pair and its own scoped trace, so one case's requests never show among
    // another's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceAndUnit<> pair;
        // The model code is set before the call because the device reads it to pick the port: the
        // lumbrx-2D cases go to port 5, the vx4-8 cases to port 4.
        pair.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, c.model);
        c.call(*pair.device);
        const auto sent = mixerRequests(pair);
        // Every call here, read or write, sends exactly one AudioChannelInfo request.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front()->serializeBody(), hex(c.body));
    }
}

// Mute (01), stereo link (05) and solo (06) differ pairwise in one of channels 2 and 4, and mute
// and solo differ both ways, so a switch answered from another's entry shows.
TEST(MixerOperations, ReadTheirFieldsOfTheRecord) {
    DeviceAndUnit<> pair;
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {17, 2}}, 5, hex("01 01 05 01 06 00"));
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {17, 4}}, 5, hex("01 00 05 01 06 01"));
    // Channel 3's record carries the pan and level fields read below.
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {17, 3}}, 5, hex("13 7F 7F 40 10 7F 6C 00"));
    // Output records use selector 18 and parameter 6: side 1 holds the output level, side 2 the
    // output mute.
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {18, 1}}, 6, hex("10 02 00 00"));
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {18, 2}}, 6, hex("01 01"));
    QuorvaneDevice& d = *pair.device;

    auto mute = d.MixerInputMute(0, 0, 2);
    auto stereo = d.MixerInputStereo(0, 0, 2);
    auto solo = d.MixerInputSolo(0, 0, 2);
    auto mute4 = d.MixerInputMute(0, 0, 4);
    auto stereo4 = d.MixerInputStereo(0, 0, 4);
    auto solo4 = d.MixerInputSolo(0, 0, 4);
    auto pan = d.MixerInputPan(0, 0, 3);
    auto level = d.MixerInputLevel(0, 0, 3);
    auto noLevel = d.MixerInputLevel(0, 0, 2);
    // Output 9 is a side other than 0, so it reads the side-1 record set above.
    auto outputLevel = d.MixerOutputLevel(9);
    auto outputMute = d.MixerOutputMuteStatus(2);
    EXPECT_TRUE(valueWithin(mute));
    EXPECT_TRUE(valueWithin(stereo));
    EXPECT_FALSE(valueWithin(solo));
    EXPECT_FALSE(valueWithin(mute4));
    EXPECT_TRUE(valueWithin(stereo4));
    EXPECT_TRUE(valueWithin(solo4));
    EXPECT_EQ(valueWithin(pan), -64);
    EXPECT_EQ(valueWithin(level), -10.0);
    // Channel 2's record has no level field, so the level read gives 0.0 rather than a failure.
    EXPECT_EQ(valueWithin(noLevel), 0.0) << "a record without tag 16";
    EXPECT_EQ(valueWithin(outputLevel), -128.0);
    EXPECT_TRUE(valueWithin(outputMute));
}

TEST(MixerOperations, WritesLandInTheModelPortsRecordAndReadBack) {
    DeviceAndUnit<> pair;
    // On the port-5 model the writes must land in port 5's records; port 4's record is checked to
    // be unchanged.
    pair.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2D");
    QuorvaneDevice& d = *pair.device;
    auto level = d.SetMixerInputLevel(0, 0, 3, -10.0);
    EXPECT_TRUE(valueWithin(level));
    auto muted = d.SetMixerInputMute(0, 0, 3, true);
    EXPECT_TRUE(valueWithin(muted));
    auto outputLevel = d.SetMixerOutputLevel(1, -0.5);
    EXPECT_TRUE(valueWithin(outputLevel));
    // Reads the unit's stored record directly: parameter 5 of port 5, channel 3.
    const auto record = pair.unit.parameter(audioChannelInfo, {{16, 5}, {17, 3}}, 5);
    ASSERT_TRUE(record);
    // The whole record is compared, so fields the writes did not touch must keep their earlier
    // bytes as well.
    EXPECT_EQ(*record, hex("01 01 02 01 03 01 05 00 06 00 10 7F 6C 00 13 00 00 18"));
    EXPECT_EQ(pair.unit.parameter(audioChannelInfo, {{16, 4}, {17, 3}}, 5),
              hex("01 01 02 00 03 00 05 01 06 01 10 7F 7A 00 13 7F 7F 68"))
        << "port 4 untouched";
    // The output level is written into port 5's side-1 output record, parameter 6.
    EXPECT_EQ(pair.unit.parameter(audioChannelInfo, {{16, 5}, {18, 1}}, 6), hex("01 00 05 01 10 7F 7F 00"));
    // The read-back goes to the same port as the write, so the written -10 dB comes back.
    auto readBack = d.MixerInputLevel(0, 0, 3);
    EXPECT_EQ(valueWithin(readBack), -10.0);
    auto outputBack = d.MixerOutputLevel(1);
    EXPECT_EQ(valueWithin(outputBack), -0.5);
}

TEST(MixerOperations, AnswersOfTheWrongTypeGiveDefaultsOrFalse) {
    DeviceAndUnit<> pair;
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {17, 2}}, 5, hex("01 01 05 01 06 01 10 7F 6C 00 13 00 00 10"));
    // times(100) covers every request of this test, the model-code read included.
    pair.unit.injectFault(Fault::wrongReplyType().times(100));
    QuorvaneDevice& d = *pair.device;
    auto level = d.MixerInputLevel(0, 0, 2);
    auto mute = d.MixerInputMute(0, 0, 2);
    auto pan = d.MixerInputPan(0, 0, 2);
    auto outputMute = d.MixerOutputMuteStatus(1);
    auto written = d.SetMixerInputMute(0, 0, 2, false);
    auto outputWritten = d.SetMixerOutputLevel(1, 0.0);
    // Reads give their type's default (0.0, false, 0), and writes report false.
    EXPECT_EQ(valueWithin(level), 0.0);
    EXPECT_FALSE(valueWithin(mute));
    EXPECT_EQ(valueWithin(pan), 0);
    EXPECT_FALSE(valueWithin(outputMute));
    EXPECT_FALSE(valueWithin(written));
    EXPECT_FALSE(valueWithin(outputWritten));
}

TEST(MixerOperations, WithTheModelCodeHeldWritesAreRefusedAndReadsUsePort4) {
    RecordedLog log;
    DeviceAndUnit<> pair;
    pair.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2D");
    // With the model code withheld, the device cannot tell which port the model uses.
    pair.unit.injectFault(heldModelCode());
    QuorvaneDevice& d = *pair.device;
    // Each write gives up waiting for the model code and reports false without sending its
    // request.
    EXPECT_EQ(endingOf(d.SetMixerInputLevel(0, 0, 3, -10.0)), "false");
    EXPECT_EQ(endingOf(d.SetMixerOutputMuteStatus(1, true)), "false");
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetMixerInputLevel: the model code did not come within 500 ms").size(),
              1u);
    // A read does not wait for the model code; it is sent at once to port 4.
    auto read = d.MixerInputLevel(0, 0, 3);
    EXPECT_EQ(read.wait_for(patience), std::future_status::ready);
    const auto sent = mixerRequests(pair);
    ASSERT_EQ(sent.size(), 1u) << "only the read went out";
    EXPECT_EQ(sent.front()->msgType, SysEx2MsgType::GetParmVal);
    auto args = blockOf<DataBlockArgVal>(*sent.front(), DataBlockArgVal::blockType);
    ASSERT_TRUE(args);
    // Port 4, even though the unit holds the lumbrx-2D model code.
    EXPECT_EQ(args->args.at(SysEx2Arg::audioPort), 4);
    // Lets the withheld model-code answers go before the pair is destroyed.
    pair.unit.releaseHeldAnswers();
}

TEST(MixerOperations, SelectorsAndValuesThatCannotTravelAreRefusedAndNothingIsSent) {
    struct Refusal {
        const char* name;
        std::function<std::string(QuorvaneDevice&)> call;
        const char* expected;
    };
    // Shared by reference with the NaN case, which is why that lambda captures with [&].
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Selectors outside 0 to 127 make the future hold std::out_of_range. Values that cannot be
    // encoded, such as pan ±32768, +128 dB or NaN, make the write report false.
    const Refusal cases[] = {
        {"read of channel 130", [](QuorvaneDevice& d) { return endingOf(d.MixerInputMute(0, 0, 130)); },
         "out_of_range: MixerInputMute: channel 130 does not fit in a 7-bit SysEx byte; nothing sent"},
        {"write of channel 130", [](QuorvaneDevice& d) { return endingOf(d.SetMixerInputSolo(0, 0, 130, true)); },
         "out_of_range: SetMixerInputSolo: channel 130 does not fit in a 7-bit SysEx byte; nothing sent"},
        {"read of output -1", [](QuorvaneDevice& d) { return endingOf(d.MixerOutputMuteStatus(-1)); },
         "out_of_range: MixerOutputMuteStatus: output -1 does not fit in a 7-bit SysEx byte; nothing sent"},
        {"write of output 200", [](QuorvaneDevice& d) { return endingOf(d.SetMixerOutputMuteStatus(200, false)); },
         "out_of_range: SetMixerOutputMuteStatus: output 200 does not fit in a 7-bit SysEx byte; nothing sent"},
        {"pan 32768", [](QuorvaneDevice& d) { return endingOf(d.SetMixerInputPan(0, 0, 1, 32768)); }, "false"},
        {"pan -32768", [](QuorvaneDevice& d) { return endingOf(d.SetMixerInputPan(0, 0, 1, -32768)); }, "false"},
        {"level +128 dB", [](QuorvaneDevice& d) { return endingOf(d.SetMixerInputLevel(0, 0, 1, 128.0)); }, "false"},
        {"output level NaN", [&](QuorvaneDevice& d) { return endingOf(d.SetMixerOutputLevel(1, nan)); }, "false"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log per case, so each case must log exactly one "nothing sent" error of its own.
        RecordedLog log;
        DeviceAndUnit<> pair;
        EXPECT_EQ(c.call(*pair.device), c.expected);
        EXPECT_EQ(log.matching(LogLevel::ERROR, "nothing sent").size(), 1u);
        EXPECT_TRUE(mixerRequests(pair).empty());
    }
}

} // namespace
