// Filters, remaps and ClearAll on a first-generation unit: the bit tables both ways, writes that
// change only their own bits of the unit's record, what is refused before anything is sent,
// late answers, and a ClearAll that stops once the unit has gone.

#include "SysEx1TestSupport.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Fault = SimulatedSysEx1Unit::Fault;
using CF = QuorvaneDevice::ChannelFilters;
using SF = QuorvaneDevice::SystemFilters;
using Remap = QuorvaneDevice::ChannelRemapSysEx1;

// Direction numbers: they key the store's records and go out as the third byte of a filter or
// remap read.
constexpr int in = 1;
constexpr int out = 2;

// Turns a list of enum kinds into their numbers, so expectations can be written as plain ints.
std::vector<int> values(const auto& kinds) {
    std::vector<int> numbers;
    for (auto kind : kinds) {
        numbers.push_back(static_cast<int>(kind));
    }
    return numbers;
}

// A record with every byte in use, so a write that touches more than its own bits shows.
SimulatedSysEx1Unit::Filter busyFilter() {
    // Every field is nonzero, with channel filters 1 to 16 and ten entry bytes, so any stray
    // change shows.
    SimulatedSysEx1Unit::Filter filter;
    filter.entryCount = 2;
    filter.systemFilters = 0x00FF;
    for (std::size_t i = 0; i < 16; ++i) {
        filter.channelFilters[i] = static_cast<std::uint8_t>(i + 1);
    }
    filter.entries = ByteVector(10, 0x11);
    return filter;
}

SimulatedSysEx1Unit::Remap busyRemap() {
    // Remap records hold two bytes per channel: the kinds' bits, then the destination less one,
    // here 0 to 15 repeating, plus six entry bytes.
    SimulatedSysEx1Unit::Remap remap;
    remap.entryCount = 1;
    for (std::size_t i = 0; i < 32; ++i) {
        remap.channelRemaps[i] = static_cast<std::uint8_t>(i % 16);
    }
    remap.entries = ByteVector(6, 0x22);
    return remap;
}

class SysEx1FiltersTest : public SysEx1UnitTest {
protected:
    // Both return the unit's record for a port and direction, keyed as the store keys them.
    SimulatedSysEx1Unit::Filter filterOf(int port, int direction) { return unit.store().filters[{port, direction}]; }
    SimulatedSysEx1Unit::Remap remapOf(int port, int direction) { return unit.store().remaps[{port, direction}]; }
};

// Bits in each record decode to kinds, and each direction has a record of its own.
TEST_F(SysEx1FiltersTest, ReadsTurnTheRecordsBitsIntoKinds) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        // Channel filters hold one byte per channel at index channel - 1, with kind k as bit k -
        // 1: 0x25 sets bits 0, 2 and 5, which read as kinds 1, 3 and 6.
        store.filters[{1, in}].channelFilters[2] = 0x25;
        store.filters[{1, in}].channelFilters[3] = 0xC0; // bits 6 and 7 mean nothing
        // System filters use a fixed bit order: bits 0 to 7 read as kinds 11, 4, 5, 6, 8, 3, 9 and
        // 10.
        store.filters[{1, out}].systemFilters = 0x00FF;
        store.filters[{2, out}].systemFilters = 0x3F00; // nor bits 8 and up
        // Channel 2's remap bytes: 0x09 sets kinds 1 and 4, and the stored 4 reads as destination
        // 5.
        store.remaps[{1, in}].channelRemaps[2] = 0x09;
        store.remaps[{1, in}].channelRemaps[3] = 4;
        store.remaps[{1, out}].channelRemaps[31] = 15;
    });
    EXPECT_EQ(values(valueOf(device.FilterChannelIn(1, 3))), (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(values(valueOf(device.FilterChannelIn(1, 4))), std::vector<int>{});
    // Channel 3 out is read from the out record, which the changes above left empty.
    EXPECT_EQ(values(valueOf(device.FilterChannelOut(1, 3))), std::vector<int>{});
    EXPECT_EQ(values(valueOf(device.FilterSystemOut(1))), (std::vector<int>{11, 4, 5, 6, 8, 3, 9, 10}));
    EXPECT_EQ(values(valueOf(device.FilterSystemIn(1))), std::vector<int>{});
    EXPECT_EQ(values(valueOf(device.FilterSystemOut(2))), std::vector<int>{});
    const Remap remap = valueOf(device.GetRemapChannelInSysEx1(1, 2));
    EXPECT_EQ(values(remap.first), (std::vector<int>{1, 4}));
    EXPECT_EQ(remap.second, 5);
    // Byte 31 is channel 16's destination: the stored 15 reads as 16.
    EXPECT_EQ(valueOf(device.GetRemapChannelOutSysEx1(1, 16)).second, 16);
    // The direction is the read's third byte.
    const auto filterReads = unit.receivedWith(0x4024);
    // Reads are numbered in call order: the first is channel 3 in and the third is channel 3 out.
    EXPECT_EQ(filterReads[0].data, (ByteVector{0, 1, in}));
    EXPECT_EQ(filterReads[2].data, (ByteVector{0, 1, out}));
    // 0x4026 is the remap read; its last use is the out remap of channel 16.
    EXPECT_EQ(unit.receivedWith(0x4026).back().data, (ByteVector{0, 1, out}));
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// Each write reads the record, changes its own bits and writes the record back; every other record
// and field must match.
TEST_F(SysEx1FiltersTest, WritesChangeOnlyTheirOwnBitsOfTheRecord) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        store.filters[{1, out}] = busyFilter();
        store.filters[{2, in}] = busyFilter();
        store.remaps[{1, out}] = busyRemap();
        store.remaps[{2, in}] = busyRemap();
    });
    struct Case {
        const char* name;
        std::function<bool()> write;
        std::function<void(SimulatedSysEx1Unit::Store&)> expectedChange;
    };
    // Kinds 0 and 9 have no bit, so 6 and 1 alone give 0x21; SysEx and Stop are bits 0 and 5,
    // giving 0x0021, and TimeCodeQuarterFrame and Reset are bits 1 and 7, giving 0x0082.
    const std::vector<Case> cases{
        {"SetFilterChannelOut (1, 16, [6, 1, 0, 9])",
         [&] { return device.SetFilterChannelOut(1, 16, {CF::PitchBend, CF::NoteOn, CF::NoteOff, CF(9)}).get(); },
         [](auto& store) { store.filters[{1, out}].channelFilters[15] = 0x21; }},
        {"SetFilterSystemIn (2, [11, 3])", [&] { return device.SetFilterSystemIn(2, {SF::SysEx, SF::Stop}).get(); },
         [](auto& store) { store.filters[{2, in}].systemFilters = 0x0021; }},
        {"SetRemapChannelOutSysEx1 (1, 10, ([2, 3], 12))",
         [&] { return device.SetRemapChannelOutSysEx1(1, 10, {{CF::PolyKey, CF::ControlChange}, 12}).get(); },
         [](auto& store) {
             // Channel 10 uses bytes 18 and 19: PolyKey and ControlChange are bits 1 and 2, giving
             // 0x06, and destination 12 is stored as 11.
             store.remaps[{1, out}].channelRemaps[18] = 0x06;
             store.remaps[{1, out}].channelRemaps[19] = 11;
         }},
        {"SetFilterChannelIn (2, 1, [3])", [&] { return device.SetFilterChannelIn(2, 1, {CF::ControlChange}).get(); },
         [](auto& store) { store.filters[{2, in}].channelFilters[0] = 0x04; }},
        {"SetFilterSystemOut (1, [4, 10])",
         [&] { return device.SetFilterSystemOut(1, {SF::TimeCodeQuarterFrame, SF::Reset}).get(); },
         [](auto& store) { store.filters[{1, out}].systemFilters = 0x0082; }},
        {"SetRemapChannelInSysEx1 (2, 1, ([1, 6], 16))",
         [&] { return device.SetRemapChannelInSysEx1(2, 1, {{CF::NoteOn, CF::PitchBend}, 16}).get(); },
         [](auto& store) {
             // Channel 1 uses bytes 0 and 1: 0x21 for NoteOn and PitchBend, and destination 16
             // stored as 15.
             store.remaps[{2, in}].channelRemaps[0] = 0x21;
             store.remaps[{2, in}].channelRemaps[1] = 15;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expectation is built from the store as it is now, so each case also checks that the
        // earlier cases' changes are still there.
        auto expected = unit.store();
        c.expectedChange(expected);
        EXPECT_TRUE(c.write());
        const auto after = unit.store();
        for (const auto& [key, filter] : expected.filters) {
            const auto& now = after.filters.at(key);
            // Entry counts and entries are fields that no write here touches.
            EXPECT_EQ(now.entryCount, filter.entryCount);
            EXPECT_EQ(now.systemFilters, filter.systemFilters);
            EXPECT_EQ(now.channelFilters, filter.channelFilters);
            EXPECT_EQ(now.entries, filter.entries);
        }
        for (const auto& [key, remap] : expected.remaps) {
            const auto& now = after.remaps.at(key);
            EXPECT_EQ(now.entryCount, remap.entryCount);
            EXPECT_EQ(now.channelRemaps, remap.channelRemaps);
            EXPECT_EQ(now.entries, remap.entries);
        }
    }
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

TEST_F(SysEx1FiltersTest, ChannelOrDestinationOutsideOneToSixteenIsRefusedAndNothingSent) {
    // A channel of 0 or 17, or a port of 16384 or -1, throws out_of_range before anything is sent
    // and logs one ERROR line.
    const std::vector<std::function<void()>> refusedSelectors{
        [&] { device.FilterChannelIn(1, 17).get(); },
        [&] { device.FilterChannelOut(1, 0).get(); },
        [&] { device.SetFilterChannelIn(1, 17, {CF::NoteOn}).get(); },
        [&] { device.GetRemapChannelOutSysEx1(1, 17).get(); },
        [&] { device.SetRemapChannelInSysEx1(1, 0, {{}, 1}).get(); },
        [&] { device.FilterSystemIn(16384).get(); },
        [&] { device.SetFilterSystemOut(-1, {}).get(); },
    };
    for (const auto& call : refusedSelectors) {
        EXPECT_THROW(call(), std::out_of_range);
    }
    EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), refusedSelectors.size());
    log.clear();
    // A destination outside 1 to 16 does not throw: the setter returns false and logs why.
    EXPECT_FALSE(valueOf(device.SetRemapChannelInSysEx1(1, 2, {{CF::NoteOn}, 17})));
    EXPECT_FALSE(valueOf(device.SetRemapChannelOutSysEx1(1, 2, {{CF::NoteOn}, 0})));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "is outside 1-16; nothing sent").size(), 2u);
    // Neither group sent a request.
    EXPECT_TRUE(everythingSent().empty());
}

// A command the unit never answers runs out the device's inner wait.
TEST_F(SysEx1FiltersTest, LateAnswersGiveDefaultsAndALateReadWritesNothing) {
    struct Case {
        const char* name;
        std::uint16_t silentCommand;
        std::function<std::string()> call; // the result as text
        std::string result;
        std::string error;
        // How many requests the call sends before waiting on the silent one: 1 when the read is
        // silent, 2 when the read is answered and the write is not.
        std::size_t requests;
    };
    // Only the number of kinds is shown, so the default empty list reads as "0".
    const auto text = [](const auto& kinds) { return std::to_string(kinds.size()); };
    const std::vector<Case> cases{
        {"FilterChannelIn", 0x4024, [&] { return text(device.FilterChannelIn(1, 1).get()); }, "0",
         "Timeout while waiting for FilterChannel - GetMIDIPortFilter", 1},
        {"FilterSystemOut", 0x4024, [&] { return text(device.FilterSystemOut(1).get()); }, "0",
         "Timeout while waiting for FilterSystem - GetMIDIPortFilter", 1},
        {"GetRemapChannelInSysEx1", 0x4026,
         [&] {
             const Remap remap = device.GetRemapChannelInSysEx1(1, 1).get();
             return text(remap.first) + "," + std::to_string(remap.second);
         },
         "0,0", "Timeout while waiting for RemapChannelSysEx1 - GetMIDIPortRemap", 1},
        {"SetFilterSystemIn, read late", 0x4024,
         [&] { return std::to_string(device.SetFilterSystemIn(1, {SF::SysEx}).get()); }, "0",
         "Timeout while waiting for SetFilterSystem - GetMIDIPortFilter", 1},
        {"SetFilterChannelOut, write late", 0x4025,
         [&] { return std::to_string(device.SetFilterChannelOut(1, 1, {CF::NoteOn}).get()); }, "0",
         "Timeout while waiting for SetFilterChannel - SetMIDIPortFilter", 2},
        {"SetFilterSystemOut, write late", 0x4025,
         [&] { return std::to_string(device.SetFilterSystemOut(1, {SF::SysEx}).get()); }, "0",
         "Timeout while waiting for SetFilterSystem - SetMIDIPortFilter", 2},
        {"SetRemapChannelOutSysEx1, read late", 0x4026,
         [&] { return std::to_string(device.SetRemapChannelOutSysEx1(1, 1, {{}, 1}).get()); }, "0",
         "Timeout while waiting for SetRemapChannelSysEx1 - GetMIDIPortRemap", 1},
        {"SetRemapChannelInSysEx1, write late", 0x4027,
         [&] { return std::to_string(device.SetRemapChannelInSysEx1(1, 1, {{}, 1}).get()); }, "0",
         "Timeout while waiting for SetRemapChannelSysEx1 - SetMIDIPortRemap", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The unit stays silent only to this command, so the read is still answered when the write
        // is the silent one.
        unit.injectFault(Fault::noAnswer({c.silentCommand}));
        // The same unit serves every case, so the counts start from where the previous case left
        // them.
        const std::size_t before = unit.received().size();
        Running<std::string> running(c.call);
        // Waiting for the requests first makes the clock move while the call is waiting, not
        // before it sends.
        ASSERT_TRUE(unit.waitForReceived(before + c.requests, patience));
        both.clock.advance(SysEx1Device::innerWait);
        EXPECT_EQ(running.get(), c.result);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
        // Nothing is sent after the late answer: a late read leads to no write.
        EXPECT_EQ(everythingSent().size(), before + c.requests);
    }
}

TEST_F(SysEx1FiltersTest, RecordShorterThanItsLayoutFailsTheWriteBeforeAnythingIsWrittenBack) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.filters[{1, in}] = busyFilter(); });
    const auto before = filterOf(1, in);
    // The unit cuts its answer to the filter read short; the write then throws ShortReply, no
    // filter write goes out, and the record stays as it was.
    unit.injectFault(Fault::truncated(10, {0x4024}));
    EXPECT_THROW(device.SetFilterChannelIn(1, 1, {}).get(), ShortReply);
    EXPECT_TRUE(unit.receivedWith(0x4025).empty());
    EXPECT_EQ(filterOf(1, in).channelFilters, before.channelFilters);
}

TEST_F(SysEx1FiltersTest, SecondGenerationRemapFormsThrow) {
    // Gives the exception's text, or "no exception" when the call returns normally; only
    // runtime_error is caught.
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // The remap reads and writes of the second generation throw before sending anything, and reads
    // and writes carry different messages.
    EXPECT_EQ(message([&] { device.RemapChannelIn(1, 1); }), "SysEx2 remap called for SysEx1 device");
    EXPECT_EQ(message([&] { device.RemapChannelOut(1, 1); }), "SysEx2 remap called for SysEx1 device");
    EXPECT_EQ(message([&] { device.SetRemapChannelIn(1, 1, {{CF::NoteOn, 2}}); }),
              "SysEx2 function called for SysEx1 device");
    EXPECT_EQ(message([&] { device.SetRemapChannelOut(1, 1, {}); }), "SysEx2 function called for SysEx1 device");
    EXPECT_TRUE(everythingSent().empty());
}

// Per port: the route (after its port count), both system filters, then per channel both
// channel filters and both remaps, each write after its read.
std::vector<std::pair<std::uint16_t, ByteVector>> clearAllRequests(int ports) {
    // The walk starts with one port-count request before the first port.
    std::vector<std::pair<std::uint16_t, ByteVector>> requests{{0x4020, {}}};
    // The read carries 0, the port and the direction; the write is read + 1, and its data is left
    // empty, which the comparison skips.
    const auto readThenWrite = [&](std::uint16_t read, int port, int direction) {
        requests.push_back({read, {0, static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(direction)}});
        requests.push_back({static_cast<std::uint16_t>(read + 1), {}});
    };
    for (int port = 1; port <= ports; ++port) {
        requests.push_back({0x4020, {}});
        // The route write's data puts the port third.
        requests.push_back({0x4029, {1, 0, static_cast<std::uint8_t>(port), 0, 0}});
        readThenWrite(0x4024, port, in);
        readThenWrite(0x4024, port, out);
        // Sixteen channels of four read-write pairs make 128 requests; with the port count, the
        // route and the two system filter pairs, a port comes to 134.
        for (int channel = 1; channel <= 16; ++channel) {
            readThenWrite(0x4024, port, in);
            readThenWrite(0x4024, port, out);
            readThenWrite(0x4026, port, in);
            readThenWrite(0x4026, port, out);
        }
    }
    return requests;
}

TEST_F(SysEx1FiltersTest, ClearAllEmptiesEveryPortInOrder) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        // Only ports 1 and 2 are kept, so the walk covers two ports.
        std::erase_if(store.ports, [](const auto& port) { return port.first > 2; });
        for (int port : {1, 2}) {
            // Routes, filters and remaps are all nonzero, so clearing shows in every field.
            store.ports[port].routes = {0x0F, 0x00};
            for (int direction : {in, out}) {
                store.filters[{port, direction}] = busyFilter();
                store.remaps[{port, direction}] = busyRemap();
            }
        }
    });
    device.ClearAll();
    const auto expected = clearAllRequests(2);
    // 1 + 2 × 134 = 269 requests.
    ASSERT_EQ(expected.size(), 1u + 2u * 134u);
    const auto received = unit.received();
    ASSERT_EQ(received.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SimulatedSysEx1Unit::sentCommand(received[i].command), expected[i].first);
        // Empty expected data means that request's bytes are not compared.
        if (!expected[i].second.empty()) {
            EXPECT_EQ(received[i].data, expected[i].second);
        }
    }
    const auto store = unit.store();
    for (int port : {1, 2}) {
        // Routes, system filters, channel filters and remaps all end as zero.
        EXPECT_EQ(store.ports.at(port).routes, (ByteVector{0, 0}));
        for (int direction : {in, out}) {
            const auto& filter = store.filters.at({port, direction});
            EXPECT_EQ(filter.systemFilters, 0);
            EXPECT_EQ(filter.channelFilters, ByteVector(16, 0));
            EXPECT_EQ(filter.entries, busyFilter().entries); // not this operation's to clear
            EXPECT_EQ(store.remaps.at({port, direction}).channelRemaps, ByteVector(32, 0));
        }
    }
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// The count of late waits is first looked at after the port count's wait has set it, and a late
// port count ends the walk before any port: where that count starts cannot show.
TEST_F(SysEx1FiltersTest, ClearAllStopsOnceThreeWaitsInARowRanOut) {
    // Requests are counted from 1: the port count, then port 1 whole (134), then port 2's port count.
    struct Case {
        const char* name;
        std::size_t firstSilent;
        std::size_t lastSent;
    };
    // A late read sends no write, so the numbers shift after one: in the second case 134 is the
    // out remap's read, its write is skipped, and 135 is port 2's port count.
    const std::vector<Case> cases{
        // Port 2's port count, then both system filters' records: all late.
        {"at port 2's system filters", 136, 138},
        // Port 1's last remap writes: channel 16 in's write and out's read, then port 2's port count.
        {"at port 2's route", 133, 135},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        SysEx1DeviceAndUnit fresh;
        fresh.unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
            std::erase_if(store.ports, [](const auto& port) { return port.first > 2; });
        });
        // Every request from this number on goes unanswered.
        fresh.unit.injectFault(Fault::noAnswerFrom(static_cast<int>(c.firstSilent)));
        Running<bool> running([&] {
            fresh.device->ClearAll();
            return true;
        });
        // Each silent request is waited for and then timed out in turn, three in all, before
        // ClearAll returns.
        for (std::size_t request = c.firstSilent; request <= c.lastSent; ++request) {
            ASSERT_TRUE(fresh.unit.waitForReceived(request, patience));
            fresh.clock.advance(SysEx1Device::innerWait);
        }
        EXPECT_TRUE(running.get());
        // ClearAll sends nothing after the third late wait.
        EXPECT_EQ(fresh.unit.received().size(), c.lastSent);
        // The stop is logged once, naming the port and the step where it happened.
        EXPECT_EQ(log.matching(LogLevel::ERROR, "ClearAll").size(), 1u);
        EXPECT_TRUE(log.contains(LogLevel::ERROR, "ClearAll: the unit stopped answering at port 2 (its route and system "
                                                  "filters); three waits in a row ran out, the rest is left as it was"));
    }
}

} // namespace
