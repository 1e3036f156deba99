// A kind of line the network can cause: one line per window, the rest counted and summed up.

#include "foundation/RepeatedLogLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ManualClock.h"

namespace Quorvane {
namespace {

using namespace std::chrono_literals;
using Testing::ManualClock;

struct RepeatedLogLineTest : ::testing::Test {
    ManualClock clock;
    std::vector<std::string> written;
    RepeatedLogLine line{"datagram dropped", [this](const std::string& text) { written.push_back(text); }, 10s,
                         clock.source()};

    void occur(int times, const std::string& text = "datagram from 10.9.8.7 dropped") {
        for (int i = 0; i < times; ++i) {
            line.occurred([&] { written.push_back(text); });
        }
    }
};

TEST_F(RepeatedLogLineTest, AFloodInOneWindowWritesOneLineAndItsExactCountWhenTheWindowEnds) {
    occur(500);
    clock.advance(9999ms);
    line.flush();
    occur(1);
    EXPECT_EQ(written, std::vector<std::string>{"datagram from 10.9.8.7 dropped"});

    clock.advance(1ms);
    line.flush();
    line.flush();
    EXPECT_EQ(written, (std::vector<std::string>{"datagram from 10.9.8.7 dropped",
                                                 "datagram dropped: 500 more like this suppressed"}));

    // The window ended: the next one is written again and opens a new window.
    occur(3, "datagram from 10.1.1.1 dropped");
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2], "datagram from 10.1.1.1 dropped");
}

TEST_F(RepeatedLogLineTest, AnOccurrenceAfterTheWindowWritesTheCountBeforeItsOwnLine) {
    occur(4);
    clock.advance(10s);
    occur(1, "datagram from 10.1.1.1 dropped");
    occur(2);
    EXPECT_EQ(written, (std::vector<std::string>{"datagram from 10.9.8.7 dropped",
                                                 "datagram dropped: 3 more like this suppressed",
                                                 "datagram from 10.1.1.1 dropped"}));
    // The new window counts from its own first line.
    clock.advance(9s);
    line.flush();
    EXPECT_EQ(written.size(), 3u);
    clock.advance(1s);
    line.flush();
    EXPECT_EQ(written.back(), "datagram dropped: 2 more like this suppressed");
}

TEST_F(RepeatedLogLineTest, AWindowWithOneLineWritesNoCount) {
    occur(1);
    clock.advance(1h);
    line.flush();
    line.summariseNow();
    occur(1);
    EXPECT_EQ(written, (std::vector<std::string>{"datagram from 10.9.8.7 dropped", "datagram from 10.9.8.7 dropped"}));
}

TEST_F(RepeatedLogLineTest, SummingUpNowWritesTheCountWhateverTheWindow) {
    occur(7);
    line.summariseNow();
    occur(2);
    EXPECT_EQ(written, (std::vector<std::string>{"datagram from 10.9.8.7 dropped",
                                                 "datagram dropped: 6 more like this suppressed",
                                                 "datagram from 10.9.8.7 dropped"}));
}

TEST(RepeatedLogLine, EveryLiveInstanceIsFlushedAndTheLastCountIsWrittenWhenItGoes) {
    ManualClock clock;
    std::vector<std::string> written;
    const auto write = [&](const std::string& text) { written.push_back(text); };
    auto first = std::make_unique<RepeatedLogLine>("first", write, 1s, clock.source());
    RepeatedLogLine second("second", write, 5s, clock.source());
    for (int i = 0; i < 3; ++i) {
        first->occurred([&] { written.push_back("first line"); });
        second.occurred([&] { written.push_back("second line"); });
    }
    clock.advance(1s);
    RepeatedLogLine::flushAll();
    EXPECT_EQ(written, (std::vector<std::string>{"first line", "second line", "first: 2 more like this suppressed"}));

    first->occurred([&] { written.push_back("first line"); });
    first->occurred([&] { written.push_back("first line"); });
    first.reset();
    RepeatedLogLine::summariseAll();
    EXPECT_EQ(written, (std::vector<std::string>{"first line", "second line", "first: 2 more like this suppressed",
                                                 "first line", "first: 1 more like this suppressed",
                                                 "second: 2 more like this suppressed"}));
}

} // namespace
} // namespace Quorvane
