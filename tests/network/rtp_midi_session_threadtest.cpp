// A local RTP-MIDI session on its UDP port pair: binding and naming, failed construction, the
// send-failure table through the injected send step, refused sends, and sends once the
// library's session is gone.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "network/RtpMidiSession.h"
#include "network/UdpSendFailures.h"
#include "network/rtpmidi/RtpMidi.h"
#include "support/IoContextThread.h"
#include "support/LoopbackRtpMidiResponder.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiSessionTesting.h"

namespace Quorvane {
namespace {

using Testing::BoundUdpPort;
using Testing::freePortRange;
using Testing::RecordedLog;

std::string hostName() {
    std::array<char, 1024> name{};
    ::gethostname(name.data(), name.size() - 1);
    return name.data();
}

struct RtpMidiSessionTest : ::testing::Test {
    RecordedLog log;
    Testing::ProgramRtpMidiLibrary library;
    Testing::IoContextThread io;
    std::shared_ptr<ExecutionLock> lock = std::make_shared<ExecutionLock>();
};

TEST_F(RtpMidiSessionTest, TakesItsPortPairAndNamesItselfAfterTheHost) {
    const std::uint16_t port = freePortRange(1);
    RtpMidiSession first(io.context(), lock, port);

    EXPECT_FALSE(BoundUdpPort(port).bound());
    EXPECT_FALSE(BoundUdpPort(port + 1).bound());
    EXPECT_EQ(first.port(), port);
    const std::string prefix = hostName() + " [";
    ASSERT_EQ(first.name().size(), prefix.size() + 4) << first.name();
    EXPECT_EQ(first.name().substr(0, prefix.size()), prefix);
    EXPECT_EQ(first.name().back(), ']');
    const int number = std::stoi(first.name().substr(prefix.size(), 3));
    EXPECT_GE(number, 100);
    EXPECT_LE(number, 999);
    EXPECT_NE(first.handle(), nullptr);
}

// Every way construction can fail leaves the pair as it found it.
TEST(RtpMidiSessionConstruction, AFailureLeavesNoSocketBound) {
    Testing::IoContextThread io;
    auto lock = std::make_shared<ExecutionLock>();
    struct Case {
        const char* name;
        bool takeControl;
        bool takeData;
        bool libraryReady;
        const char* failure;
    };
    const Case cases[] = {
        {"control port taken", true, false, true, "bind"},
        {"data port taken", false, true, true, "bind"},
        {"library not initialised", false, false, false, "rtpMidiSessionCreate returned nullptr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t port = freePortRange(1);
        std::unique_ptr<Testing::ProgramRtpMidiLibrary> library;
        if (c.libraryReady) {
            library = std::make_unique<Testing::ProgramRtpMidiLibrary>();
        }
        {
            std::unique_ptr<BoundUdpPort> control = c.takeControl ? std::make_unique<BoundUdpPort>(port) : nullptr;
            std::unique_ptr<BoundUdpPort> data = c.takeData ? std::make_unique<BoundUdpPort>(port + 1) : nullptr;
            try {
                RtpMidiSession session(io.context(), lock, port);
                ADD_FAILURE() << "constructed";
            } catch (const std::exception& error) {
                EXPECT_NE(std::string(error.what()).find(c.failure), std::string::npos) << error.what();
            }
        }
        EXPECT_TRUE(BoundUdpPort(port).bound());
        EXPECT_TRUE(BoundUdpPort(port + 1).bound());
    }
}

// A session's send step that fails the first `failures` datagrams to `host` and lets
// everything else go nowhere, successfully.
struct FailingSends {
    std::string host;
    int failures;
    std::atomic<int> seen{0};

    DatagramSendStep step() {
        return [this](const OutgoingDatagram& datagram, const DatagramSocketSend&) -> std::error_code {
            if (datagram.address == host && seen.fetch_add(1) < failures) {
                return std::make_error_code(std::errc::network_unreachable);
            }
            return {};
        };
    }
};

TEST_F(RtpMidiSessionTest, AFailingHostIsLoggedOnceAndAgainWhenItRecovers) {
    FailingSends sends{"127.0.0.9", 3};
    RtpMidiSession session(io.context(), lock, freePortRange(1), sends.step());
    // Each added peer is invited at once: one datagram to the host per peer.
    {
        std::lock_guard hold(*lock);
        for (std::uint16_t remotePort = 6000; remotePort < 6008; remotePort += 2) {
            ASSERT_NE(rtpMidiSessionPeerAdd(session.handle(), "127.0.0.9", 9, remotePort, 0, nullptr), nullptr);
        }
    }
    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "UDP send recovered"));

    const auto errors = log.matching(LogLevel::ERROR, "Could not send UDP packet");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Could not send UDP packet; suppressing repeats for this host until it recovers asio error=" +
                             std::make_error_code(std::errc::network_unreachable).message() + " address=127.0.0.9");
    EXPECT_EQ(log.matching(LogLevel::INFO, "UDP send recovered"),
              std::vector<std::string>{"UDP send recovered address=127.0.0.9 suppressed=2"});
    EXPECT_FALSE(UdpSendFailures::processWide().isFailing("127.0.0.9"));
}

TEST_F(RtpMidiSessionTest, EachRefusedSendIsLogged) {
    RtpMidiSession session(io.context(), lock, freePortRange(1));
    // No active peer: the library refuses.
    session.send({0x90, 0x40, 0x7F});
    session.send({0xF0, 0x01, 0xF7});
    EXPECT_EQ(log.count(LogLevel::ERROR, "could not send midi data to rtp session"), 2u);
}

// Once destruction has freed the library's session, a send does nothing and says nothing:
// the BY that freeing sends to an active peer passes the send step, which sends through the
// session at that moment. The library refuses anything on a closing session, so a refusal line
// would show if the send still reached it.
TEST_F(RtpMidiSessionTest, ASendAfterTheLibrarysSessionIsGoneDoesNothing) {
    Testing::LoopbackRtpMidiResponder responder;
    RtpMidiSession* self = nullptr;
    std::atomic<int> goodbyes{0};
    DatagramSendStep step = [&](const OutgoingDatagram& datagram, const DatagramSocketSend& sendOnSocket) {
        const bool goodbye = datagram.length >= 4 && datagram.bytes[2] == 'B' && datagram.bytes[3] == 'Y';
        if (goodbye) {
            ++goodbyes;
            self->send({0x90, 0x40, 0x7F});
        }
        return sendOnSocket();
    };
    auto session = std::make_unique<RtpMidiSession>(io.context(), lock, freePortRange(1), step);
    self = session.get();
    {
        std::lock_guard hold(*lock);
        ASSERT_NE(rtpMidiSessionPeerAdd(session->handle(), responder.address().c_str(), responder.address().size(),
                                        responder.controlPort(), 0, nullptr),
                  nullptr);
    }
    ASSERT_TRUE(responder.waitForActive());
    session.reset();

    EXPECT_EQ(goodbyes.load(), 1);
    EXPECT_EQ(log.count(LogLevel::ERROR, "could not send midi data to rtp session"), 0u);
}

} // namespace
} // namespace Quorvane
