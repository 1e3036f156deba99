// The inner waits of composite operations, as numbers: an answer that comes a millisecond before
// the wait runs out counts, one a millisecond after does not. The device's wait runs on a clock
// the test moves while the unit holds the answer.

#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "support/ManualClock.h"
#include "sysex2/SysEx2ControlValues.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;

// The device's wait reads the clock once for its deadline, then once per poll: a second read
// after the answer is held means the deadline stands, and only then may the test move the clock.
struct PairOnAManualClock : DeviceAndUnit<> {
    PairOnAManualClock() {
        device->setWaitClock([source = clock.source(), counted = reads] {
            counted->fetch_add(1);
            return source();
        });
    }
    bool waitUntilPolling() const {
        const int seen = reads->load();
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (reads->load() < seen + 2) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
    ManualClock clock;
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
};

struct WaitCase {
    const char* name;
    int waitMs;
    Unit::RequestMatch held;
    std::size_t heldCount;
    std::function<void(Unit&)> setUp;
    std::function<int(SysEx2Device&)> outcome;
    int answeredInTime;
    int answeredLate;
};

TEST(CompositeWaits, AnAnswerJustInsideTheWaitCountsAndJustOutsideDoesNot) {
    const auto read = [](int dataType, std::uint8_t id) {
        return Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withDataType(dataType).withParameter(id);
    };
    const std::vector<WaitCase> cases{
        {"port side: the port type", 200, read(6, 1), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.GetPortHasOutput(1).get() ? 1 : 0; }, 1, 0},
        {"port side: the direction bits", 200, read(6, 2), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.GetPortHasInput(1).get() ? 1 : 0; }, 1, 0},
        {"failover flag read", 500, read(3, 20), 1, [](Unit& u) { u.setParameter(3, {}, 20, {0x01}); },
         [](SysEx2Device& d) { return d.GetAutoArm().get() ? 1 : 0; }, 1, 0},
        {"failover flag write: the read", 500, read(3, 20), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetFailoverMidiPanic(true).get() ? 1 : 0; }, 1, 0},
        {"failover flag write: the write", 500,
         Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal).withDataType(3).withParameter(20), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetAutoSwitchScene(true).get() ? 1 : 0; }, 1, 0},
        {"port name: the input name's write", 200,
         Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal).withDataType(6).withParameter(10), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetPortName(1, "Desk").get() ? 1 : 0; }, 1, 0},
        {"port name: the port type", 200, read(6, 1), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetPortName(2, "Desk").get() ? 1 : 0; }, 1, 0},
        {"control flag read", 200, read(4, 66), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.GetControlInput(2).get() ? 1 : 0; }, 1, 0},
        {"control flag write: the read", 200, read(4, 66), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetControlMomentary(3, true).get() ? 1 : 0; }, 1, 0},
        {"control event write: the model code", 200, read(2, 3), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetControlEvent(2, {}).get() ? 1 : 0; }, 1, 0},
        {"control event write: scene A's answer", 200,
         Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal).withDataType(3).withParameter(32), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetControlEvent(2, {}).get() ? 1 : 0; }, 1, 0},
        {"gob write: the size", 200,
         Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal).withDataType(7).withParameter(22), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetMidiGob(1, {}).get() ? 1 : 0; }, 1, 0},
        // Six ports: one route byte; a control change of value 7 to port 1.
        {"gob read: the size", 200, read(7, 22), 1,
         [](Unit& u) {
             u.setParameter(7, {{12, 1}}, 22, {0x07});
             u.setParameter(7, {{12, 1}}, 21, midiGobWire(hex("01 01 03 03 B1 07 40")));
         },
         [](SysEx2Device& d) { return d.MidiGob(1).get().value1; }, 7, 0},
        {"two-channel meters, each channel", 70, read(9, 8), 2, [](Unit&) {},
         [](SysEx2Device& d) { return static_cast<int>(d.GetAudioPortDestinationMeters(4).get().size()); }, 4, 0},
    };
    for (const WaitCase& c : cases) {
        for (const bool inTime : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (inTime ? ", a millisecond early" : ", a millisecond late"));
            PairOnAManualClock pair;
            c.setUp(pair.unit);
            pair.unit.injectFault(Unit::Fault::holdAnswer(c.held).times(static_cast<int>(c.heldCount)));
            std::thread driver([&] {
                EXPECT_TRUE(pair.unit.waitForHeldAnswers(c.heldCount, patience));
                EXPECT_TRUE(pair.waitUntilPolling());
                pair.clock.advance(std::chrono::milliseconds(inTime ? c.waitMs - 1 : c.waitMs + 1));
                if (inTime) {
                    pair.unit.releaseHeldAnswers();
                }
            });
            const int outcome = c.outcome(*pair.device);
            driver.join();
            pair.unit.releaseHeldAnswers();
            EXPECT_EQ(outcome, inTime ? c.answeredInTime : c.answeredLate);
        }
    }
}

// The two meter channels are asked together: once the first is late the read ends, even though
// the second has answered (the first's answer would otherwise be waited for without end).
TEST(CompositeWaits, ALateFirstMeterChannelEndsTheReadThoughTheSecondAnswered) {
    PairOnAManualClock pair;
    pair.unit.injectFault(
        Unit::Fault::holdAnswer(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withDataType(9).withParameter(8))
            .times(1));
    auto meters = std::async(std::launch::async, [&] { return pair.device->GetAudioPortDestinationMeters(4).get(); });
    EXPECT_TRUE(pair.unit.waitForHeldAnswers(1, patience));
    EXPECT_TRUE(pair.waitUntilPolling());
    pair.clock.advance(std::chrono::milliseconds(71));
    const bool ended = meters.wait_for(patience) == std::future_status::ready;
    pair.unit.releaseHeldAnswers();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(meters.get().empty());
}

} // namespace
