// Multicast DNS connections on loopback: set-up steps, the receive loop with its source checks
// and listeners, query sends and destruction while datagrams arrive. Each test runs on a port
// of its own, taken by its responder.

#include "foundation/RepeatedLogLine.h"
#include "network/MdnsConnection.h"
#include "network/RtpMidiService.h"
#include "RecordingMdnsListener.h"
#include "support/DnsResponseWriter.h"
#include "support/IoContextThread.h"
#include "support/LoopbackMdnsResponder.h"
#include "support/RecordedLog.h"
#include "support/StandardStreamCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes typicalResponse() {
    return DnsResponseWriter()
        .ptr("_apple-midi._udp.local.", "Studio A._apple-midi._udp.local.")
        .srv("Studio A._apple-midi._udp.local.", 5004, "studio-a.local.")
        .txt("Studio A._apple-midi._udp.local.", {"f=1", "s=2"})
        .a("studio-a.local.", {127, 0, 0, 1})
        .bytes();
}

std::shared_ptr<const OnLinkSubnets> onlyOnLink(const std::string& address, const std::string& netmask) {
    return std::make_shared<const OnLinkSubnets>(
        std::vector<InterfaceAddress>{InterfaceAddress::fromText(address, netmask)});
}

class MdnsConnectionTest : public ::testing::Test {
protected:
    MdnsGroup group() const { return {"224.0.0.251", responder.port()}; }

    // On 127.0.0.1, our link being 127.0.0.1 alone unless told otherwise.
    std::unique_ptr<MdnsConnection> connect(
        std::shared_ptr<const OnLinkSubnets> onLink = onlyOnLink("127.0.0.1", "255.255.255.255")) {
        auto connection = std::make_unique<MdnsConnection>(io.context(), "127.0.0.1", group(), std::move(onLink));
        EXPECT_TRUE(connection->ready());
        return connection;
    }

    std::string droppedFrom(const std::string& address) const {
        return "mDNS datagram from " + address + ":" + std::to_string(responder.port()) + " dropped";
    }

    RecordedLog log;
    LoopbackMdnsResponder responder;
    IoContextThread io;
};

TEST_F(MdnsConnectionTest, TwoListenersEachGetTheWholeMessage) {
    RecordingMdnsListener first;
    RecordingMdnsListener second;
    auto connection = connect();
    connection->addListener(&first);
    connection->addListener(&second);

    responder.sendToGroup(typicalResponse());
    ASSERT_TRUE(first.waitForRecords());
    ASSERT_TRUE(second.waitForRecords());
    const auto expected = parseDnsMessage(typicalResponse()).records;
    EXPECT_EQ(first.messages().back().records, expected);
    EXPECT_EQ(second.messages().back().records, expected);
}

TEST_F(MdnsConnectionTest, UnreadableOffLinkAndOtherPortDatagramsReachNoListener) {
    RecordingMdnsListener listener;
    auto connection = connect();
    connection->addListener(&listener);
    LoopbackMdnsResponder offLink({.source = "127.0.0.2", .port = responder.port()});
    // Each line below opens a window of its kind.
    RepeatedLogLine::summariseAll();

    // Each is dropped with a DEBUG line; waiting for it keeps the order of the checks.
    responder.sendFromOtherPort(typicalResponse());
    ASSERT_TRUE(log.waitForPart(LogLevel::DEBUG, "mDNS datagram from 127.0.0.1:"));
    EXPECT_EQ(log.matching(LogLevel::DEBUG, "dropped: not from the mDNS port on our link").size(), 1u);
    responder.sendToGroup(Bytes(11, 0));
    ASSERT_TRUE(log.waitForPart(LogLevel::DEBUG, droppedFrom("127.0.0.1") + ": not a DNS message (11 bytes)"));
    RepeatedLogLine::summariseAll();
    offLink.sendToGroup(typicalResponse());
    ASSERT_TRUE(log.waitForPart(LogLevel::DEBUG, droppedFrom("127.0.0.2") + ": not from the mDNS port on our link"));
    EXPECT_TRUE(listener.messages().empty());

    responder.sendToGroup(typicalResponse());
    ASSERT_TRUE(listener.waitForRecords());
    EXPECT_EQ(listener.messages().size(), 1u);
}

// A datagram of exactly 9000 bytes is read into a buffer of its size, so the receive never
// reports it truncated: whether the truncation is forgiven from 9000 bytes or only past them is
// the same program. The waiting count is always the socket's answer before it is read.
TEST_F(MdnsConnectionTest, ADatagramOfMoreThan9000BytesIsNotRead) {
    RecordingMdnsListener listener;
    auto connection = connect();
    connection->addListener(&listener);
    Bytes largest = typicalResponse();
    largest.resize(9000, 0);
    Bytes tooLarge = largest;
    tooLarge.push_back(0);

    responder.sendToGroup(tooLarge);
    ASSERT_TRUE(log.waitForPart(LogLevel::DEBUG, droppedFrom("127.0.0.1") + ": larger than 9000 bytes (9001 bytes)"));
    responder.sendToGroup(largest);
    ASSERT_TRUE(listener.waitForRecords());
    EXPECT_EQ(listener.messages().size(), 1u);
    EXPECT_EQ(listener.messages().back().records, parseDnsMessage(largest).records);
}

// Anyone on the network can send these at any rate: one line per kind, the rest counted exactly.
TEST_F(MdnsConnectionTest, AFloodOfDroppedDatagramsWritesOneLinePerKindAndTheirCount) {
    RecordingMdnsListener listener;
    auto connection = connect();
    connection->addListener(&listener);
    LoopbackMdnsResponder offLink({.source = "127.0.0.2", .port = responder.port()});
    RepeatedLogLine::summariseAll();
    log.clear();

    // In batches the socket's buffer holds; it keeps their order, so once the batch's last
    // message is in, the batch has been handled.
    for (std::size_t batch = 1; batch <= 4; ++batch) {
        for (int i = 0; i < 25; ++i) {
            responder.sendFromOtherPort(typicalResponse());
            offLink.sendToGroup(typicalResponse());
            responder.sendToGroup(Bytes(11, 0));
        }
        responder.sendToGroup(typicalResponse());
        ASSERT_TRUE(listener.waitForRecords(batch));
    }
    EXPECT_EQ(log.matching(LogLevel::DEBUG, " dropped: not from the mDNS port on our link").size(), 1u);
    EXPECT_EQ(log.matching(LogLevel::DEBUG, " dropped: not a DNS message").size(), 1u);
    RepeatedLogLine::summariseAll();
    EXPECT_EQ(log.textsAt(LogLevel::DEBUG).size(), 4u);
    EXPECT_TRUE(log.contains(LogLevel::DEBUG, "mDNS datagrams from beyond our link or port dropped: 199 more like this suppressed"));
    EXPECT_TRUE(log.contains(LogLevel::DEBUG, "mDNS datagrams that are no DNS message dropped: 99 more like this suppressed"));
}

TEST_F(MdnsConnectionTest, EachMessageComesWithTheAddressItCameFrom) {
    RecordingMdnsListener listener;
    auto connection = connect(onlyOnLink("127.0.0.1", "255.0.0.0"));
    connection->addListener(&listener);
    LoopbackMdnsResponder second({.source = "127.0.0.2", .port = responder.port()});

    responder.sendToGroup(typicalResponse());
    ASSERT_TRUE(listener.waitForRecords(1));
    second.sendToGroup(typicalResponse());
    ASSERT_TRUE(listener.waitForRecords(2));
    EXPECT_EQ(listener.sources(), (std::vector<std::uint32_t>{0x7F000001, 0x7F000002}));
}

TEST_F(MdnsConnectionTest, AListenerThatThrowsLeavesTheLoopAndTheOtherListenersGoing) {
    struct ThrowingListener : MdnsListener {
        int calls = 0;
        void onMdnsMessage(DnsMessage, std::uint32_t) override {
            if (++calls == 1) {
                throw std::runtime_error("database is locked\n[INFO] forged");
            }
            throw 7;
        }
    } throwing;
    RecordingMdnsListener recording;
    auto connection = connect();
    connection->addListener(&throwing);
    connection->addListener(&recording);

    responder.sendToGroup(typicalResponse());
    ASSERT_TRUE(log.waitFor(LogLevel::WARN, "mDNS listener failed interface=127.0.0.1 error=database is locked\\n[INFO] forged"));
    responder.sendToGroup(typicalResponse());
    ASSERT_TRUE(log.waitFor(LogLevel::WARN, "mDNS listener failed; unknown exception interface=127.0.0.1"));
    ASSERT_TRUE(recording.waitForRecords(2));
}

TEST_F(MdnsConnectionTest, TheQueryReachesTheGroupAndTheAnswerReachesTheListener) {
    responder.answerWith(typicalResponse());
    RecordingMdnsListener listener;
    auto connection = connect();
    connection->addListener(&listener);

    StandardStreamCapture output(STDOUT_FILENO);
    connection->send(mdnsQuery());
    ASSERT_TRUE(responder.waitForQueries(1));
    ASSERT_TRUE(listener.waitForRecords());
    EXPECT_EQ(listener.messages().back().records, parseDnsMessage(typicalResponse()).records);
    EXPECT_EQ(output.text(), "");
}

// Not told apart here: the socket being non-blocking only matters for a readiness with no
// datagram behind it (one dropped for its checksum), which loopback does not produce; and the
// pause after a receive error is a real one-second timer that no test waits out.
TEST_F(MdnsConnectionTest, SetUpStopsAtTheFirstFailingStepWithOneLine) {
    struct Case {
        std::string interface;
        std::string group;
        std::string step;
    };
    const std::vector<Case> cases{
        {"127.0.0.256", "224.0.0.251", "interface address"},
        {"127.0.0.1", "224.0.0.x", "multicast group address"},
        // Not an address of this machine: nothing is sent, the option is refused.
        {"192.0.2.254", "224.0.0.251", "outbound_interface"},
        {"127.0.0.1", "127.0.0.5", "join_group"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.step);
        StandardStreamCapture errors(STDERR_FILENO);
        StandardStreamCapture output(STDOUT_FILENO);
        MdnsConnection connection(io.context(), row.interface, {row.group, responder.port()},
                                  onlyOnLink("127.0.0.1", "255.0.0.0"));
        EXPECT_FALSE(connection.ready());
        connection.send(mdnsQuery());
        const std::string text = errors.text();
        EXPECT_EQ(text.rfind("MdnsConnection: " + row.step + " failed: ", 0), 0u) << text;
        EXPECT_EQ(errors.count("MdnsConnection: "), 1u) << text;
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(output.text(), "") << "a connection that is not ready sends nothing";
    }
}

TEST_F(MdnsConnectionTest, ASendFailureIsWrittenOnceUntilASendSucceeds) {
    // Longer than any UDP datagram: the system refuses it.
    DnsMessage oversized;
    std::string name;
    for (int i = 0; i < 1100; ++i) {
        name += std::string(63, 'x') + ".";
    }
    oversized.questions.push_back({name, DnsType::PTR, dnsClassIn});
    auto connection = connect();

    StandardStreamCapture output(STDOUT_FILENO);
    connection->send(oversized);
    connection->send(oversized);
    EXPECT_EQ(output.count("Lost/changed network interface send_to: "), 1u) << output.text();
    connection->send(mdnsQuery());
    ASSERT_TRUE(responder.waitForQueries(1));
    connection->send(oversized);
    EXPECT_EQ(output.count("Lost/changed network interface send_to: "), 2u) << output.text();
    EXPECT_EQ(output.text().back(), '\n');
}

// A connection destroyed while its socket is busy: no completion may touch it afterwards, and no
// listener is called once the destructor has returned (the listener dies right after it).
TEST_F(MdnsConnectionTest, ConnectionsDestroyedWhileDatagramsArriveLeaveNothingBehind) {
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        const Bytes message = typicalResponse();
        while (sending) {
            responder.sendToGroup(message);
        }
    });
    for (int round = 0; round < 30; ++round) {
        auto listener = std::make_unique<RecordingMdnsListener>();
        auto connection = connect();
        connection->addListener(listener.get());
        ASSERT_TRUE(listener->waitForRecords());
        connection.reset();
        listener.reset();
    }
    sending = false;
    sender.join();
}

} // namespace
} // namespace Quorvane::Testing
