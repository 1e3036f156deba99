// Failover arming and alarm, and the preset rename, against a simulated unit.

#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;


// Each test builds its own device and simulated unit. The log is declared first so it exists for
// the device's whole life, and the references must follow env.
class Failover : public ::testing::Test {
protected:
    // Counts every GetParmVal request the unit has received so far, of any data type.
    std::size_t reads() const { return unit.requestsOfType(SysEx2MsgType::GetParmVal).size(); }

    // Waits until every message the unit pushed before this call has been handled.
    void settle() { env.requestsBeforeMarker(); }

    RecordedLog log;
    DeviceAndUnit<> env;
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;
};

// The values one round wants for the armed flag and the alarm flag.
struct FlagPair {
    std::uint8_t armed; // parameter 16
    std::uint8_t alarm; // parameter 17
};

// Each round sets the two flags opposite to each other; a kept 0 answers as surely as a kept 1.
const FlagPair flagRounds[] = {{0x01, 0x01}, {0x00, 0x01}, {0x01, 0x00}};

TEST_F(Failover, SubscribedReadsAnswerFromWhatTheNotificationsKept) {
    // Subscribing makes changes on the unit arrive as notifications. settle() ensures the
    // subscription is handled before the unit changes anything.
    device.SetFailoverNotifications(true);
    settle();
    for (const FlagPair& round : flagRounds) {
        SCOPED_TRACE("armed " + std::to_string(round.armed) + ", alarm " + std::to_string(round.alarm));
        // changeOnUnit pushes notifications, unlike setParameter. The settle that follows lets the
        // device keep both values before it reads them.
        unit.changeOnUnit(deviceFeature, {}, 17, {round.alarm});
        unit.changeOnUnit(deviceFeature, {}, 16, {round.armed});
        settle();
        const std::size_t before = reads();
        // Both answers are ready with zero wait, so they come from the kept values rather than
        // from requests.
        auto alarm = device.FailoverAlarm();
        auto armed = device.FailoverArmed();
        ASSERT_EQ(alarm.wait_for(0s), std::future_status::ready);
        ASSERT_EQ(armed.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(alarm.get(), round.alarm == 1);
        EXPECT_EQ(armed.get(), round.armed == 1);
        settle();
        EXPECT_EQ(reads(), before + 1) << "only the settling read went out";
    }
    device.SetFailoverNotifications(false);
}

// Not subscribed, a kept answer is not trusted: each read asks for its own flag and keeps it.
TEST_F(Failover, UnsubscribedReadsAskEachTimeAndKeepEachFlagApart) {
    for (const FlagPair& round : flagRounds) {
        SCOPED_TRACE("armed " + std::to_string(round.armed) + ", alarm " + std::to_string(round.alarm));
        unit.setParameter(deviceFeature, {}, 16, {round.armed});
        unit.setParameter(deviceFeature, {}, 17, {round.alarm});
        // Two reads go out per round, one for each flag. As notifiedValues shows, each answer is
        // kept only under its own flag.
        const std::size_t before = reads();
        auto armed = device.FailoverArmed();
        EXPECT_EQ(valueWithin(armed), round.armed == 1);
        auto alarm = device.FailoverAlarm();
        EXPECT_EQ(valueWithin(alarm), round.alarm == 1);
        EXPECT_EQ(reads(), before + 2);
        EXPECT_EQ(device.notifiedValues().failoverArmed, round.armed);
        EXPECT_EQ(device.notifiedValues().failoverAlarm, round.alarm);
    }
}

TEST_F(Failover, UnknownStateAsksTheUnitAndKeepsTheAnswer) {
    // The device is subscribed but nothing is kept yet, so the read asks the unit and keeps the
    // answer 1.
    device.SetFailoverNotifications(true);
    unit.setParameter(deviceFeature, {}, DeviceFeatureParm::failoverArmed, {0x01});
    auto armed = device.FailoverArmed();
    EXPECT_TRUE(valueWithin(armed));
    EXPECT_EQ(device.notifiedValues().failoverArmed, 1);
    device.SetFailoverNotifications(false);
}

TEST_F(Failover, ArmingIsKeptOnlyWhenTheUnitAcknowledges) {
    device.SetFailoverNotifications(true);
    unit.setParameter(deviceFeature, {}, DeviceFeatureParm::failoverArmed, {0x01});
    auto read = device.FailoverArmed();
    ASSERT_TRUE(valueWithin(read));

    // An acknowledged write updates the kept flag, so the next read is ready with no wait and
    // reads false.
    auto disarm = device.SetFailoverArmed(false);
    EXPECT_TRUE(valueWithin(disarm));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, DeviceFeatureParm::failoverArmed), hex("00"));
    EXPECT_EQ(device.notifiedValues().failoverArmed, 0);
    auto cached = device.FailoverArmed();
    ASSERT_EQ(cached.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(cached.get());

    // Without a match, error code 4 hits the next request, the arm write, which then reports
    // false.
    unit.injectFault(Unit::Fault::withErrorCode(4));
    auto refused = device.SetFailoverArmed(true);
    EXPECT_FALSE(valueWithin(refused));
    EXPECT_EQ(device.notifiedValues().failoverArmed, 0) << "a refused write leaves what is kept";
    device.SetFailoverNotifications(false);

    // Unsubscribed no notification follows the write: what is kept is the write's own.
    auto arm = device.SetFailoverArmed(true);
    EXPECT_TRUE(valueWithin(arm));
    EXPECT_EQ(unit.parameter(deviceFeature, {}, 16), hex("01"));
    EXPECT_EQ(device.notifiedValues().failoverArmed, 1);
    // Changed directly on the unit with no notification. Because the device is unsubscribed, the
    // read goes to the unit and sees 0.
    unit.setParameter(deviceFeature, {}, 16, {0x00});
    auto readAgain = device.FailoverArmed();
    EXPECT_FALSE(valueWithin(readAgain)) << "after the last off the unit is asked again";
}

TEST_F(Failover, ClearingTheAlarmKeepsTheKeptAlarmUntilTheUnitTells) {
    device.SetFailoverNotifications(true);
    settle();
    unit.changeOnUnit(deviceFeature, {}, DeviceFeatureParm::failoverAlarm, {0x01});
    settle();
    // Acknowledged before the unit tells anything new (an Ack with error code 0 that stores nothing).
    unit.injectFault(Unit::Fault::withErrorCode(0, Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal)));
    auto cleared = device.ClearFailoverAlarm();
    EXPECT_TRUE(valueWithin(cleared));
    // Exactly one write went out, setting the alarm to 00. Yet the kept alarm stays 1, so the read
    // below answers true at once, from the value kept before the clear.
    auto sent = unit.requestsOfType(SysEx2MsgType::SetParmVal);
    ASSERT_EQ(sent.size(), 1u);
    auto values = blockOf<const DataBlockParmVal>(*sent[0], DataBlockParmVal::blockType);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->values, (std::map<std::uint8_t, ByteVector>{{DeviceFeatureParm::failoverAlarm, hex("00")}}));
    auto alarm = device.FailoverAlarm();
    ASSERT_EQ(alarm.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(alarm.get());
    device.SetFailoverNotifications(false);
}

TEST_F(Failover, ReadAnswersOfAnotherKind) {
    // An Ack to a read: the wrong-type line with the type, and the future ends broken.
    unit.injectFault(Unit::Fault::wrongReplyType(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
    auto alarm = device.FailoverAlarm();
    ASSERT_EQ(alarm.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(alarm.get(), std::future_error);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SysEx2Device::FailoverAlarm get a response with wrong response type")
                  .size(),
              1u);
    // Exactly one line in the whole log contains 64, and it comes from this one reply.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "64").size(), 1u);

    // A RetParmVal without the value reads false.
    unit.setParameter(deviceFeature, {}, DeviceFeatureParm::failoverArmed, {0x01});
    // Without a match, the missing-id fault hits the next read, so the armed value 1 set above is
    // not seen.
    unit.injectFault(Unit::Fault::missingId());
    auto armed = device.FailoverArmed();
    EXPECT_FALSE(valueWithin(armed));
}

TEST_F(Failover, PresetRenameNamesTheCurrentPresetWithoutASave) {
    // Only the rename is sent. A read gives back the new name, and no SetCmdVal request follows.
    auto renamed = device.SetPresetName("Live");
    EXPECT_TRUE(valueWithin(renamed));
    auto name = device.PresetName();
    EXPECT_EQ(valueWithin(name), "Live");
    EXPECT_TRUE(unit.requestsOfType(SysEx2MsgType::SetCmdVal).empty()) << "no save follows";

    // A name with bytes above 0x7F is refused before sending: the future is ready at once, and one
    // error line is logged.
    auto refused = device.SetPresetName("Caf\xC3\xA9");
    ASSERT_EQ(refused.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(refused.get());
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetPresetName:").size(), 1u);
}

} // namespace
