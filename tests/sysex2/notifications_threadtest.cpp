/*
 * Exercises the device's notification subscriptions against the simulated unit: the counted
 * switches for the failover and program classes, handlers routed by transaction id, ids drawn from
 * the notification range and their wrap-around, and the values kept from notifications. The
 * Notifications fixture owns a recorded log and a device/unit pair. Its notificationCommands waits
 * for requests to reach the unit and extracts the register and unregister commands with their ids,
 * presetReads counts preset reads, and settle waits for pushed messages. deliverFromUnit bypasses
 * the unit and hands the device a message under any id.
 */
#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;


// The transaction id is kept so tests can tell a registration's notification-range id from an
// ordinary request id.
struct SentCommand {
    std::uint8_t action;
    ByteVector classes;
    std::uint32_t transactionId;
};

// Inclusive at both ends.
bool inNotificationRange(std::uint32_t id) {
    return id >= SysEx2NotificationId::first && id <= SysEx2NotificationId::last;
}

// A message the unit could have sent under `id`, handed to the device as if it had.
void deliverFromUnit(SysEx2Device& device, int msgType, std::uint32_t id, std::uint8_t parameter,
                     ByteVector value) {
    // Builds the message in memory, serialises it to MIDI bytes and passes it to
    // handleSysExMessage as if received. A test can therefore choose any message type and id,
    // including one no longer registered.
    SysEx2Message message;
    message.msgType = msgType;
    message.dataType = deviceFeature;
    message.transactionId = id;
    auto values = std::make_shared<DataBlockParmVal>();
    values->values[parameter] = std::move(value);
    message.blocks[SysEx2BlockKey::parameterValues] = values;
    const MidiBytes wire = message.toMidiMessage();
    device.handleSysExMessage(SysExMessage{ByteSpan(wire)});
}

class Notifications : public ::testing::Test {
protected:
    // Declared first, so it records everything the pair logs and is destroyed after it.
    RecordedLog log;
    DeviceAndUnit<> env;
    // Bound after env is constructed, since members are initialised in declaration order.
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;

    // The register (action 1) and unregister (action 2) commands the unit has seen, once
    // everything sent before this call has reached it.
    std::vector<SentCommand> notificationCommands() {
        std::vector<SentCommand> found;
        for (const auto& request : env.requestsBeforeMarker()) {
            auto commands = blockOf<const DataBlockCmdVal>(*request, DataBlockCmdVal::blockType);
            if (request->msgType != SysEx2MsgType::SetCmdVal || !commands) {
                continue;
            }
            for (const auto& [key, entry] : commands->commands) {
                if (entry.cmd == 5) {
                    // Each command keeps the transaction id of the request that carried it.
                    found.push_back({entry.action, entry.args, request->transactionId});
                }
            }
        }
        return found;
    }

    // Counts every DeviceFeature GetParmVal the unit has seen, without waiting for pending
    // requests. Callers therefore first finish the read (valueWithin) or call settle.
    std::size_t presetReads() const {
        std::size_t reads = 0;
        for (const auto& request : unit.requestsOfType(SysEx2MsgType::GetParmVal)) {
            reads += request->dataType == deviceFeature ? 1 : 0;
        }
        return reads;
    }

    // Waits until every message the unit pushed before this call has been handled.
    void settle() { env.requestsBeforeMarker(); }
};

// One counted subscription switch: the setter, the notification class it registers, and the tag
// its log lines start with.
struct SubscriptionCase {
    const char* name;
    std::function<void(SysEx2Device&, bool)> set;
    std::uint8_t notificationClass;
    const char* tag;
};

// Both classes run through the same sequence within one fixture.
const SubscriptionCase subscriptionCases[] = {
    {"failover", [](SysEx2Device& d, bool on) { d.SetFailoverNotifications(on); }, SysEx2NotificationClass::failover,
     "[FAILOVERNOTIF]"},
    {"program", [](SysEx2Device& d, bool on) { d.SetProgramNotifications(on); }, SysEx2NotificationClass::program,
     "[PROGRAMNOTIF]"},
};

TEST_F(Notifications, CountedSubscriptionRegistersOnceAndUnregistersAtTheLastOff) {
    for (const auto& c : subscriptionCases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture, so counts are taken relative to the commands the previous
        // case already sent.
        const std::size_t before = notificationCommands().size();
        auto set = [&](bool on) { c.set(device, on); };

        set(false);
        EXPECT_EQ(notificationCommands().size(), before) << "an off without an on sends nothing";

        set(true);
        set(true);
        auto sent = notificationCommands();
        // The second on only raises the count, so two ons send one register command.
        ASSERT_EQ(sent.size(), before + 1) << "the second on only counts";
        const SentCommand registration = sent.back();
        EXPECT_EQ(registration.action, 1);
        EXPECT_EQ(registration.classes, ByteVector{c.notificationClass});
        // The registration goes out under an id from the notification range, and the unit keeps
        // its registration under that same id.
        EXPECT_TRUE(inNotificationRange(registration.transactionId)) << registration.transactionId;
        EXPECT_EQ(unit.registrations().at(c.notificationClass).transactionId, registration.transactionId);
        // Exactly one subscribed line, carrying txn= and that id.
        EXPECT_EQ(log.matching(LogLevel::INFO, std::string(c.tag) + " subscribed"),
                  std::vector<std::string>{std::string(c.tag) + " subscribed txn=" +
                                           std::to_string(registration.transactionId)});

        set(false);
        // One of the two subscribers leaves, so nothing is sent.
        EXPECT_EQ(notificationCommands().size(), before + 1) << "one subscriber is left";

        set(false);
        sent = notificationCommands();
        ASSERT_EQ(sent.size(), before + 2);
        // The last off sends action 2 under an ordinary request id, and the unit drops the
        // registration.
        EXPECT_EQ(sent.back().action, 2);
        EXPECT_EQ(sent.back().classes, ByteVector{c.notificationClass});
        EXPECT_LE(sent.back().transactionId, std::uint32_t{SysExMessageTransceiver::lastSysEx2RequestId})
            << "an ordinary request id, not the subscription's";
        EXPECT_EQ(unit.registrations().count(c.notificationClass), 0u);
        EXPECT_EQ(log.matching(LogLevel::INFO, std::string(c.tag) + " unsubscribed"),
                  std::vector<std::string>{std::string(c.tag) + " unsubscribed"});

        set(false);
        EXPECT_EQ(notificationCommands().size(), before + 2) << "the count stays at 0";

        set(true);
        sent = notificationCommands();
        // After reaching 0, an on is a first on again and registers anew.
        ASSERT_EQ(sent.size(), before + 3) << "a new first on registers again";
        EXPECT_EQ(sent.back().action, 1);
        set(false);
        EXPECT_EQ(notificationCommands().size(), before + 4);
    }
}

TEST_F(Notifications, ConcurrentCallersSubscribeAndUnsubscribeOnce) {
    constexpr int callers = 4;
    // Runs the setter from four threads at once; the latch holds each thread until all four
    // arrive, so the calls overlap.
    auto together = [&](bool on) {
        std::latch start(callers);
        std::vector<std::thread> threads;
        for (int i = 0; i < callers; ++i) {
            // [&] captures on by reference; the reference stays valid because every thread is
            // joined before together returns.
            threads.emplace_back([&] {
                start.arrive_and_wait();
                device.SetProgramNotifications(on);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    };
    together(true);
    // Four concurrent ons raise the count to 4 but send one register command.
    ASSERT_EQ(notificationCommands().size(), 1u);
    together(false);
    // Four concurrent offs bring the count back to 0 with one unregister command.
    const auto sent = notificationCommands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].action, 1);
    EXPECT_EQ(sent[1].action, 2);
    EXPECT_TRUE(unit.registrations().empty());
}

TEST_F(Notifications, PushedPresetAnswersPresetNumberWithoutAsking) {
    // Not subscribed: every call asks, and each answer is remembered.
    unit.setParameter(deviceFeature, {}, DeviceFeatureParm::presetNumber, {3});
    auto asked = device.PresetNumber();
    EXPECT_EQ(valueWithin(asked), 3);
    // The change reaches the device only when it asks again, since nothing is subscribed yet.
    unit.changeOnUnit(deviceFeature, {}, DeviceFeatureParm::presetNumber, {4});
    auto askedAgain = device.PresetNumber();
    EXPECT_EQ(valueWithin(askedAgain), 4);
    EXPECT_EQ(presetReads(), 2u);
    EXPECT_EQ(device.notifiedValues().presetNumber, 4);

    device.SetProgramNotifications(true);
    // Waits for the registration to be handled before the first push.
    settle();
    // Preset 0 is a preset like any other: only -1 means none is known.
    for (const std::uint8_t preset : {7, 0}) {
        SCOPED_TRACE(int{preset});
        unit.changeOnUnit(deviceFeature, {}, DeviceFeatureParm::presetNumber, {preset});
        // Waits until the pushed preset is stored, so the read below finds it.
        settle();
        auto pushed = device.PresetNumber();
        // Answered from the pushed value, so the future is ready with no wait.
        ASSERT_EQ(pushed.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(pushed.get(), preset);
        // Waits for anything the read might have sent before counting the reads.
        settle();
        EXPECT_EQ(presetReads(), 2u) << "answered from the pushed value";
    }

    device.SetProgramNotifications(false);
    // The last off forgets the pushed preset, and notifiedValues goes back to -1.
    EXPECT_EQ(device.notifiedValues().presetNumber, -1) << "forgotten with the subscription";
    auto afterwards = device.PresetNumber();
    // The read goes to the unit again. The unit holds 0, the last value pushed, and the read count
    // rises from 2 to 3.
    EXPECT_EQ(valueWithin(afterwards), 0);
    EXPECT_EQ(presetReads(), 3u);
}

TEST_F(Notifications, FailoverNotificationSetsWhatItCarries) {
    device.SetFailoverNotifications(true);
    settle();
    unit.changeOnUnit(deviceFeature, {}, DeviceFeatureParm::failoverAlarm, {1});
    settle();
    EXPECT_EQ(device.notifiedValues().failoverAlarm, 1);
    // The notification carries only the alarm parameter, so armed stays unknown (-1).
    EXPECT_EQ(device.notifiedValues().failoverArmed, -1) << "not in the notification";

    // A host write to a reported parameter comes back as a notification too.
    auto arm = parameterMessage(deviceFeature, true);
    // Writes failoverArmed = 1; the unit reports the write back as a notification, which stores
    // the 1.
    addParameterValues(*arm).setByte(DeviceFeatureParm::failoverArmed, 1);
    auto armed = sendWrite(device, arm);
    EXPECT_TRUE(valueWithin(armed));
    settle();
    EXPECT_EQ(device.notifiedValues().failoverArmed, 1);
    // presetNumber belongs to the program class, which is not subscribed here.
    EXPECT_EQ(device.notifiedValues().presetNumber, -1) << "another class";

    device.SetFailoverNotifications(false);
    // The last off forgets both failover values.
    EXPECT_EQ(device.notifiedValues().failoverArmed, -1);
    EXPECT_EQ(device.notifiedValues().failoverAlarm, -1);
}

TEST_F(Notifications, HandlerSeesOnlyNotificationsUnderItsId) {
    std::atomic<int> seen{0};
    // Registers a handler for the program class; the id returned is the registration's transaction
    // id.
    const std::uint32_t id = device.RegisterNotifications(
        {SysEx2NotificationClass::program}, [&seen](std::shared_ptr<SysEx2Message> message) {
            EXPECT_EQ(message->msgType, SysEx2MsgType::NotParmVal);
            ++seen;
        });
    ASSERT_TRUE(inNotificationRange(id));
    settle();
    EXPECT_EQ(seen.load(), 0) << "the unit's Ack of the registration came under the same id";

    unit.changeOnUnit(deviceFeature, {}, DeviceFeatureParm::presetNumber, {2});
    settle();
    EXPECT_EQ(seen.load(), 1);
    // A RetParmVal under the handler's id is not a notification and does not reach the handler.
    deliverFromUnit(device, SysEx2MsgType::RetParmVal, id, DeviceFeatureParm::presetNumber, {2});
    EXPECT_EQ(seen.load(), 1) << "not a notification";

    // After unregistering, no handler is left under the id, so a late notification under it is
    // dropped.
    device.UnregisterNotifications({SysEx2NotificationClass::program}, id);
    settle();
    EXPECT_TRUE(unit.registrations().empty());
    deliverFromUnit(device, SysEx2MsgType::NotParmVal, id, DeviceFeatureParm::presetNumber, {3});
    EXPECT_EQ(seen.load(), 1) << "a late notification under the old id reaches nobody";
}

// After 256 registrations the shared counter comes round to an id this device still uses.
TEST_F(Notifications, WrappedCounterSkipsAnIdStillInUse) {
    std::atomic<int> firstSeen{0};
    std::atomic<int> secondSeen{0};
    const std::uint32_t first =
        device.RegisterNotifications({1}, [&firstSeen](std::shared_ptr<SysEx2Message>) { ++firstSeen; });
    std::set<std::uint32_t> drawn{first};
    // Draws count - 1 more ids and releases each at once, so the shared counter goes round the
    // whole range once and comes back to first.
    for (std::uint32_t i = 1; i < SysEx2NotificationId::count; ++i) {
        const std::uint32_t passing = device.RegisterNotifications({3}, [](std::shared_ptr<SysEx2Message>) {});
        EXPECT_TRUE(inNotificationRange(passing)) << passing;
        drawn.insert(passing);
        device.UnregisterNotifications({3}, passing);
    }
    EXPECT_EQ(drawn.size(), SysEx2NotificationId::count) << "every id of the range once";

    const std::uint32_t second =
        device.RegisterNotifications({6}, [&secondSeen](std::shared_ptr<SysEx2Message>) { ++secondSeen; });
    EXPECT_NE(second, first);
    // The counter now points at first, which is still held, so the draw skips to the next id,
    // wrapping from last to first.
    EXPECT_EQ(second, first == SysEx2NotificationId::last ? SysEx2NotificationId::first : first + 1);

    // The first handler still receives notifications under its id; the second handler does not.
    deliverFromUnit(device, SysEx2MsgType::NotParmVal, first, DeviceFeatureParm::presetNumber, {5});
    EXPECT_EQ(firstSeen.load(), 1) << "the first subscription still has its handler";
    EXPECT_EQ(secondSeen.load(), 0);
}

TEST_F(Notifications, EveryIdHeldRefusesAnotherSubscription) {
    std::vector<std::uint32_t> drawn;
    // 256 registrations held at once, each expected to get a different id.
    for (std::uint32_t i = 0; i < 256; ++i) {
        drawn.push_back(device.RegisterNotifications({1}, [](std::shared_ptr<SysEx2Message>) {}));
    }
    ASSERT_EQ(std::set<std::uint32_t>(drawn.begin(), drawn.end()).size(), 256u);
    const std::size_t sent = notificationCommands().size();

    // Another registration finds no free id: it returns 0, sends nothing and logs one error.
    EXPECT_EQ(device.RegisterNotifications({1}, [](std::shared_ptr<SysEx2Message>) {}), 0u);
    EXPECT_EQ(notificationCommands().size(), sent) << "nothing sent";
    EXPECT_EQ(log.matching(LogLevel::ERROR, "RegisterNotifications: every notification id is held").size(), 1u);

    // The refusal tried each id once and left the counter where it was: of two released ids the
    // one drawn first comes next.
    device.UnregisterNotifications({1}, drawn[1]);
    device.UnregisterNotifications({1}, drawn[0]);
    // drawn[0] comes back first although it was released second, because the counter still sits
    // where the 256 draws left it, at drawn[0].
    EXPECT_EQ(device.RegisterNotifications({1}, [](std::shared_ptr<SysEx2Message>) {}), drawn[0]);
    EXPECT_EQ(device.RegisterNotifications({1}, [](std::shared_ptr<SysEx2Message>) {}), drawn[1]);

    // Every id held again; the one freed is the one drawn just before the counter: the 256th try.
    device.UnregisterNotifications({1}, drawn[1]);
    // After the two draws above the counter sits at drawn[2]. The ids drawn[2] through drawn[255]
    // and then drawn[0] are all held, so drawn[1] is found only on the last try.
    EXPECT_EQ(device.RegisterNotifications({1}, [](std::shared_ptr<SysEx2Message>) {}), drawn[1]);
}

} // namespace
