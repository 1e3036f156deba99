#pragma once

// What the second-generation tests share: a log capture that can wait for a line, a
// device subclass that opens the request layer, and a device talking to a simulated unit.

#include "foundation/Log.h"
#include "foundation/SysExMessage.h"
#include "support/SimulatedSysEx2Unit.h"
#include "sysex2/SysEx2Device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

using namespace std::chrono_literals;

// Wire bytes written as hex text ("03 06 02") keep layouts readable.
inline ByteVector hex(const std::string& text) {
    ByteVector bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

// Generous: only a broken build waits this long.
inline constexpr auto patience = 10s;

inline constexpr std::int32_t infoLevel = static_cast<std::int32_t>(LogLevel::INFO);
inline constexpr std::int32_t warnLevel = static_cast<std::int32_t>(LogLevel::WARN);
inline constexpr std::int32_t errorLevel = static_cast<std::int32_t>(LogLevel::ERROR);

// Installs itself as the log callback for its lifetime; create it before, and destroy it
// after, every thread that may log.
class CapturedLog {
public:
    struct Line {
        std::int32_t level;
        std::string text;
    };

    CapturedLog() {
        QuorvaneConfig::setLoggingEnabled(1);
        QuorvaneConfig::setLogCallback([this](std::int32_t level, const char* text) {
            {
                std::lock_guard lock(mutex);
                lines.push_back({level, text});
            }
            changed.notify_all();
        });
    }
    ~CapturedLog() { QuorvaneConfig::setLogCallback(nullptr); }

    std::vector<Line> all() const {
        std::lock_guard lock(mutex);
        return lines;
    }

    // Lines of that level whose text contains `part`.
    std::vector<std::string> matching(std::int32_t level, const std::string& part) const {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& line : lines) {
            if (line.level == level && line.text.find(part) != std::string::npos) {
                found.push_back(line.text);
            }
        }
        return found;
    }

    bool waitFor(std::int32_t level, const std::string& part, std::chrono::milliseconds timeout = patience) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            for (const auto& line : lines) {
                if (line.level == level && line.text.find(part) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Line> lines;
};

// The device with its request layer opened for tests.
class OpenSysEx2Device : public SysEx2Device {
public:
    using SysEx2Device::SysEx2Device;
    using SysEx2Device::ccProcessorGet;
    using SysEx2Device::getDeviceInfoParm;
    using SysEx2Device::getDeviceInfoParmImp;
    using SysEx2Device::getHardwareInfoParam;
    using SysEx2Device::getHardwareInfoParamImp;
    using SysEx2Device::getPortInfoParm;
    using SysEx2Device::getPortInfoParmImp;
    using SysEx2Device::setDeviceString;
    using SysEx2Device::setPortString;
    using SysEx2Device::cachedFailoverAlarm;
    using SysEx2Device::cachedFailoverArmed;
    using SysEx2Device::cachedPresetNumber;
    using SysEx2Device::failoverNotificationsActive;
    using SysEx2Device::programNotificationsActive;
};

// A device of type D reached through a simulated unit as a network peer. The unit stops
// before the device goes, so no answer reaches a device being destroyed.
template <typename D = OpenSysEx2Device>
class DeviceAndUnit {
public:
    explicit DeviceAndUnit(std::int32_t firstTransactionId = 1)
        : device(std::make_shared<D>(unit.sender(), "simulated unit", 0x1234, firstTransactionId)) {
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~DeviceAndUnit() {
        unit.stop();
        device.reset();
    }

    // The second-generation requests the unit has seen, once it has seen `count` messages.
    std::vector<std::shared_ptr<const SysEx2Message>> requestsAfter(std::size_t count) {
        EXPECT_TRUE(unit.waitForRequests(count, patience)) << "the unit saw fewer than " << count << " requests";
        std::vector<std::shared_ptr<const SysEx2Message>> found;
        for (const auto& seen : unit.requests()) {
            if (seen.message) {
                found.push_back(seen.message);
            }
        }
        return found;
    }

    // Sends a read that nothing else uses and waits for its answer: the unit handles requests
    // in the order the device sent them, so by then it has seen every earlier one. Returns
    // those, without the marker; tells that nothing else went out without waiting for an absence.
    std::vector<std::shared_ptr<const SysEx2Message>> requestsBeforeMarker() {
        auto marker = midiInfoInt(*device, markerParameter);
        EXPECT_EQ(marker.wait_for(patience), std::future_status::ready) << "the marker read was not answered";
        std::vector<std::shared_ptr<const SysEx2Message>> found;
        for (const auto& seen : unit.requests()) {
            if (seen.message) {
                found.push_back(seen.message);
            }
        }
        if (!found.empty()) {
            found.pop_back();
        }
        return found;
    }

    static constexpr std::uint8_t markerParameter = 0x7E;

    SimulatedSysEx2Unit unit;
    std::shared_ptr<D> device;
};

template <typename T>
T valueWithin(std::future<T>& future, std::chrono::milliseconds timeout = patience) {
    if (future.wait_for(timeout) != std::future_status::ready) {
        ADD_FAILURE() << "no result in time";
        return T{};
    }
    return future.get();
}

// The block of the given key (received messages key blocks by their type).
template <typename Block>
std::shared_ptr<Block> blockOf(const SysEx2Message& message, int key) {
    const auto it = message.blocks.find(key);
    return it == message.blocks.end() ? nullptr : std::dynamic_pointer_cast<Block>(it->second);
}

} // namespace Quorvane::Testing
