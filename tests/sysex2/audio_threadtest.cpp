// The audio operations against the simulated unit: what goes on the wire, what the unit's answers
// become, the channel snapshots and the refusals.

#include "sysex2/SysEx2TestSupport.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2ValueCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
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

// Shorthand for the data type under which the simulated unit stores the global audio parameters
// these tests read back.
constexpr int audioInfo = SysEx2DataType::AudioInfo;

// The selector under which the unit keeps the sample rate. The global mute is looked up with no
// selectors, so the two parameters sit under different keys in the unit's store.
const Unit::Selectors rateSelectors{{SysEx2Arg::audioInfoSelector, 0x7F}};

// Counts only requests of the given message type and data type, so a test can ask how many channel
// reads went out while ignoring every other request in the list.
std::size_t countOf(const std::vector<std::shared_ptr<const SysEx2Message>>& requests, int msgType, int dataType) {
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
        return request->msgType == msgType && request->dataType == dataType;
    }));
}

// True only for a SetCmdVal request whose command block holds exactly one entry, and that entry is
// the save-global command and action. Any other message type, a missing block or more than one
// command gives false.
bool savesGlobal(const SysEx2Message& request) {
    const auto commands = blockOf<DataBlockCmdVal>(request, DataBlockCmdVal::blockType);
    if (request.msgType != SysEx2MsgType::SetCmdVal || !commands || commands->commands.size() != 1) {
        return false;
    }
    // With exactly one command in the map, begin() is that command. Its key is not looked at.
    const CmdValEntry& entry = commands->commands.begin()->second;
    return entry.cmd == SysEx2Command::saveGlobal.command && entry.action == SysEx2Command::saveGlobal.action;
}

// The first request an operation sends, on the wire, equals the example.
TEST(AudioOperations, SendTheWireBodies) {
    // name labels the failure trace, call starts one operation on the device, and body is the
    // expected serialized body of its first request, as hex.
    struct Case {
        const char* name;
        std::function<void(QuorvaneDevice&)> call;
        const char* body;
    };
    // Only the first request is compared, so a write that also sends a save has that save checked
    // elsewhere. AudioChannelData(4, 3) is expected to send the very same body as VolumeLevel(4,
    // 0, 3).
    const Case cases[] = {
        {"AudioSampleRate", [](QuorvaneDevice& d) { d.AudioSampleRate(); }, "03 08 02 05 04 01 13 7F 04 01 01 40"},
        {"SetAudioSampleRate(6)", [](QuorvaneDevice& d) { d.SetAudioSampleRate(6); },
         "10 08 02 05 04 01 13 7F 06 03 01 03 40 02"},
        {"AudioClockSource", [](QuorvaneDevice& d) { d.AudioClockSource(); }, "03 08 02 05 04 01 13 7F 04 01 01 41"},
        {"SetAudioClockSource(2)", [](QuorvaneDevice& d) { d.SetAudioClockSource(2); },
         "10 08 02 05 04 01 13 7F 06 03 01 03 41 02"},
        {"AudioGlobalMute", [](QuorvaneDevice& d) { d.AudioGlobalMute(); }, "03 08 02 03 04 00 04 01 01 43"},
        {"SetAudioGlobalMute(1)", [](QuorvaneDevice& d) { d.SetAudioGlobalMute(1); },
         "10 08 02 03 04 00 06 03 01 03 43 01"},
        {"VolumeLevel(4, 0, 3)", [](QuorvaneDevice& d) { d.VolumeLevel(4, 0, 3); },
         "03 0A 02 07 04 02 10 04 11 03 04 01 01 05"},
        {"SetVolumeLevel(4, 1, 2, -10)", [](QuorvaneDevice& d) { d.SetVolumeLevel(4, 1, 2, -10.0); },
         "10 0A 02 07 04 02 10 04 12 02 09 03 01 06 06 10 7F 6C 00"},
        {"SetPhantomPowerStatus(3, 0, 1, true)", [](QuorvaneDevice& d) { d.SetPhantomPowerStatus(3, 0, 1, true); },
         "10 0A 02 07 04 02 10 03 11 01 07 03 01 04 05 03 01"},
        {"AudioChannelData(4, 3)", [](QuorvaneDevice& d) { d.AudioChannelData(4, 3); },
         "03 0A 02 07 04 02 10 04 11 03 04 01 01 05"},
        {"AudioMultiChannelData(4, {1, 2})", [](QuorvaneDevice& d) { d.AudioMultiChannelData(4, {1, 2}); },
         "03 0A 04 07 04 02 10 04 11 01 04 01 01 05 05 04 01 11 02 04 01 01 05"},
    };
    // Each case gets a fresh device and unit, so no request or stored value from one case reaches
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceAndUnit<> pair;
        c.call(*pair.device);
        const auto sent = pair.requestsBeforeMarker();
        // ASSERT rather than EXPECT, because front() on an empty list must not be reached.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front()->serializeBody(), hex(c.body));
    }
}

// A sample-rate write sends the parameter write and then a save-global request, two requests in
// all, whether the unit accepts the write or refuses it. The global mute write sends no save.
TEST(AudioOperations, SampleRateWriteStoresTheCodeAndSavesWhateverTheAnswer) {
    {
        DeviceAndUnit<> pair;
        auto written = pair.device->SetAudioSampleRate(8);
        EXPECT_TRUE(valueWithin(written));
        // Rate 8 is expected to arrive at the unit as the stored code 04.
        EXPECT_EQ(pair.unit.parameter(audioInfo, rateSelectors, AudioInfoParm::sampleRate), hex("04"));
        const auto sent = pair.requestsBeforeMarker();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(savesGlobal(*sent[1]));
    }
    {
        DeviceAndUnit<> pair;
        // The unit answers the parameter write with error code 1. The future then holds false and
        // the stored code stays at the unit's starting 02, yet the save still goes out as the
        // second request.
        pair.unit.injectFault(Fault::withErrorCode(1, Match::ofType(SysEx2MsgType::SetParmVal)));
        auto written = pair.device->SetAudioSampleRate(8);
        EXPECT_FALSE(valueWithin(written));
        EXPECT_EQ(pair.unit.parameter(audioInfo, rateSelectors, AudioInfoParm::sampleRate), hex("02"));
        const auto sent = pair.requestsBeforeMarker();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(savesGlobal(*sent[1]));
    }
    {
        // The global mute saves nothing.
        DeviceAndUnit<> pair;
        auto written = pair.device->SetAudioGlobalMute(1);
        EXPECT_TRUE(valueWithin(written));
        EXPECT_EQ(pair.unit.parameter(audioInfo, {}, AudioInfoParm::globalMute), hex("01"));
        // Exactly one request, the write itself, with no save after it.
        EXPECT_EQ(pair.requestsBeforeMarker().size(), 1u);
    }
}

TEST(AudioOperations, GlobalReadsTurnTheAnswersIntoTheirValues) {
    // arrange prepares the unit before the read, read starts the operation and returns its future,
    // and expected is the int that future must hold.
    struct Case {
        const char* name;
        std::function<void(Unit&)> arrange;
        std::function<std::future<int>(QuorvaneDevice&)> read;
        int expected;
    };
    const auto rate = [](QuorvaneDevice& d) { return d.AudioSampleRate(); };
    const auto clock = [](QuorvaneDevice& d) { return d.AudioClockSource(); };
    const auto mute = [](QuorvaneDevice& d) { return d.AudioGlobalMute(); };
    const auto nothing = [](Unit&) {};
    // Each read has its own fallback when the answer is unusable. The rate read gives 5 for a
    // reply of the wrong type and 4 for one without its parameter. The clock read gives 0, and the
    // mute read gives -1 in both cases. With the unit's starting values, rate code 2 reads as 6
    // and the mute reads as 0. A stored mute of 5 reads as 1.
    const Case cases[] = {
        {"rate code 2", nothing, rate, 6},
        {"rate answered by an Ack", [](Unit& u) { u.injectFault(Fault::wrongReplyType()); }, rate, 5},
        {"rate answer without 64", [](Unit& u) { u.injectFault(Fault::missingId()); }, rate, 4},
        {"clock source 1", nothing, clock, 1},
        {"clock answered by an Ack", [](Unit& u) { u.injectFault(Fault::wrongReplyType()); }, clock, 0},
        {"global mute 5", [](Unit& u) { u.setParameter(audioInfo, {}, AudioInfoParm::globalMute, {5}); }, mute, 1},
        {"global mute 0", nothing, mute, 0},
        {"global mute answered by an Ack", [](Unit& u) { u.injectFault(Fault::wrongReplyType()); }, mute, -1},
        {"global mute answer without 67", [](Unit& u) { u.injectFault(Fault::missingId()); }, mute, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceAndUnit<> pair;
        // The arrange step runs before the read starts, so the injected fault or stored value
        // applies to that read's request.
        c.arrange(pair.unit);
        auto answer = c.read(*pair.device);
        EXPECT_EQ(valueWithin(answer), c.expected);
    }
}

// Bit depth needs no request to the unit: the read gives 5, the write of 24 gives true, and the
// unit records nothing.
TEST(AudioOperations, BitDepthIsAnsweredWithoutAsking) {
    DeviceAndUnit<> pair;
    auto depth = pair.device->GetAudioBitDepth();
    auto set = pair.device->SetAudioBitDepth(24);
    EXPECT_EQ(valueWithin(depth), 5);
    EXPECT_TRUE(valueWithin(set));
    EXPECT_TRUE(pair.requestsBeforeMarker().empty());
}

// Four writes to port 4, side 0, channel 1 each change only their own field of the channel's
// record. Level, mute, stereo and phantom read back as written, high impedance still reads false,
// and channel 2's mute stays false.
TEST(AudioOperations, ChannelWritesChangeOneEntryOfTheRecord) {
    DeviceAndUnit<> pair;
    auto level = pair.device->SetVolumeLevel(4, 0, 1, -10.0);
    auto muted = pair.device->SetMuteStatus(4, 0, 1, true);
    auto linked = pair.device->SetStereoStatus(4, 0, 1, true);
    auto phantom = pair.device->SetPhantomPowerStatus(4, 0, 1, true);
    EXPECT_TRUE(valueWithin(level));
    EXPECT_TRUE(valueWithin(muted));
    EXPECT_TRUE(valueWithin(linked));
    EXPECT_TRUE(valueWithin(phantom));

    // These reads start only after every write's future has been waited on, so each read sees all
    // four writes.
    auto levelRead = pair.device->VolumeLevel(4, 0, 1);
    auto muteRead = pair.device->MuteStatus(4, 0, 1);
    auto stereoRead = pair.device->StereoStatus(4, 0, 1);
    auto phantomRead = pair.device->PhantomPowerStatus(4, 0, 1);
    auto impedanceRead = pair.device->HighImpedanceStatus(4, 0, 1);
    auto otherChannel = pair.device->MuteStatus(4, 0, 2);
    EXPECT_EQ(valueWithin(levelRead), -10.0);
    EXPECT_TRUE(valueWithin(muteRead));
    EXPECT_TRUE(valueWithin(stereoRead));
    EXPECT_TRUE(valueWithin(phantomRead));
    EXPECT_FALSE(valueWithin(impedanceRead));
    EXPECT_FALSE(valueWithin(otherChannel));
}

// A write on side 2 and a read on side 3 reach the same record. Both carry argument 16 as the port
// and argument 18 as the channel, with no argument 17, while side 0 (see the next test) uses 17
// and parameter 5. The write carries parameter 6, and the read lists only 6.
TEST(AudioOperations, AnySideButZeroAddressesTheOutputRecord) {
    DeviceAndUnit<> pair;
    auto written = pair.device->SetHighImpedanceStatus(4, 2, 3, true);
    EXPECT_TRUE(valueWithin(written));
    auto read = pair.device->HighImpedanceStatus(4, 3, 3);
    EXPECT_TRUE(valueWithin(read));
    const auto sent = pair.requestsBeforeMarker();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        const auto args = blockOf<DataBlockArgVal>(*request, DataBlockArgVal::blockType);
        ASSERT_NE(args, nullptr);
        EXPECT_EQ(args->args, (std::map<int, std::uint8_t>{{16, 4}, {18, 3}}));
    }
    EXPECT_EQ(blockOf<DataBlockParmVal>(*sent[0], DataBlockParmVal::blockType)->values.count(6), 1u);
    EXPECT_EQ(blockOf<DataBlockParmList>(*sent[1], DataBlockParmList::blockType)->ids, std::vector<std::uint8_t>{6});
    // The whole stored value of parameter 6 is compared, so a write that disturbed any byte of the
    // record other than its own would fail here.
    EXPECT_EQ(pair.unit.parameter(audioChannelInfo, {{16, 4}, {18, 3}}, 6), hex("01 00 05 00 10 7F 60 00 02 01"));
}

// The record under side 0, channel 1 is set to known values, but the first three reads get a reply
// of the wrong type. Level then reads 0.0, mute reads false and the snapshot is zeroed. The fourth
// read, a second snapshot, is answered normally and shows the stored level -10, mute on and pan
// -64.
TEST(AudioOperations, ChannelReadsOfAnotherAnswerTypeGiveTheirDefaults) {
    DeviceAndUnit<> pair;
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {17, 1}}, 5, hex("01 01 10 7F 6C 00 13 7F 7F 40"));
    // times(3) confines the fault to exactly the three reads that follow.
    pair.unit.injectFault(Fault::wrongReplyType().times(3));
    auto level = pair.device->VolumeLevel(4, 0, 1);
    auto mute = pair.device->MuteStatus(4, 0, 1);
    auto snapshot = pair.device->AudioChannelData(4, 1);
    EXPECT_EQ(valueWithin(level), 0.0);
    EXPECT_FALSE(valueWithin(mute));
    const auto zero = valueWithin(snapshot);
    EXPECT_EQ(zero.level, 0.0);
    EXPECT_FALSE(zero.mute);

    auto answered = pair.device->AudioChannelData(4, 1);
    const auto entry = valueWithin(answered);
    EXPECT_EQ(entry.level, -10.0);
    EXPECT_TRUE(entry.mute);
    EXPECT_EQ(entry.pan, -64.0);
}

// The audio port is chosen from the device's model code: one code gives port 5, the other gives
// port 4.
TEST(AudioOperations, AudioPortFollowsTheModelCode) {
    {
        DeviceAndUnit<> pair;
        pair.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2D");
        EXPECT_EQ(pair.device->AudioPortForModel(), 5);
    }
    {
        DeviceAndUnit<> pair;
        pair.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2U");
        EXPECT_EQ(pair.device->AudioPortForModel(), 4);
    }
    {
        // A held model code: port 4 after the wait, logged once however often it is asked.
        RecordedLog log;
        DeviceAndUnit<> pair;
        pair.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2D");
        // The model code reply is held for two requests. Both calls below therefore find it not
        // ready and fall back to port 4, and the warning is logged once across the two calls.
        pair.unit.injectFault(Fault::holdAnswer(Match::ofType(SysEx2MsgType::GetParmVal)
                                                    .withDataType(SysEx2DataType::DeviceInfo)
                                                    .withParameter(DeviceInfoParm::modelCode))
                                  .times(2));
        EXPECT_EQ(pair.device->AudioPortForModel(), 4);
        EXPECT_EQ(pair.device->AudioPortForModel(), 4);
        EXPECT_EQ(log.matching(LogLevel::WARN, "AudioPortForModel: model code not ready").size(), 1u);
        pair.unit.releaseHeldAnswers();
    }
}

// Channel snapshots ask for at most seven channels per request, so the number of requests is count
// divided by 7, rounded up: 7 gives 1 request, 8 gives 2, 9 gives 2. A count of 0, a negative
// count or 200 sends nothing and gives empty vectors. Port 3 asked for 3 channels, and port 4
// asked for 9, send their requests but end with empty vectors.
TEST(AudioOperations, ChannelSnapshotsAskSevenChannelsARequest) {
    struct Case {
        const char* name;
        int port;
        int count;
        std::size_t requests;
        std::size_t elements;
    };
    const Case cases[] = {
        {"one channel", 4, 1, 1, 1},
        {"seven channels", 4, 7, 1, 7},
        {"eight channels", 4, 8, 2, 8},
        {"no channels", 4, 0, 0, 0},
        {"a negative count", 4, -1, 0, 0},
        {"more than a request can name", 4, 200, 0, 0},
        {"three asked, two held", 3, 3, 1, 0},
        {"nine asked, eight held", 4, 9, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceAndUnit<> pair;
        auto snapshot = pair.device->GetAudioChannelsData(c.port, c.count);
        // The future must be ready as soon as the call returns, in every case, including those
        // that sent requests. A zero wait fails the test rather than blocking it.
        ASSERT_EQ(snapshot.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        const auto data = snapshot.get();
        // All five vectors are checked against the same length, so a snapshot never holds a column
        // longer or shorter than the others.
        EXPECT_EQ(data.levels.size(), c.elements);
        EXPECT_EQ(data.mutes.size(), c.elements);
        EXPECT_EQ(data.pans.size(), c.elements);
        EXPECT_EQ(data.solos.size(), c.elements);
        EXPECT_EQ(data.stereos.size(), c.elements);
        EXPECT_EQ(countOf(pair.requestsBeforeMarker(), SysEx2MsgType::GetParmVal, audioChannelInfo), c.requests);
    }
}

// A snapshot holding as many channels as asked but not channel 1 (the unit naming a channel it was
// not asked) is refused; the simulated unit answers only the channels asked, so no case here
// tells a check from channel 1 and one from channel 2 apart.
TEST(AudioOperations, ChannelSnapshotShowsEachChannelInOrder) {
    DeviceAndUnit<> pair;
    // Only channels 2 and 8 of port 4 are changed, with values of different lengths. The snapshot
    // must still place every channel at its own index, channel 1 at index 0.
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {17, 2}}, 5, hex("01 01 10 7F 6C 00"));
    pair.unit.setParameter(audioChannelInfo, {{16, 4}, {17, 8}}, 5, hex("05 01 06 01 13 00 00 10"));
    // Eight channels: two requests, the first for seven channels and the second for one.
    auto snapshot = pair.device->GetAudioChannelsData(4, 8);
    const auto data = snapshot.get();
    ASSERT_EQ(data.levels.size(), 8u);
    // Channels 2 and 8 as set here; the others as the unit starts (-n dB, muted 3, 5 and 7, solo
    // 1, 3 and 4, linked 3 and 6).
    EXPECT_EQ(data.levels, (std::vector<double>{-1.0, -10.0, -3.0, -4.0, -5.0, -6.0, -7.0, 0.0}));
    EXPECT_EQ(data.mutes, (std::vector<bool>{false, true, true, false, true, false, true, false}));
    EXPECT_EQ(data.pans, (std::vector<double>{-8.0, 0.0, -24.0, 32.0, -40.0, 48.0, -56.0, 16.0}));
    EXPECT_EQ(data.solos, (std::vector<bool>{true, false, true, true, false, false, false, true}));
    EXPECT_EQ(data.stereos, (std::vector<bool>{false, false, true, false, false, true, false, true}));
}

TEST(AudioOperations, ALateGroupEndsTheSnapshotEmpty) {
    DeviceAndUnit<> pair;
    // Every channel read of this data type is held unanswered, so the snapshot's groups never get
    // a reply and the future ends with all vectors empty rather than partly filled.
    pair.unit.injectFault(Fault::holdAnswer(Match::ofType(SysEx2MsgType::GetParmVal).withDataType(audioChannelInfo)));
    auto snapshot = pair.device->GetAudioChannelsData(4, 8);
    const auto data = snapshot.get();
    EXPECT_TRUE(data.levels.empty());
    EXPECT_TRUE(data.stereos.empty());
    // Both groups went out before the first wait.
    EXPECT_TRUE(pair.unit.waitForRequests(2, patience));
    // Lets the held answers go once the checks are done.
    pair.unit.releaseHeldAnswers();
}

TEST(AudioOperations, ValuesThatCannotTravelAreRefusedAndNothingIsSent) {
    struct Refusal {
        const char* name;
        std::function<std::string(QuorvaneDevice&)> call;
        const char* expected;
        const char* logged;
    };
    // "out_of_range: <text>" when the future holds it, "false" for a refused value.
    const auto ending = [](auto future) -> std::string {
        try {
            return future.get() ? "true" : "false";
        } catch (const std::out_of_range& e) {
            return std::string("out_of_range: ") + e.what();
        }
    };
    // For operations whose result is not a bool: reports only that a value arrived, or the
    // out_of_range text.
    const auto endingOf = [&](auto future) -> std::string {
        try {
            future.get();
            return "value";
        } catch (const std::out_of_range& e) {
            return std::string("out_of_range: ") + e.what();
        }
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Port 132 and channels -1 and 128 lie outside 0 to 127 and end the future with out_of_range,
    // naming the operation and the value. Rate 3, INT_MIN, clock 200, mute 128, level 128 dB and a
    // NaN level instead give false. Every case logs exactly one matching ERROR line and sends
    // nothing.
    const Refusal cases[] = {
        {"read of port 132", [&](QuorvaneDevice& d) { return endingOf(d.VolumeLevel(132, 0, 1)); },
         "out_of_range: VolumeLevel: audio port 132 does not fit in a 7-bit SysEx byte; nothing sent",
         "VolumeLevel: audio port 132"},
        {"write to port 132", [&](QuorvaneDevice& d) { return ending(d.SetMuteStatus(132, 0, 1, true)); },
         "out_of_range: SetMuteStatus: audio port 132 does not fit in a 7-bit SysEx byte; nothing sent",
         "SetMuteStatus: audio port 132"},
        {"read of channel -1", [&](QuorvaneDevice& d) { return ending(d.MuteStatus(4, 1, -1)); },
         "out_of_range: MuteStatus: channel -1 does not fit in a 7-bit SysEx byte; nothing sent",
         "MuteStatus: channel -1"},
        {"write to channel -1", [&](QuorvaneDevice& d) { return ending(d.SetVolumeLevel(4, 0, -1, 0.0)); },
         "out_of_range: SetVolumeLevel: channel -1 does not fit in a 7-bit SysEx byte; nothing sent",
         "SetVolumeLevel: channel -1"},
        {"snapshot of port 132", [&](QuorvaneDevice& d) { return endingOf(d.AudioChannelData(132, 1)); },
         "out_of_range: AudioChannelData: audio port 132 does not fit in a 7-bit SysEx byte; nothing sent",
         "AudioChannelData: audio port 132"},
        {"snapshots of port 132", [&](QuorvaneDevice& d) { return endingOf(d.GetAudioChannelsData(132, 3)); },
         "out_of_range: GetAudioChannelsData: audio port 132 does not fit in a 7-bit SysEx byte; nothing sent",
         "GetAudioChannelsData: audio port 132"},
        {"multi-channel read of channel 128",
         [&](QuorvaneDevice& d) { return endingOf(d.AudioMultiChannelData(4, {1, 128})); },
         "out_of_range: AudioMultiChannelData: channel 128 does not fit in a 7-bit SysEx byte; nothing sent",
         "AudioMultiChannelData: channel 128"},
        {"rate 3", [&](QuorvaneDevice& d) { return ending(d.SetAudioSampleRate(3)); }, "false",
         "SetAudioSampleRate: rate 3 gives code -1"},
        {"rate below int's range", [&](QuorvaneDevice& d) { return ending(d.SetAudioSampleRate(INT_MIN)); }, "false",
         "SetAudioSampleRate: rate -2147483648"},
        {"clock 200", [&](QuorvaneDevice& d) { return ending(d.SetAudioClockSource(200)); }, "false",
         "SetAudioClockSource: clock source 200"},
        {"mute 128", [&](QuorvaneDevice& d) { return ending(d.SetAudioGlobalMute(128)); }, "false",
         "SetAudioGlobalMute: mute 128"},
        {"level 128", [&](QuorvaneDevice& d) { return ending(d.SetVolumeLevel(4, 0, 1, 128.0)); }, "false",
         "SetVolumeLevel: level 128 dB"},
        {"level NaN", [&](QuorvaneDevice& d) { return ending(d.SetVolumeLevel(4, 0, 1, nan)); }, "false",
         "SetVolumeLevel: level nan dB"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log and pair for each case, so the count of one refers to this call alone.
        RecordedLog log;
        DeviceAndUnit<> pair;
        EXPECT_EQ(c.call(*pair.device), c.expected);
        EXPECT_EQ(log.matching(LogLevel::ERROR, c.logged).size(), 1u);
        EXPECT_TRUE(pair.requestsBeforeMarker().empty());
    }
}

} // namespace
