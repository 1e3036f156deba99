// Multicast DNS on two interfaces, in a network namespace of the test's own: loopback and one end
// of a veth pair (10.55.0.1/24). Each connection takes only the group's datagrams that arrived on
// its own interface, so a datagram is read once however many interfaces have a connection, and
// an interface with two addresses gets one connection. The namespace is the test's own, so the
// group's real port is free.

#include "foundation/RepeatedLogLine.h"
#include "network/InterfaceAddresses.h"
#include "network/MdnsConnection.h"
#include "network/MdnsSockets.h"
#include "RecordingMdnsListener.h"
#include "support/DnsResponseWriter.h"
#include "support/IoContextThread.h"
#include "support/NetworkNamespace.h"
#include "support/RecordedLog.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using asio::ip::udp;

constexpr std::uint16_t mdnsPort = 5353;

// A response whose one A record names `host`: tells the datagrams apart.
Bytes responseNaming(const std::string& host) { return DnsResponseWriter().a(host, {10, 55, 0, 9}).bytes(); }

// The host names of the A records a listener got, in order.
std::vector<std::string> namesHeard(const RecordingMdnsListener& listener) {
    std::vector<std::string> names;
    for (const DnsMessage& message : listener.messages()) {
        for (const DnsRecord& record : message.records) {
            names.push_back(record.name.str());
        }
    }
    return names;
}

// Sends to the group from `source` on the group's port, out of the interface that holds the
// address; the host hears its own datagrams on that interface, as a peer's.
class GroupSender {
public:
    explicit GroupSender(const std::string& source) {
        const auto address = asio::ip::make_address_v4(source);
        socket.open(udp::v4());
        socket.set_option(asio::socket_base::reuse_address(true));
        socket.set_option(asio::ip::multicast::outbound_interface(address));
        socket.bind(udp::endpoint(address, mdnsPort));
    }

    void send(const Bytes& bytes) {
        socket.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::make_address_v4("224.0.0.251"), mdnsPort));
    }

private:
    asio::io_context io;
    udp::socket socket{io};
};

class MdnsOnTwoInterfaces : public ::testing::Test {
protected:
    void SetUp() override {
        if (!space.unavailableReason().empty()) {
            GTEST_SKIP() << space.unavailableReason();
        }
        if (const std::string failure = space.addVethPair("vxa", addresses()); !failure.empty()) {
            GTEST_SKIP() << "no second interface in the test's namespace: " << failure;
        }
        io.emplace();
    }

    void TearDown() override {
        connections.clear();
        io.reset();
    }

    virtual std::vector<std::string> addresses() const { return {"10.55.0.1/24"}; }

    // On `address`, our link being loopback and the veth's subnet.
    MdnsConnection& connect(const std::string& address, RecordingMdnsListener& listener) {
        auto onLink = std::make_shared<const OnLinkSubnets>(
            std::vector<InterfaceAddress>{InterfaceAddress::fromText("127.0.0.1", "255.255.255.255"),
                                          InterfaceAddress::fromText("10.55.0.1", "255.255.255.0")});
        auto& connection = connections.emplace_back(
            std::make_unique<MdnsConnection>(io->context(), address, MdnsGroup{"224.0.0.251", mdnsPort}, onLink));
        EXPECT_TRUE(connection->ready()) << address;
        connection->addListener(&listener);
        return *connection;
    }

    // First: everything below lives in the namespace and ends before the thread leaves it.
    ScopedNetworkNamespace space{Loopback::Up};
    RecordedLog log;
    // Of the connections on loopback and on the veth; they outlive the connections.
    RecordingMdnsListener loopback;
    RecordingMdnsListener veth;
    std::optional<IoContextThread> io;
    std::vector<std::unique_ptr<MdnsConnection>> connections;
};

// Each send is awaited where it must arrive before the next goes out: the kernel has then handed
// it to every socket it reaches, so a copy on the other connection comes before the next datagram.
TEST_F(MdnsOnTwoInterfaces, AGroupDatagramIsReadOnlyByTheConnectionOfTheInterfaceItArrivedOn) {
    connect("127.0.0.1", loopback);
    connect("10.55.0.1", veth);
    GroupSender overLoopback("127.0.0.1");
    GroupSender overVeth("10.55.0.1");

    overLoopback.send(responseNaming("a.local."));
    ASSERT_TRUE(loopback.waitForRecords(1));
    overVeth.send(responseNaming("b.local."));
    ASSERT_TRUE(veth.waitForRecords(1));
    overLoopback.send(responseNaming("c.local."));
    ASSERT_TRUE(loopback.waitForRecords(2));

    EXPECT_EQ(namesHeard(loopback), (std::vector<std::string>{"a.local.", "c.local."}));
    EXPECT_EQ(namesHeard(veth), (std::vector<std::string>{"b.local."}));
}

// The suppression summary counts the datagrams that came, not the connections that read them.
TEST_F(MdnsOnTwoInterfaces, DroppedDatagramsAreCountedOnceEach) {
    connect("127.0.0.1", loopback);
    connect("10.55.0.1", veth);
    GroupSender offLink("127.0.0.2");
    GroupSender overLoopback("127.0.0.1");
    GroupSender overVeth("10.55.0.1");
    RepeatedLogLine::summariseAll();
    log.clear();

    // In batches the sockets' buffers hold. Each socket keeps the order: its last datagram in
    // means all before it are read.
    for (std::size_t batch = 1; batch <= 4; ++batch) {
        for (int i = 0; i < 25; ++i) {
            offLink.send(responseNaming("off-link.local."));
        }
        overLoopback.send(responseNaming("a.local."));
        ASSERT_TRUE(loopback.waitForRecords(batch));
    }
    overVeth.send(responseNaming("b.local."));
    ASSERT_TRUE(veth.waitForRecords(1));
    RepeatedLogLine::summariseAll();

    EXPECT_EQ(log.matching(LogLevel::DEBUG, "mDNS datagram from 127.0.0.2:5353 dropped: not from the mDNS port on our link").size(), 1u);
    EXPECT_TRUE(log.contains(LogLevel::DEBUG, "mDNS datagrams from beyond our link or port dropped: 99 more like this suppressed"))
        << ::testing::PrintToString(log.textsAt(LogLevel::DEBUG));
}

class MdnsOnAnInterfaceWithTwoAddresses : public MdnsOnTwoInterfaces {
protected:
    std::vector<std::string> addresses() const override { return {"10.55.0.1/24", "10.55.0.2/24"}; }
};

TEST_F(MdnsOnAnInterfaceWithTwoAddresses, TheInterfaceGetsOneConnectionAndADatagramIsReadOnce) {
    const std::vector<InterfaceAddress> listed = listUpInterfaces();
    const auto indexOf = [&](const std::string& text) {
        const auto entry = std::find_if(listed.begin(), listed.end(), [&](const auto& a) { return a.text == text; });
        return entry == listed.end() ? 0u : entry->interfaceIndex;
    };
    ASSERT_NE(indexOf("10.55.0.1"), 0u);
    EXPECT_EQ(indexOf("10.55.0.2"), indexOf("10.55.0.1"));
    EXPECT_NE(indexOf("127.0.0.1"), indexOf("10.55.0.1"));
    EXPECT_NE(indexOf("127.0.0.1"), 0u);

    RecordingMdnsListener listener;
    std::atomic<bool> running{true};
    MdnsConnections opened;
    FailedMdnsInterfaces failed;
    MdnsSockets sockets({"224.0.0.251", mdnsPort});
    sockets.open(running, io->context(), listener, opened, failed);
    sockets.open(running, io->context(), listener, opened, failed);
    std::vector<std::string> keys;
    for (const auto& [address, connection] : opened) {
        keys.push_back(address);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"10.55.0.1", "127.0.0.1"}));
    EXPECT_TRUE(failed.empty());

    // The interface's one connection reads them in order; no other connection hears them.
    GroupSender overVeth("10.55.0.2");
    overVeth.send(responseNaming("a.local."));
    ASSERT_TRUE(listener.waitForRecords(1));
    overVeth.send(responseNaming("b.local."));
    ASSERT_TRUE(listener.waitForRecords(2));
    EXPECT_EQ(namesHeard(listener), (std::vector<std::string>{"a.local.", "b.local."}));
}

} // namespace
} // namespace Quorvane::Testing
