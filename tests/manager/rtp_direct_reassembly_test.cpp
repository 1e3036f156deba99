// What a configuration session delivers becomes whole SysEx messages, and the queue in front of
// the binding's worker stays bounded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/RtpDirect.h"
#include "support/HexBytes.h"

namespace Quorvane {
namespace {

using Testing::hex;

struct ReassemblyCase {
    const char* name;
    std::vector<std::string> packets;
    std::vector<std::string> messages;
};

TEST(RtpDirectReassembly, PacketsBecomeWholeMessages) {
    const std::vector<ReassemblyCase> cases{
        {"one message in one packet", {"F0 00 01 F7"}, {"F0 00 01 F7"}},
        {"split over three packets", {"F0 00 01", "02 03", "04 F7"}, {"F0 00 01 02 03 04 F7"}},
        {"two messages in one packet", {"F0 01 F7 F0 02 F7"}, {"F0 01 F7", "F0 02 F7"}},
        {"a message and the start of the next", {"F0 01 F7 F0 02", "03 F7"}, {"F0 01 F7", "F0 02 03 F7"}},
        {"a start while one is open drops the open one", {"F0 01 02", "F0 03 F7"}, {"F0 03 F7"}},
        {"data without a start is dropped", {"01 02 F7", "F0 05 F7"}, {"F0 05 F7"}},
        {"bytes after a message that start nothing are dropped", {"F0 01 F7 7F 7F", "02 F7", "F0 06 F7"},
         {"F0 01 F7", "F0 06 F7"}},
        {"an empty packet changes nothing", {"F0 01", "", "F7"}, {"F0 01 F7"}},
        {"a message without a body", {"F0 F7"}, {"F0 F7"}},
    };
    // Whatever the packets, a finished message starts with F0 and holds at least F0 and F7: an
    // open message always starts with F0 and F7 is never F0. So the size and start check on a
    // finished message never refuses one, and weakening it (either half alone) changes nothing.
    for (const auto& c : cases) {
        SysExReassembly reassembly;
        std::vector<MidiBytes> got;
        for (const auto& packet : c.packets) {
            for (auto& message : reassembly.feed(hex(packet))) {
                got.push_back(std::move(message));
            }
        }
        std::vector<MidiBytes> expected;
        for (const auto& message : c.messages) {
            expected.push_back(hex(message));
        }
        EXPECT_EQ(got, expected) << c.name;
    }
}

TEST(RtpDirectReassembly, AMessageOverTheCapIsDroppedAndTheNextOneArrives) {
    SysExReassembly reassembly;
    MidiBytes start(1024, 0x11);
    start.front() = 0xF0;
    EXPECT_TRUE(reassembly.feed(start).empty());
    const MidiBytes middle(1024, 0x22);
    // Up to exactly the cap the message is kept.
    for (std::size_t size = start.size(); size < SysExReassembly::maximumSize; size += middle.size()) {
        EXPECT_TRUE(reassembly.feed(middle).empty());
    }
    // One byte more: dropped, so its end finishes nothing.
    EXPECT_TRUE(reassembly.feed(hex("33")).empty());
    EXPECT_TRUE(reassembly.feed(hex("44 F7")).empty());
    EXPECT_EQ(reassembly.feed(hex("F0 01 F7")), std::vector<MidiBytes>{hex("F0 01 F7")});

    // A message of exactly the cap comes through.
    MidiBytes whole(SysExReassembly::maximumSize, 0x10);
    whole.front() = 0xF0;
    whole.back() = 0xF7;
    EXPECT_EQ(reassembly.feed(whole), std::vector<MidiBytes>{whole});
}

TEST(RtpDirectPacketQueue, KeepsTheNewestPacketsAndDrainsAfterStop) {
    RtpDirectPacketQueue queue;
    DirectRtpRouter router(std::shared_ptr<RtpDirectPacketQueue>(&queue, [](RtpDirectPacketQueue*) {}));
    const std::size_t sent = RtpDirectPacketQueue::capacity + 3;
    for (std::size_t i = 0; i < sent; ++i) {
        router.send(MidiBytes{static_cast<std::uint8_t>(i & 0x7F), static_cast<std::uint8_t>(i >> 7)});
    }
    router.send(MidiBytes{}); // nothing to queue
    queue.stop();
    router.send(hex("F0 F7")); // dropped once stopped
    std::vector<MidiBytes> taken;
    while (auto packet = queue.pop()) {
        taken.push_back(*packet);
    }
    ASSERT_EQ(taken.size(), RtpDirectPacketQueue::capacity);
    // The three oldest went.
    EXPECT_EQ(taken.front(), (MidiBytes{3, 0}));
    EXPECT_EQ(taken.back(), (MidiBytes{static_cast<std::uint8_t>((sent - 1) & 0x7F),
                                      static_cast<std::uint8_t>((sent - 1) >> 7)}));
}

TEST(RtpDirectDiscoverySchedule, FirstTickThenEveryFourthForThreeSecondsThenEveryFortieth) {
    using std::chrono::milliseconds;
    struct Case {
        int tick;
        milliseconds since;
        bool due;
    };
    const std::vector<Case> cases{
        {0, milliseconds(0), true},     {1, milliseconds(1), false},    {3, milliseconds(3), false},
        {4, milliseconds(4), true},     {8, milliseconds(2999), true},  {4, milliseconds(3000), false},
        {40, milliseconds(3000), true}, {80, milliseconds(9000), true}, {84, milliseconds(9000), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtpDiscoveryDue(c.tick, c.since), c.due) << "tick " << c.tick << " at " << c.since.count() << " ms";
    }
}

} // namespace
} // namespace Quorvane
