// The send-failure table against a flood of hosts from the network: refusals sent to spoofed
// sources that cannot be reached.

#include "network/UdpSendFailures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RecordedLog.h"

namespace Quorvane {
namespace {

using Testing::RecordedLog;

std::string spoofed(int n) { return "10.66." + std::to_string(n / 256) + "." + std::to_string(n % 256); }

TEST(UdpSendFailures, KeepsTheNewest256HostsAndForgetsTheOldest) {
    RecordedLog log;
    UdpSendFailures table;
    for (int n = 0; n < 300; ++n) {
        table.failed(spoofed(n), "Network is unreachable");
    }
    for (int n = 0; n < 300; ++n) {
        EXPECT_EQ(table.isFailing(spoofed(n)), n >= 44) << spoofed(n);
    }

    // A forgotten host's recovery is no news; a kept one's is, with its own count.
    table.failed(spoofed(299), "Network is unreachable");
    table.succeeded(spoofed(0));
    table.succeeded(spoofed(299));
    EXPECT_EQ(log.textsAt(LogLevel::INFO), std::vector<std::string>{"UDP send recovered address=10.66.1.43 suppressed=1"});

    // The freed place is taken without pushing anyone out; the next new host pushes the oldest.
    table.failed(spoofed(0), "Network is unreachable");
    EXPECT_TRUE(table.isFailing(spoofed(44)));
    table.failed(spoofed(1), "Network is unreachable");
    EXPECT_FALSE(table.isFailing(spoofed(44)));
    EXPECT_TRUE(table.isFailing(spoofed(45)));
    EXPECT_TRUE(table.isFailing(spoofed(0)));
    EXPECT_TRUE(table.isFailing(spoofed(1)));
}

TEST(UdpSendFailures, HostsStartingToFailInAFloodGiveOneErrorLineAndTheirCount) {
    RecordedLog log;
    {
        UdpSendFailures table;
        for (int n = 0; n < 2000; ++n) {
            table.failed(spoofed(n), "Network is unreachable");
        }
        EXPECT_EQ(log.textsAt(LogLevel::ERROR),
                  std::vector<std::string>{"Could not send UDP packet; suppressing repeats for this host until it "
                                           "recovers asio error=Network is unreachable address=10.66.0.0"});
    }
    EXPECT_EQ(log.textsAt(LogLevel::ERROR).back(), "Could not send UDP packet: 1999 more like this suppressed");
    EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), 2u);
}

} // namespace
} // namespace Quorvane
