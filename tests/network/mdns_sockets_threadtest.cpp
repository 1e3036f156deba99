// The connection step and the query step of a query-cycle pass, on loopback interfaces handed
// in by the test.

#include "network/MdnsSockets.h"
#include "RecordingMdnsListener.h"
#include "support/DnsResponseWriter.h"
#include "support/IoContextThread.h"
#include "support/LoopbackMdnsResponder.h"
#include "support/RecordedLog.h"
#include "support/StandardStreamCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace Quorvane::Testing {
namespace {

InterfaceSource fixedInterfaces(std::vector<InterfaceAddress> interfaces) {
    return [interfaces] { return interfaces; };
}

const InterfaceAddress loopback1 = InterfaceAddress::fromText("127.0.0.1", "255.0.0.0");
const InterfaceAddress loopback2 = InterfaceAddress::fromText("127.0.0.2", "255.0.0.0");

class MdnsSocketsTest : public ::testing::Test {
protected:
    void pass(MdnsSockets& sockets) { sockets.open(running, io.context(), listener, connections, failed); }

    RecordedLog log;
    IoContextThread io;
    std::atomic<bool> running{true};
    RecordingMdnsListener listener;
    // The owner's maps; the connections go before the I/O context and the listener.
    FailedMdnsInterfaces failed;
    MdnsConnections connections;
};

TEST_F(MdnsSocketsTest, NothingOpensWithoutInterfacesOrWhenStopped) {
    LoopbackMdnsResponder responder;
    StandardStreamCapture errors(STDERR_FILENO);
    MdnsSockets none({"224.0.0.251", responder.port()}, fixedInterfaces({}));
    pass(none);
    MdnsSockets::query(connections);
    EXPECT_TRUE(connections.empty());

    running = false;
    MdnsSockets stopped({"224.0.0.251", responder.port()}, fixedInterfaces({loopback1}));
    pass(stopped);
    EXPECT_TRUE(connections.empty());
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(errors.text(), "");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MdnsSocketsTest, APortHeldExclusivelyFailsAtBindEveryPassWithOneWarningPerInterface) {
    // Bound without address reuse: nobody else can bind the port while it is held.
    asio::io_context holderContext;
    auto holder = std::make_unique<asio::ip::udp::socket>(
        holderContext, asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0));
    const std::uint16_t port = holder->local_endpoint().port();
    MdnsSockets sockets({"224.0.0.251", port}, fixedInterfaces({loopback1, loopback2}));
    {
        StandardStreamCapture errors(STDERR_FILENO);
        pass(sockets);
        pass(sockets);
        EXPECT_EQ(errors.count("MdnsConnection: bind failed: "), 4u) << errors.text();
        EXPECT_EQ(errors.count("MdnsConnection: "), 4u) << errors.text();
    }
    EXPECT_TRUE(connections.empty());
    EXPECT_EQ(failed, (FailedMdnsInterfaces{"127.0.0.1", "127.0.0.2"}));
    EXPECT_EQ(log.textsAt(LogLevel::WARN),
              (std::vector<std::string>{"mDNS socket setup failed on interface; will retry interface=127.0.0.1",
                                        "mDNS socket setup failed on interface; will retry interface=127.0.0.2"}));

    holder.reset();
    pass(sockets);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_TRUE(connections.at("127.0.0.1")->ready());
    EXPECT_TRUE(connections.at("127.0.0.2")->ready());
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(log.textsAt(LogLevel::WARN).size(), 2u);

    // Both connections carry the listener: one message, heard once on each.
    LoopbackMdnsResponder responder({.port = port});
    responder.sendToGroup(DnsResponseWriter().a("studio-a.local.", {127, 0, 0, 1}).bytes());
    EXPECT_TRUE(listener.waitForRecords(2));
}

TEST_F(MdnsSocketsTest, APassOpensOneConnectionPerAddressQueriesAndHearsTheAnswer) {
    LoopbackMdnsResponder responder;
    responder.answerWith(DnsResponseWriter()
                             .ptr("_apple-midi._udp.local.", "Studio A._apple-midi._udp.local.")
                             .srv("Studio A._apple-midi._udp.local.", 5004, "studio-a.local.")
                             .txt("Studio A._apple-midi._udp.local.", {"f=1", "s=2"})
                             .a("studio-a.local.", {127, 0, 0, 1})
                             .bytes());
    std::vector<InterfaceAddress> interfaces{loopback1, loopback1};
    MdnsSockets sockets({"224.0.0.251", responder.port()}, [&interfaces] { return interfaces; });

    pass(sockets);
    ASSERT_EQ(connections.size(), 1u) << "the repeated address is already in the map";
    MdnsSockets::query(connections);
    ASSERT_TRUE(responder.waitForQueries(1));
    ASSERT_TRUE(listener.waitForRecords());
    EXPECT_EQ(listener.messages().back().records.size(), 4u);

    // An interface that has gone keeps its connection; the step never removes one.
    interfaces.clear();
    pass(sockets);
    EXPECT_EQ(connections.size(), 1u);
}

// Two addresses of one interface would read every datagram twice: the second address listed
// gets no connection, in the pass that opens the first or in a later one. Addresses whose
// interface is unknown (index 0) each get one, as every address did before indexes were known.
TEST_F(MdnsSocketsTest, AnInterfaceGetsOneConnectionWhateverItsAddresses) {
    LoopbackMdnsResponder responder;
    struct Case {
        unsigned index;
        std::vector<std::string> connected;
    };
    for (const Case& c : {Case{0, {"127.0.0.1", "127.0.0.2"}}, Case{7, {"127.0.0.1"}}}) {
        SCOPED_TRACE(c.index);
        InterfaceAddress first = loopback1;
        InterfaceAddress second = loopback2;
        first.interfaceIndex = second.interfaceIndex = c.index;
        for (const bool together : {true, false}) {
            connections.clear();
            std::vector<InterfaceAddress> interfaces{first};
            if (together) {
                interfaces.push_back(second);
            }
            MdnsSockets sockets({"224.0.0.251", responder.port()}, [&interfaces] { return interfaces; });
            pass(sockets);
            interfaces = {first, second};
            pass(sockets);
            std::vector<std::string> keys;
            for (const auto& [address, connection] : connections) {
                keys.push_back(address);
            }
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(keys, c.connected) << (together ? "listed together" : "the second listed later");
        }
    }
}

} // namespace
} // namespace Quorvane::Testing
