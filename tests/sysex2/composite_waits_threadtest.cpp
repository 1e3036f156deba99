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

// The answer as a number; -1 when the device left its promise without a value.
template <typename T>
int numberOrBroken(std::future<T> answer) {
    try {
        return static_cast<int>(answer.get());
    } catch (const std::future_error&) {
        return -1;
    }
}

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
    const auto written = [](int dataType, std::uint8_t id) {
        return Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal).withDataType(dataType).withParameter(id);
    };
    const auto refuseReserveFieldOfACommandModel = [written](Unit& u) {
        u.setParameterString(2, {}, 3, "lumbrx-2D");
        u.injectFault(Unit::Fault::withErrorCode(5, written(6, 41)));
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
        {"route write: the port count", 200, read(5, 1), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetPortRoute(2, {1}).get() ? 1 : 0; }, 1, 0},
        {"system filter write: the feature flags", 200, written(6, 8), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetFilterSystemIn(1, {}).get() ? 1 : 0; }, 1, 0},
        // One port routed to itself: cleared only when the count came in time.
        {"ClearAll: the port count", 200, read(5, 1), 1,
         [](Unit& u) {
             u.setParameterInt(5, {}, 1, 1, 1);
             u.setParameter(6, {{5, 1}}, 7, {0x01, 0x00});
         },
         [](SysEx2Device& d) {
             d.ClearAll();
             return static_cast<int>(d.GetPortRoute(1).get().size());
         },
         0, 1},
        {"headphone status: channel 1's record", 500, read(10, 7), 1,
         [](Unit& u) {
             u.setParameter(10, {{16, 3}, {17, 1}}, 7, {0x04, 0x01});
             u.setParameter(10, {{16, 3}, {17, 2}}, 7, {0x04, 0x02});
         },
         [](SysEx2Device& d) { return numberOrBroken(d.GetHeadphoneSetupStatus()); }, 3, -1},
        {"headphone set-up: channel 1's write", 500, written(10, 7), 1, [](Unit&) {},
         [](SysEx2Device& d) { return numberOrBroken(d.SetupHeadphones()); }, 1, -1},
        {"output set-up: the scene", 500, read(3, 4), 1, [](Unit&) {},
         [](SysEx2Device& d) { return numberOrBroken(d.SetupOutputs()); }, 1, 0},
        {"audio channel snapshot: the first group", 500,
         Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withDataType(10), 1, [](Unit&) {},
         [](SysEx2Device& d) { return static_cast<int>(d.GetAudioChannelsData(4, 8).get().levels.size()); }, 8, 0},
        {"CC processor write: the feature flags", 200, written(6, 9), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetCCProcessorOut(2, 1, {1, 0xFFFF, 1, 2}).get() ? 1 : 0; }, 1, 0},
        {"AMP algorithm write: the feature flags", 1000, written(6, 9), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetAMPAlgorithmOut(2, 3).get() ? 1 : 0; }, 1, 0},
        {"trigger write: the record's read", 500, read(3, 22), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetAudioTriggerChannel(4).get() ? 1 : 0; }, 1, 0},
        {"firmware check: the model code", 200, read(2, 3), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.FirmwareCapable().get() ? 1 : 0; }, 1, 0},
        {"USB jack number: the model code", 200, read(2, 3), 1,
         [](Unit& u) { u.setParameterString(2, {}, 3, "lumbrx-1U"); },
         [](SysEx2Device& d) { return d.USBDJackNumber(18).get(); }, 2, 1},
        // Device 1 counts 9 inputs and 4 outputs: the larger only while the inputs count.
        {"attached device's port count: the inputs", 200, read(4, 45), 1,
         [](Unit& u) { u.setParameter(4, {{3, 4}, {4, 1}, {8, 1}}, 45, {0x09}); },
         [](SysEx2Device& d) { return d.USBHMIDIPortCountMax(1, 1).get(); }, 9, 4},
        {"reserved vendor id: the attached device's id", 200, read(4, 40), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetUSBReserveVendorID(3, 1).get() ? 1 : 0; }, 1, 0},
        {"reserved vendor name: the attached device's name", 200, read(4, 42), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetUSBReserveVendorName(3, 1).get() ? 1 : 0; }, 1, 0},
        {"USB reservation: the command", 200,
         Unit::RequestMatch::ofType(SysEx2MsgType::SetCmdVal).withCommand(6), 1, [](Unit&) {},
         [](SysEx2Device& d) { return d.SetUSBReservation(3, 1, 1, false).get() ? 1 : 0; }, 1, 0},
        // The command refused: the fields one by one, the serial's write waited for last.
        {"USB reservation by fields: the serial's write", 200, written(6, 46), 1,
         [](Unit& u) {
             u.injectFault(
                 Unit::Fault::withErrorCode(5, Unit::RequestMatch::ofType(SysEx2MsgType::SetCmdVal).withCommand(6)));
         },
         [](SysEx2Device& d) { return d.SetUSBReservation(3, 1, 1, true).get() ? 1 : 0; }, 1, 0},
        // A model that knows the clearing command, and a unit that refuses the field write the
        // clear falls back to: true only by the command.
        {"clearing a reservation: the model code", 200, read(2, 3), 1, refuseReserveFieldOfACommandModel,
         [](SysEx2Device& d) { return d.ClearUSBReservation(3).get() ? 1 : 0; }, 1, 0},
        {"clearing a reservation: the command", 200,
         Unit::RequestMatch::ofType(SysEx2MsgType::SetCmdVal).withCommand(6), 1, refuseReserveFieldOfACommandModel,
         [](SysEx2Device& d) { return d.ClearUSBReservation(3).get() ? 1 : 0; }, 1, 0},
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
                    // Released only once the device has seen the clock a millisecond short of
                    // its limit and still waits: a shorter limit would have given up by then.
                    EXPECT_TRUE(pair.waitUntilPolling());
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
