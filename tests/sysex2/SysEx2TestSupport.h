#pragma once

// What the second-generation tests share: a device talking to a simulated unit, a bounded wait
// for a result and the block of a message.

#include "foundation/Log.h"
#include "foundation/SysExMessage.h"
#include "support/HexBytes.h"
#include "support/Patience.h"
#include "support/RecordedLog.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/UnitPacedClock.h"
#include "sysex2/SysEx2Device.h"
#include "sysex2/SysEx2Reads.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Vocabulary.h"
#include "sysex2/SysEx2Writes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <cstdint>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

using namespace std::chrono_literals;

// A device of type D reached through a simulated unit as a network peer. The unit stops
// before the device goes, so no answer reaches a device being destroyed. The device's inner
// waits run on a clock that moves only while the device has nothing unsent and the unit is
// idle, so no answer is counted late on a slow machine.
template <typename D = SysEx2Device>
class DeviceAndUnit {
public:
    explicit DeviceAndUnit(std::int32_t firstTransactionId = 1)
        : device(std::make_shared<D>(unit.sender(), "simulated unit", 0x1234, firstTransactionId)) {
        // The device reads this clock only within its own operations, so the pointer is live.
        const auto sentAll = [sending = device.get()] { return sending->unsentRequests() == 0; };
        device->setWaitClock(UnitPacedClock(sentAll, unit.idleProbe()).source());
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

// Data types the tests read and write most.
inline constexpr int deviceInfo = SysEx2DataType::DeviceInfo;
inline constexpr int deviceFeature = SysEx2DataType::DeviceFeature;
inline constexpr int audioChannelInfo = SysEx2DataType::AudioChannelInfo;
inline constexpr int portInfo = SysEx2DataType::MIDIPortInfo;

inline SimulatedSysEx2Unit::Selectors portSelector(int port) {
    return {{SysEx2Arg::midiPort, static_cast<std::uint8_t>(port)}};
}

// One write as the tests compare it: its selectors, its one parameter id and value.
struct Written {
    SimulatedSysEx2Unit::Selectors selectors;
    std::uint8_t id;
    ByteVector value;
    friend bool operator==(const Written&, const Written&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Written& w) {
    out << "{";
    for (const auto& [k, v] : w.selectors) {
        out << k << ":" << int(v) << " ";
    }
    out << "| " << int(w.id) << ":";
    for (auto b : w.value) {
        out << " " << int(b);
    }
    return out << "}";
}

// The writes among the requests, in order; every write carries one parameter.
inline std::vector<Written> writesOf(const std::vector<std::shared_ptr<const SysEx2Message>>& requests) {
    std::vector<Written> writes;
    for (const auto& request : requests) {
        if (request->msgType != SysEx2MsgType::SetParmVal) {
            continue;
        }
        const auto args = blockOf<const DataBlockArgVal>(*request, DataBlockArgVal::blockType);
        const auto values = blockOf<const DataBlockParmVal>(*request, DataBlockParmVal::blockType);
        EXPECT_TRUE(values && values->values.size() == 1u) << "one parameter per write";
        if (values && !values->values.empty()) {
            writes.push_back({args ? args->args : SimulatedSysEx2Unit::Selectors{}, values->values.begin()->first,
                              values->values.begin()->second});
        }
    }
    return writes;
}

// One stored parameter a write changes: `bytes` from `position` on, or with `whole` the value
// as a whole (a text, a parameter the unit did not hold).
struct StoredChange {
    int dataType;
    SimulatedSysEx2Unit::Selectors selectors;
    std::uint8_t id;
    std::size_t position;
    ByteVector bytes;
    bool whole = false;
};

inline StoredChange wholeValue(int dataType, SimulatedSysEx2Unit::Selectors selectors, std::uint8_t id, ByteVector bytes) {
    return {dataType, std::move(selectors), id, 0, std::move(bytes), true};
}

// A setter and every byte of the unit's store it may change.
struct OwnBytesRow {
    const char* name;
    std::function<std::future<bool>(SysEx2Device&)> write;
    std::vector<StoredChange> changes;
    std::function<void(SimulatedSysEx2Unit&)> setUp = nullptr;
};

inline std::string describeStored(const SimulatedSysEx2Unit::StoredKey& key) {
    std::string text = "type " + std::to_string(std::get<0>(key)) + " {";
    for (const auto& [selector, value] : std::get<1>(key)) {
        text += " " + std::to_string(selector) + ":" + std::to_string(value);
    }
    return text + " } id " + std::to_string(std::get<2>(key));
}

// Each row on a unit of its own: after the write the unit's whole store equals the one before
// with exactly the row's bytes changed.
inline void expectEachWriteChangesOnlyItsOwnBytes(const std::vector<OwnBytesRow>& rows) {
    for (const OwnBytesRow& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceAndUnit<> pair;
        if (row.setUp) {
            row.setUp(pair.unit);
        }
        auto expected = pair.unit.storedParameters();
        for (const StoredChange& change : row.changes) {
            ByteVector& value = expected[{change.dataType, change.selectors, change.id}];
            if (change.whole) {
                value = change.bytes;
                continue;
            }
            ASSERT_LE(change.position + change.bytes.size(), value.size())
                << "the change lies inside " << describeStored({change.dataType, change.selectors, change.id});
            std::copy(change.bytes.begin(), change.bytes.end(), value.begin() + static_cast<long>(change.position));
        }
        auto written = row.write(*pair.device);
        EXPECT_TRUE(valueWithin(written));
        const auto actual = pair.unit.storedParameters();
        EXPECT_EQ(actual.size(), expected.size()) << "parameters added or lost";
        for (const auto& [key, value] : expected) {
            const auto found = actual.find(key);
            if (found == actual.end()) {
                ADD_FAILURE() << describeStored(key) << " is gone";
            } else if (found->second != value) {
                ADD_FAILURE() << describeStored(key) << " holds " << hexText(found->second) << ", expected "
                              << hexText(value);
            }
        }
        for (const auto& [key, value] : actual) {
            if (expected.count(key) == 0) {
                ADD_FAILURE() << describeStored(key) << " was added: " << hexText(value);
            }
        }
    }
}

} // namespace Quorvane::Testing
