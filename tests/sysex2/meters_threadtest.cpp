// Meter reads, the meter-notification switch and the cache it fills, against the simulated unit.

#include "sysex2/SysEx2TestSupport.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2Meters.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Match = Unit::RequestMatch;
using Fault = Unit::Fault;

// The data type of every meter read and meter push here; meterRequests keeps only requests of this
// type, so the model-code read and the notification commands never enter its counts.
constexpr int audioPortInfo = SysEx2DataType::AudioPortInfo;

// Returns the AudioPortInfo requests in the order the unit received them. requestsBeforeMarker
// first waits until everything the device sent before this call has reached the unit, so a count
// taken here covers every read already made.
std::vector<std::shared_ptr<const SysEx2Message>> meterRequests(DeviceAndUnit<>& pair) {
    std::vector<std::shared_ptr<const SysEx2Message>> found;
    for (const auto& request : pair.requestsBeforeMarker()) {
        if (request->dataType == audioPortInfo) {
            found.push_back(request);
        }
    }
    return found;
}

// One command-5 entry taken from a SetCmdVal request. action is 1 to register and 2 to unregister,
// and classes holds the notification classes it names, compared below with
// SysEx2NotificationClass::audioMeters.
struct MeterCommand {
    std::uint8_t action; // 1 register, 2 unregister
    ByteVector classes;
};

// Collects every command-5 entry the unit has received. A request that is not SetCmdVal, or has no
// command block, is skipped. A request with several command-5 entries adds one MeterCommand per
// entry, in the order of its command map.
std::vector<MeterCommand> notificationCommands(DeviceAndUnit<>& pair) {
    std::vector<MeterCommand> found;
    for (const auto& request : pair.requestsBeforeMarker()) {
        auto commands = blockOf<const DataBlockCmdVal>(*request, DataBlockCmdVal::blockType);
        if (request->msgType != SysEx2MsgType::SetCmdVal || !commands) {
            continue;
        }
        for (const auto& [key, entry] : commands->commands) {
            if (entry.cmd == 5) {
                found.push_back({entry.action, entry.args});
            }
        }
    }
    return found;
}

// Returns an empty map when the request has no ArgVal block, so a read that lost its selectors
// fails the comparison instead of dereferencing a null block.
std::map<int, std::uint8_t> argumentsOf(const SysEx2Message& request) {
    auto args = blockOf<DataBlockArgVal>(request, DataBlockArgVal::blockType);
    return args ? args->args : std::map<int, std::uint8_t>{};
}

// Returns an empty list when the request carries no ParmList block; otherwise the list holds the
// parameter ids a read asks for, such as 1 and 9 for a source-meter read.
std::vector<std::uint8_t> listedIds(const SysEx2Message& request) {
    auto list = blockOf<DataBlockParmList>(request, DataBlockParmList::blockType);
    return list ? list->ids : std::vector<std::uint8_t>{};
}

// ASSERT_EQ on the sizes returns from this helper only: on a length mismatch the element checks
// are skipped, but the calling test goes on. Each value may differ by up to 0.005 dB, and a
// failure names its index.
void expectMeters(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 0.005) << "meter " << i;
    }
}

// Subscribes and waits until the unit has the registration (it takes requests in order).
void subscribe(DeviceAndUnit<>& pair) {
    pair.device->SetMeterNotifications(true);
    // The returned requests are dropped; the call is made only for its wait.
    pair.requestsBeforeMarker();
}

// Pushes meters from the unit and waits until the device has handled them: the unit pushes
// before it answers the marker read that follows, and the device takes both in that order.
// Destination meters (parameter 8) unless another parameter is named.
void push(DeviceAndUnit<>& pair, int port, int channel, const char* bytes, std::uint8_t parameter = 8) {
    // Selector 16 carries the port. Selector 18, the channel, is added only for a channel above 0,
    // so push(pair, 3, 0, ...) sends port 3 with no channel selector and fills the cache entry
    // whose channel is 0.
    Unit::Selectors selectors{{16, static_cast<std::uint8_t>(port)}};
    if (channel > 0) {
        selectors[18] = static_cast<std::uint8_t>(channel);
    }
    // changeOnUnit also stores the bytes as the unit's own value, so a later read of the same
    // parameter returns them. The notifications-off read in PushedMetersAnswerWithoutARequest gets
    // back the "10 00" pushed for port 3.
    pair.unit.changeOnUnit(audioPortInfo, selectors, parameter, hex(bytes));
    // Without this wait, a cache lookup right after push could run before the device has taken the
    // pushed message.
    pair.requestsBeforeMarker();
}

// A device whose inner waits (each channel's, the model code's) run on a clock that stands
// still: an answered read is never counted late, however slow the machine.
struct PairOnAStillClock : DeviceAndUnit<> {
    // The base and the clock member are built before the constructor body runs, so clock already
    // exists when its source is handed to the device.
    PairOnAStillClock() { device->setWaitClock(clock.source()); }
    ManualClock clock;
};

TEST(Meters, RequestsNameTheirParameterPortAndChannel) {
    PairOnAStillClock pair;
    // The model code makes the device treat the unit as the port-5 model, which is why the mixer
    // reads below go to port 5 (argument 16 = 5).
    pair.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2D");
    auto destination = pair.device->DestinationMetersHelper(4, 2);
    auto source = pair.device->SourceMetersHelper(3, 0);
    auto mixerA = pair.device->GetMixerMeters(9);
    auto mixerB = pair.device->GetMixerMeters(3);
    auto other = pair.device->GetAudioPortDestinationMeters(3);
    auto portSource = pair.device->GetAudioPortSourceMeters(3);
    auto port4Source = pair.device->GetAudioPortSourceMeters(4);
    // Every future must be ready before the requests are read, because sent[0] to sent[6] are
    // matched to the seven calls in the order they were made.
    for (auto* f : {&destination, &source, &mixerA, &mixerB, &other, &portSource, &port4Source}) {
        EXPECT_EQ(f->wait_for(patience), std::future_status::ready);
    }
    // Fetched only after all seven reads have finished. The model-code read is of another data
    // type and is left out.
    const auto sent = meterRequests(pair);
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0]->serializeBody(), hex("03 09 02 07 04 02 10 04 12 02 05 01 02 01 08"));
    EXPECT_EQ(argumentsOf(*sent[1]), (std::map<int, std::uint8_t>{{16, 3}}));
    EXPECT_EQ(listedIds(*sent[1]), (std::vector<std::uint8_t>{1, 9}));
    // GetMixerMeters(9) and GetMixerMeters(3) produce identical bodies, so the mixer index never
    // reaches the wire; both ask port 5 for parameter 9, the id the source-meter pushes use.
    EXPECT_EQ(sent[2]->serializeBody(), sent[3]->serializeBody()) << "the mixer's argument is not used";
    EXPECT_EQ(argumentsOf(*sent[2]), (std::map<int, std::uint8_t>{{16, 5}}));
    EXPECT_EQ(listedIds(*sent[2]), (std::vector<std::uint8_t>{1, 9}));
    // sent[4] comes from GetAudioPortDestinationMeters(3): port 3 with no selector 18, listing
    // parameter 8, the destination meters.
    EXPECT_EQ(argumentsOf(*sent[4]), (std::map<int, std::uint8_t>{{16, 3}})) << "another port: channel 0";
    EXPECT_EQ(listedIds(*sent[4]), (std::vector<std::uint8_t>{1, 8}));
    // Port-5 model, port 3: the source parameter without 18.
    EXPECT_EQ(argumentsOf(*sent[5]), (std::map<int, std::uint8_t>{{16, 3}}));
    EXPECT_EQ(listedIds(*sent[5]), (std::vector<std::uint8_t>{1, 9}));
    EXPECT_EQ(sent[6]->serializeBody(), hex("03 09 02 05 04 01 10 04 05 01 02 01 09")) << "port 4 has source meters too";
    expectMeters(portSource.get(), {-6.02, -12.04});
    {
        SCOPED_TRACE("the mixer's meters are port 5's source meters, not port 4's");
        // mixerA's eight values must equal port 5's source list rather than port 4's list checked
        // next, which is how the scoped trace's claim is tested.
        expectMeters(mixerA.get(), {-0.56, -1.80, -3.255, -5.0, -7.18, -10.10, -14.54, -24.08});
    }
    expectMeters(port4Source.get(), {0.0, -1.16, -2.50, -4.08, -6.02, -8.52, -12.04, -18.06});
}

TEST(Meters, TheModelPortsTwoChannelsAreAskedTogetherAndInterleaved) {
    PairOnAStillClock pair;
    auto destination = pair.device->GetAudioPortDestinationMeters(4);
    auto source = pair.device->GetAudioPortSourceMeters(4);
    // The call itself blocks until both channel reads are answered, so the future is ready with no
    // wait at all.
    ASSERT_EQ(destination.wait_for(0s), std::future_status::ready) << "ready when it returns";
    // Channel 1: 0 and -6.02 dB; channel 2: -12.04 and -18.06 dB (the unit's rows).
    const std::vector<double> both{0.0, -12.04, -6.02, -18.06};
    expectMeters(destination.get(), both);
    SCOPED_TRACE("a port-4 model's source meters are its destination meters");
    expectMeters(valueWithin(source), both);
    const auto sent = meterRequests(pair);
    // Four requests: channels 1 and 2 for the destination read, then the same two again for the
    // source read on this model.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(argumentsOf(*sent[0]), (std::map<int, std::uint8_t>{{16, 4}, {18, 1}}));
    EXPECT_EQ(argumentsOf(*sent[1]), (std::map<int, std::uint8_t>{{16, 4}, {18, 2}}));
}

// Whether a port read also refuses answers of another type cannot show: an answer of another
// type never carries meter values, so it reads as an empty list either way.
TEST(Meters, AHeldChannelOrAnotherAnswerTypeGivesAnEmptyList) {
    {
        DeviceAndUnit<> pair;
        // The read's answer is withheld. With no still clock here, the channel's wait runs out and
        // the future yields an empty list rather than an exception.
        pair.unit.injectFault(Fault::holdAnswer(Match::ofType(SysEx2MsgType::GetParmVal).withDataType(audioPortInfo)));
        auto meters = pair.device->GetAudioPortDestinationMeters(4);
        EXPECT_TRUE(meters.get().empty());
        // The withheld answers are let go before this block's pair is destroyed at the closing
        // brace.
        pair.unit.releaseHeldAnswers();
    }
    {
        PairOnAStillClock pair;
        // The unit answers the meter read with a message of another type, and the read yields an
        // empty list.
        pair.unit.injectFault(Fault::wrongReplyType(Match::ofType(SysEx2MsgType::GetParmVal).withDataType(audioPortInfo)));
        auto mixer = pair.device->GetMixerMeters(1);
        EXPECT_TRUE(valueWithin(mixer).empty());
    }
    {
        PairOnAStillClock pair;
        // The unit's answer leaves out the requested parameter id, which also yields an empty
        // list.
        pair.unit.injectFault(Fault::missingId(Match::ofType(SysEx2MsgType::GetParmVal).withDataType(audioPortInfo)));
        auto other = pair.device->GetAudioPortDestinationMeters(3);
        EXPECT_TRUE(valueWithin(other).empty());
    }
}

TEST(Meters, APortThatCannotTravelIsRefused) {
    // Declared before the pair, so it records from the device's first log line and is destroyed
    // after the pair.
    RecordedLog log;
    DeviceAndUnit<> pair;
    QuorvaneDevice& device = *pair.device;
    // 200 does not fit in 7 bits (0 to 127), so neither call sends anything, and each future holds
    // std::out_of_range instead of a list.
    auto destination = device.GetAudioPortDestinationMeters(200);
    auto source = device.GetAudioPortSourceMeters(200);
    EXPECT_THROW(destination.get(), std::out_of_range);
    EXPECT_THROW(source.get(), std::out_of_range);
    // Each refused call logs the same error once, hence two lines.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "audio port 200 does not fit in a 7-bit SysEx byte; nothing sent").size(),
              2u);
    EXPECT_TRUE(meterRequests(pair).empty());
}

TEST(Meters, NotificationsAreCountedAndTheLastOffEmptiesTheCache) {
    RecordedLog log;
    DeviceAndUnit<> pair;
    SysEx2Device& device = *pair.device;

    // With the subscription count at 0, an off is ignored: no unregister command and no
    // [METERNOTIF] log line.
    device.SetMeterNotifications(false);
    EXPECT_TRUE(notificationCommands(pair).empty()) << "an off without an on sends nothing";
    EXPECT_TRUE(log.matching(LogLevel::INFO, "[METERNOTIF]").empty());

    // Two ons and one off leave the count at 1. Only the first on sends a register command (action
    // 1), and the off does not unregister.
    device.SetMeterNotifications(true);
    device.SetMeterNotifications(true);
    device.SetMeterNotifications(false);
    auto sent = notificationCommands(pair);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].action, 1);
    EXPECT_EQ(sent[0].classes, ByteVector{SysEx2NotificationClass::audioMeters});
    EXPECT_EQ(pair.unit.registrations().count(3), 1u);
    const auto subscribed = log.matching(LogLevel::INFO, "[METERNOTIF] subscribed (NotifyAudioMeter)");
    ASSERT_EQ(subscribed.size(), 1u);
    // The subscribed line carries a txn= field with the transaction id the registration used.
    EXPECT_NE(subscribed[0].find("txn="), std::string::npos);

    push(pair, 4, 1, "20 00");
    // A push on port 4, channel 1, parameter 8 is filed under the key {port, parameter, channel} =
    // {4, 8, 1}.
    EXPECT_TRUE(device.meterCache().lookup({4, 8, 1})) << "still registered, cache kept";

    // This off brings the count to 0. The unregister command (action 2) goes out and the meter
    // cache is emptied, so the entry pushed above is gone.
    device.SetMeterNotifications(false);
    sent = notificationCommands(pair);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].action, 2);
    EXPECT_FALSE(device.meterCache().lookup({4, 8, 1}));
    EXPECT_EQ(log.matching(LogLevel::INFO, "[METERNOTIF] unsubscribed").size(), 1u);

    // Another off at count 0 sends nothing more; the command total stays at 2.
    device.SetMeterNotifications(false);
    EXPECT_EQ(notificationCommands(pair).size(), 2u);
}

TEST(Meters, PushedMetersAnswerWithoutARequestWhileNotificationsAreOn) {
    PairOnAStillClock pair;
    SysEx2Device& device = *pair.device;
    subscribe(pair);
    push(pair, 4, 1, "20 00 10 00 40 00");
    push(pair, 4, 2, "08 00 04 00");
    // Counted after the pushes, so any later increase is a read that went to the unit.
    const std::size_t before = meterRequests(pair).size();

    // Both channels of port 4 are cached, so the read is answered at once with the two channels
    // interleaved, and no request is sent.
    auto meters = device.GetAudioPortDestinationMeters(4);
    ASSERT_EQ(meters.wait_for(0s), std::future_status::ready);
    // Notification form: 20 00 is 0 dB.
    expectMeters(meters.get(), {0.0, -12.04, -6.02, -18.06});
    EXPECT_EQ(meterRequests(pair).size(), before) << "answered from the cache";

    // Another port's channel 0.
    push(pair, 3, 0, "10 00");
    auto other = device.GetAudioPortDestinationMeters(3);
    expectMeters(valueWithin(other), {-6.02});
    EXPECT_EQ(meterRequests(pair).size(), before);

    // Turning notifications off empties the cache, so the next read goes to the unit. The unit
    // returns the bytes last pushed, "10 00". Read as a reply they give -12.04 dB, where the same
    // bytes pushed gave -6.02.
    device.SetMeterNotifications(false);
    auto asked = device.GetAudioPortDestinationMeters(3);
    SCOPED_TRACE("off: the unit is asked (and its bytes read as a reply)");
    expectMeters(valueWithin(asked), {-12.04});
    EXPECT_EQ(meterRequests(pair).size(), before + 1);
}

// The port-5 model's ports 3 and 4 keep pushed source meters apart from their destination meters.
TEST(Meters, PushedSourceMetersAnswerTheSourceReadFromTheirOwnList) {
    PairOnAStillClock pair;
    SysEx2Device& device = *pair.device;
    pair.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2D");
    subscribe(pair);
    // Port 3 gets one source value (parameter 9) and two destination values (parameter 8); port 4
    // gets three source values.
    push(pair, 3, 0, "10 00", 9);
    push(pair, 3, 0, "08 00 04 00", 8);
    push(pair, 4, 0, "02 00 01 00 00 40", 9);
    const std::size_t before = meterRequests(pair).size();

    auto source = device.GetAudioPortSourceMeters(3);
    ASSERT_EQ(source.wait_for(0s), std::future_status::ready);
    // The source read returns only the single parameter-9 value, not the two parameter-8 values
    // pushed for the same port.
    expectMeters(source.get(), {-6.02});
    auto destination = device.GetAudioPortDestinationMeters(3);
    expectMeters(valueWithin(destination), {-12.04, -18.06});
    auto port4 = device.GetAudioPortSourceMeters(4);
    // Six pushed bytes give three values, two bytes each.
    expectMeters(valueWithin(port4), {-24.08, -30.10, -42.14});
    EXPECT_EQ(meterRequests(pair).size(), before) << "answered from the cache";
    // Brings the count back to 0, which also empties the meter cache.
    device.SetMeterNotifications(false);
}

TEST(Meters, OnlyOneCachedChannelSendsTheTwoRequests) {
    PairOnAStillClock pair;
    SysEx2Device& device = *pair.device;
    subscribe(pair);
    // Only channel 1 of port 4 is cached; channel 2 is not.
    push(pair, 4, 1, "20 00");
    const std::size_t before = meterRequests(pair).size();
    // With one channel missing, the read sends both channel requests rather than mixing cache and
    // reply. This shows as before + 2 below, and channel 1 reads -6.02 from the unit, not 0 from
    // the cache.
    auto meters = device.GetAudioPortDestinationMeters(4);
    // Channel 1 as the unit now holds it (pushed bytes, read as a reply) and channel 2 from its rows.
    expectMeters(meters.get(), {-6.02, -12.04});
    EXPECT_EQ(meterRequests(pair).size(), before + 2);
    device.SetMeterNotifications(false);
}

TEST(Meters, ANotificationWithoutAPortIsIgnored) {
    DeviceAndUnit<> pair;
    SysEx2Device& device = *pair.device;
    subscribe(pair);
    // A parameter of the class without selectors: no argument block.
    pair.unit.changeOnUnit(audioPortInfo, {}, AudioPortInfoParm::destinationMeters, hex("20 00"));
    // Waits until the device has handled the push before the cache is checked.
    pair.requestsBeforeMarker();
    EXPECT_FALSE(device.meterCache().lookup({0, 8, 0}));
    device.SetMeterNotifications(false);
}

} // namespace
