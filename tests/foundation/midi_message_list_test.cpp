// Messages stored end to end: each comes back as it went in, an empty one included, and a list
// built from vectors equals the same messages added one by one.

#include "foundation/MidiMessageList.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quorvane {
namespace {

MidiBytes bytesOf(MidiMessageList::Message message) { return {message.begin(), message.end()}; }

TEST(MidiMessageList, GivesBackEachMessageAsItWentIn) {
    const std::vector<MidiBytes> messages{{0xF0, 0x00, 0x3A, 0x51, 0x01, 0xF7}, {}, {0xC0, 0x05}, {0xFF, 0x2F, 0x00}};
    MidiMessageList list;
    EXPECT_TRUE(list.empty());
    for (const auto& message : messages) {
        list.push_back(message);
    }
    ASSERT_EQ(list.size(), 4u);
    EXPECT_FALSE(list.empty());
    EXPECT_EQ(bytesOf(list[0]), (MidiBytes{0xF0, 0x00, 0x3A, 0x51, 0x01, 0xF7}));
    EXPECT_EQ(bytesOf(list[1]), MidiBytes{});
    EXPECT_EQ(bytesOf(list[2]), (MidiBytes{0xC0, 0x05}));
    EXPECT_EQ(bytesOf(list[3]), (MidiBytes{0xFF, 0x2F, 0x00}));
    EXPECT_EQ(bytesOf(list.front()), (MidiBytes{0xF0, 0x00, 0x3A, 0x51, 0x01, 0xF7}));
    EXPECT_EQ(bytesOf(list.back()), (MidiBytes{0xFF, 0x2F, 0x00}));
    EXPECT_EQ(list.toVectors(), messages);

    std::vector<MidiBytes> walked;
    for (const MidiMessageList::Message message : list) {
        walked.push_back(bytesOf(message));
    }
    EXPECT_EQ(walked, messages);

    EXPECT_EQ(MidiMessageList(messages), list);
    // The same bytes cut into other messages.
    EXPECT_FALSE(MidiMessageList(std::vector<MidiBytes>{{0xF0, 0x00, 0x3A, 0x51, 0x01, 0xF7, 0xC0, 0x05}, {0xFF, 0x2F, 0x00}}) ==
                 list);

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list, MidiMessageList());
}

} // namespace
} // namespace Quorvane
