#pragma once

// What the first-generation tests share: a device talking to a simulated unit as a network
// peer, its inner waits on a clock the test moves.

#include "foundation/SysExMessage.h"
#include "support/ManualClock.h"
#include "support/Patience.h"
#include "support/RecordedLog.h"
#include "support/SimulatedSysEx1Unit.h"
#include "sysex1/SysEx1Device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

// Command words of the writes that the audio set-up tests look for.
inline constexpr std::uint16_t setAudioPort = 0x4043;
inline constexpr std::uint16_t setPatchbay = 0x404F;
inline constexpr std::uint16_t setMixerConfig = 0x4051;
inline constexpr std::uint16_t setMixerPorts = 0x4053;
inline constexpr std::uint16_t setMixerInput = 0x4055;
inline constexpr std::uint16_t setMixerOutput = 0x4057;

using namespace std::chrono_literals;

// The device class with the firmware uploader's switch open to tests.
class TestedSysEx1Device : public SysEx1Device {
public:
    using SysEx1Device::SysEx1Device;
    using SysEx1Device::enterFirmwareUploaderMode;
};

// The unit stops before the device goes, so no answer reaches a device being destroyed.
class SysEx1DeviceAndUnit {
public:
    SysEx1DeviceAndUnit()
        : device(std::make_shared<TestedSysEx1Device>(unit.sender(), "simulated unit", 0x1234, 1)) {
        device->setWaitClock(clock.source());
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~SysEx1DeviceAndUnit() {
        unit.stop();
        device.reset();
    }

    // The requests with this command word, once the unit has seen `total` messages in all.
    std::vector<SysExMessage> requestsWith(std::uint16_t command, std::size_t total) {
        EXPECT_TRUE(unit.waitForReceived(total, patience)) << "the unit saw fewer than " << total << " requests";
        return unit.receivedWith(command);
    }

    ManualClock clock;
    SimulatedSysEx1Unit unit{9, 0x1A};
    std::shared_ptr<TestedSysEx1Device> device;
};

// A value within the one generous wait; fails the test instead of hanging.
template <typename T>
T valueOf(std::future<T> future) {
    EXPECT_EQ(future.wait_for(patience), std::future_status::ready);
    return future.get();
}

// Runs an operation that waits on the device's clock on a thread of its own, so the test can
// hold the unit's answer and move the clock meanwhile; the thread is joined by get().
template <typename T>
class Running {
public:
    template <typename Operation>
    explicit Running(Operation operation)
        : thread([this, operation = std::move(operation)]() mutable {
              try {
                  result.set_value(operation());
              } catch (...) {
                  result.set_exception(std::current_exception());
              }
          }) {}
    ~Running() {
        if (thread.joinable()) {
            thread.join();
        }
    }
    T get() {
        auto future = result.get_future();
        EXPECT_EQ(future.wait_for(patience), std::future_status::ready);
        thread.join();
        return future.get();
    }

private:
    std::promise<T> result;
    std::thread thread; // last: starts once the promise exists
};

// A fixture of a first-generation device and its simulated unit on a manual clock, with the log
// recorded (first: it outlives every thread that logs).
class SysEx1UnitTest : public ::testing::Test {
protected:
    // A marker request that is answered: everything sent before it has reached the unit.
    std::vector<SysExMessage> everythingSent() {
        valueOf(device.GetMIDIPortInfo(1));
        auto received = unit.received();
        received.pop_back();
        return received;
    }

    // Runs `call` while the unit drops the next `command`, and moves the clock past the inner
    // wait once the operation's `arrivals` requests (the dropped one last) have reached the unit.
    template <typename T>
    T withDroppedRequest(std::uint16_t command, std::size_t arrivals, std::function<T()> call) {
        unit.injectFault(SimulatedSysEx1Unit::Fault::noAnswer({command}));
        const std::size_t before = unit.received().size();
        Running<T> running(std::move(call));
        EXPECT_TRUE(unit.waitForReceived(before + arrivals, patience));
        both.clock.advance(SysEx1Device::innerWait);
        return running.get();
    }

    RecordedLog log;
    SysEx1DeviceAndUnit both;
    TestedSysEx1Device& device = *both.device;
    SimulatedSysEx1Unit& unit = both.unit;
};

// One operation whose answer the unit holds past the inner wait: the request it waits on, the
// call (true when the operation's default came back) and the one ERROR line it must write.
struct TimeOutWording {
    const char* name;
    std::uint16_t held;
    std::function<bool(SysEx1Device&)> call;
    const char* error;
};

// Runs each case on a fresh device and unit and checks its default and its wording; `after`
// may check more of the fresh pair once the case has ended.
inline void expectTimeOutWordings(
    const std::vector<TimeOutWording>& cases,
    const std::function<void(const TimeOutWording&, SysEx1DeviceAndUnit&)>& after = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedLog caseLog;
        SysEx1DeviceAndUnit fresh;
        fresh.unit.injectFault(SimulatedSysEx1Unit::Fault::holdAnswer({c.held}));
        Running<bool> running([&] { return c.call(*fresh.device); });
        ASSERT_TRUE(fresh.unit.waitForHeldAnswers(1, patience));
        fresh.clock.advance(SysEx1Device::innerWait);
        EXPECT_TRUE(running.get());
        fresh.unit.releaseHeldAnswers();
        EXPECT_EQ(caseLog.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
        if (after) after(c, fresh);
    }
}

} // namespace Quorvane::Testing
