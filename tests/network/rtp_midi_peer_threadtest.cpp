// RTP-MIDI peers: inviting the loopback responder and carrying MIDI both ways, the end of a
// link, the search for a port pair, the reports the library makes (through fakes of its peer
// calls) and destruction while MIDI is flowing both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/RtpMidiPeer.h"
#include "support/IoContextThread.h"
#include "support/LoopbackRtpMidiResponder.h"
#include "support/Patience.h"
#include "support/RecordedLog.h"
#include "support/RecordingMidiMessageSender.h"

#include "support/RtpMidiSessionTesting.h"

namespace Quorvane {
namespace {

using Testing::BoundUdpPort;
using Testing::freePortRange;
using Testing::LoopbackRtpMidiResponder;
using Testing::patience;
using Testing::RecordedLog;

// The callbacks a peer made, in order.
class CallLog {
public:
    // The call is recorded under the lock, and waiters are notified only after it is released, so
    // a woken waitFor can take the mutex at once.
    void add(const std::string& call) {
        {
            std::lock_guard lock(mutex);
            recorded.push_back(call);
        }
        changed.notify_all();
    }
    // A copy is returned, so tests can compare or slice it while peer callbacks keep adding from
    // other threads.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex);
        return recorded;
    }
    std::size_t count(const std::string& call) const {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(recorded.begin(), recorded.end(), call));
    }
    // Waits up to patience until `call` has been recorded at least `times` times; the count is
    // rechecked on every notification, and false means the wait timed out.
    bool waitFor(const std::string& call, std::size_t times = 1) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, patience, [&] {
            return static_cast<std::size_t>(std::count(recorded.begin(), recorded.end(), call)) >= times;
        });
    }

private:
    // Mutable so that the const calls and count can still lock it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> recorded;
};

// Frames the payload with F0 and F7 and keeps every data byte below 0x80, as MIDI data bytes must
// be; for example, size 5 gives F0 01 02 03 F7, and larger sizes cycle 7F, 00, 01.
MidiBytes sysEx(std::size_t size) {
    MidiBytes message(size);
    message.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < size; ++i) {
        message[i] = static_cast<std::uint8_t>(i % 0x80);
    }
    message.back() = 0xF7;
    return message;
}

// Datagrams go nowhere and count as sent: for tests that need no remote side.
std::error_code swallow(const OutgoingDatagram&, const DatagramSocketSend&) { return {}; }

// Every peer made through connect hands out this same shared receiver, so whatever the remote side
// sends lands in one recorder.
struct RtpMidiPeerTest : ::testing::Test {
    RecordedLog log;
    Testing::ProgramRtpMidiLibrary library;
    Testing::IoContextThread io;
    std::shared_ptr<ExecutionLock> lock = std::make_shared<ExecutionLock>();
    CallLog calls;
    std::shared_ptr<RecordingMidiMessageSender> receiver = std::make_shared<RecordingMidiMessageSender>();

    // Each pair takes two ports, so lastPort is the first port of the last pair: with three pairs
    // from base, the candidates are base, base+2 and base+4.
    RtpMidiPeerSettings settings(unsigned pairs = 1) {
        RtpMidiPeerSettings chosen;
        chosen.firstPort = freePortRange(pairs);
        chosen.lastPort = static_cast<std::uint16_t>(chosen.firstPort + 2 * (pairs - 1));
        return chosen;
    }

    // Each callback only records its name in calls; onSessionDown also records whether the session
    // still had a sender at that moment, and the remaining session callback is left empty.
    std::unique_ptr<RtpMidiPeer> connect(const std::string& address, std::uint16_t port, RtpMidiPeerSettings chosen) {
        return std::make_unique<RtpMidiPeer>(
            io.context(), lock, "Remote", address, port, [this] { calls.add("onActive"); },
            [this] { calls.add("onInactive"); },
            [this](RtpMidiSession*) -> std::shared_ptr<MidiMessageSender> {
                calls.add("senderFactory");
                return receiver;
            },
            [this](RtpMidiSession* session) { calls.add(session->hasSender() ? "onSessionDown with sender" : "onSessionDown"); },
            RtpMidiPeer::SessionCallback{}, std::move(chosen));
    }
};

TEST_F(RtpMidiPeerTest, InvitesTheResponderAndCarriesMidiBothWaysUntilItSaysGoodbye) {
    LoopbackRtpMidiResponder responder;
    RecordingMidiMessageSender atResponder;
    responder.onMidi([&](const MidiBytes& message) { atResponder.send(message); });

    auto peer = connect(responder.address(), responder.controlPort(), settings());
    ASSERT_TRUE(calls.waitFor("onActive"));
    EXPECT_EQ(calls.calls(), (std::vector<std::string>{"senderFactory", "onActive"}));
    // While the invitation is establishing, the peer name is still empty; it appears only in the
    // active line.
    EXPECT_EQ(log.matching(LogLevel::INFO, "Peer update"),
              (std::vector<std::string>{"Peer update peer= state=establishing",
                                        "Peer update peer=Loopback responder state=active"}));

    const MidiBytes note{0x90, 0x40, 0x7F};
    // A large SysEx next to a short note: both must arrive whole and in the order they were sent.
    const MidiBytes large = sysEx(16 * 1024);
    peer->localSession().send(note);
    peer->localSession().send(large);
    ASSERT_TRUE(atResponder.waitForCount(2, patience));
    EXPECT_EQ(atResponder.messages(), (std::vector<MidiBytes>{note, large}));

    // The responder must see the session as active before it sends, or its MIDI would have nowhere
    // to go.
    ASSERT_TRUE(responder.waitForActive());
    ASSERT_TRUE(responder.send(note));
    ASSERT_TRUE(responder.send(large));
    ASSERT_TRUE(receiver->waitForCount(2, patience));
    EXPECT_EQ(receiver->messages(), (std::vector<MidiBytes>{note, large}));

    // A goodbye from the remote side ends as "disconnected remote" and calls onInactive.
    responder.sayGoodbye();
    ASSERT_TRUE(calls.waitFor("onInactive"));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Peer update peer=Loopback responder state=disconnected remote"));
}

TEST_F(RtpMidiPeerTest, ARefusedInvitationEndsAsRejected) {
    LoopbackRtpMidiResponder responder;
    responder.answer(LoopbackRtpMidiResponder::Answer::Refuse);

    auto peer = connect(responder.address(), responder.controlPort(), settings());
    ASSERT_TRUE(calls.waitFor("onInactive"));
    // A refusal calls only onInactive: no receiver is made and onActive never runs.
    EXPECT_EQ(calls.calls(), std::vector<std::string>{"onInactive"});
    EXPECT_EQ(log.matching(LogLevel::INFO, "state=rejected").size(), 1u);
}

TEST_F(RtpMidiPeerTest, TakesTheFirstFreePairOfItsRange) {
    RtpMidiPeerSettings range = settings(3);
    // Invitations are swallowed, so nobody needs to answer at 127.0.0.9.
    range.sendStep = swallow;
    const std::uint16_t base = range.firstPort;
    // Holding only the control port of the first pair is enough to skip that whole pair.
    BoundUdpPort taken(base);
    ASSERT_TRUE(taken.bound());

    auto first = connect("127.0.0.9", 5004, range);
    EXPECT_EQ(first->localSession().port(), base + 2);
    EXPECT_EQ(log.matching(LogLevel::INFO, "opened local rtp midi session"),
              std::vector<std::string>{"opened local rtp midi session name=" + first->localSession().name() +
                                       " port=" + std::to_string(base + 2)});
    auto second = connect("127.0.0.9", 5004, range);
    EXPECT_EQ(second->localSession().port(), base + 4);

    // All three pairs are in use by now, so the constructor must throw.
    try {
        connect("127.0.0.9", 5004, range);
        ADD_FAILURE() << "a third peer found a pair";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "could allocate local rtp midi session");
    }
}

// The library's peer calls, faked for one made-up peer handle; every real handle goes to the
// library.
namespace fake {
// The handle is only the address of storage; it is compared and never dereferenced, which keeps it
// distinct from every handle the library hands out.
int storage;
RTP_MIDI_PEER* const handle = reinterpret_cast<RTP_MIDI_PEER*>(&storage);
std::atomic<int> state{0};
int peerState(const RTP_MIDI_PEER* peer) { return peer == handle ? state.load() : rtpMidiPeerState(peer); }
// The tab in the name checks that it is escaped in the log, which shows it as backslash-t.
const char* peerName(const RTP_MIDI_PEER* peer) { return peer == handle ? "Fake\tunit" : rtpMidiPeerName(peer); }
} // namespace fake

struct RtpMidiPeerReports : RtpMidiPeerTest {
    std::unique_ptr<RtpMidiPeer> peer;

    void SetUp() override {
        RtpMidiPeerSettings chosen = settings();
        chosen.sendStep = swallow;
        // These replace the library's state and name lookups, so each report decides what the peer
        // sees.
        chosen.queries = {&fake::peerState, &fake::peerName};
        peer = connect("127.0.0.9", 5004, chosen);
    }

    // What the library does when it reports: the lock held, the peer as context.
    void report(int state, int kind = rtpMidiPeerStateChanged, RtpMidiPeer* context = nullptr) {
        // The static callback runs with the execution lock held, and the peer arrives only through
        // the context pointer, just as the library delivers it.
        std::lock_guard hold(*lock);
        fake::state = state;
        RtpMidiPeer::peerUpdate(peer->localSession().handle(), fake::handle, kind, state,
                                context != nullptr ? context : peer.get());
    }

    std::vector<std::string> fakeLines() { return log.matching(LogLevel::INFO, "peer=Fake\\tunit"); }
};

// State 3 alone makes a receiver and calls onActive; states 4 to 11 call onInactive; 0, 1, 2 and
// -1 call nothing; 2, 11 and -1 are all logged as "invalid state".
TEST_F(RtpMidiPeerReports, EachStateIsLoggedByNameAndCallsWhatItMeans) {
    struct Case {
        int state;
        const char* text;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> nothing;
    const std::vector<std::string> inactive{"onInactive"};
    const Case cases[] = {
        {0, "unknown", nothing},
        {1, "establishing", nothing},
        {2, "invalid state", nothing},
        {3, "active", {"senderFactory", "onActive"}},
        {4, "not reached", inactive},
        {5, "rejected", inactive},
        {6, "disconnected remote", inactive},
        {7, "disconnected local", inactive},
        {8, "vanished", inactive},
        {9, "dead", inactive},
        {10, "removed", inactive},
        {11, "invalid state", inactive},
        {-1, "invalid state", nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Calls and lines pile up across cases, so each case is judged only by what it added to
        // these counts.
        const std::size_t callsBefore = calls.calls().size();
        const std::size_t linesBefore = fakeLines().size();
        report(c.state);
        const auto all = calls.calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(callsBefore), all.end()), c.calls);
        const auto lines = fakeLines();
        ASSERT_EQ(lines.size(), linesBefore + 1);
        EXPECT_EQ(lines.back(), std::string("Peer update peer=Fake\\tunit state=") + c.text);
    }
}

// Active reports are not deduplicated: each one makes a new receiver and calls onActive again.
TEST_F(RtpMidiPeerReports, EveryActiveReportMakesAReceiverAndCallsOnActive) {
    report(3);
    report(3);
    EXPECT_EQ(calls.calls(), (std::vector<std::string>{"senderFactory", "onActive", "senderFactory", "onActive"}));
    EXPECT_TRUE(peer->localSession().hasSender());
}

// A different report kind, a null session handle or a null peer handle is each ignored, with no
// callback and no log line.
TEST_F(RtpMidiPeerReports, OtherKindsAndReportsWithoutAPeerDoNothing) {
    report(3, rtpMidiPeerStateChanged + 1);
    {
        std::lock_guard hold(*lock);
        RtpMidiPeer::peerUpdate(nullptr, fake::handle, rtpMidiPeerStateChanged, 3, peer.get());
        RtpMidiPeer::peerUpdate(peer->localSession().handle(), nullptr, rtpMidiPeerStateChanged, 3, peer.get());
    }
    EXPECT_TRUE(calls.calls().empty());
    EXPECT_TRUE(fakeLines().empty());
}

// Destruction marks the peer closing before anything else: a report that comes while the
// peer goes away (a late OK, a re-invitation) calls nothing, so no receiver is made for a
// session about to be freed.
TEST_F(RtpMidiPeerReports, ReportsWhileThePeerIsClosingDoNothing) {
    // This second peer uses the same fakes; its onSessionDown sends reports while the peer is
    // being destroyed.
    RtpMidiPeerSettings chosen = settings();
    chosen.sendStep = swallow;
    chosen.queries = {&fake::peerState, &fake::peerName};
    // The lambda captures closing by reference, so it must be set before any report; a null
    // context would send the report to the fixture's peer instead.
    RtpMidiPeer* closing = nullptr;
    auto other = std::make_unique<RtpMidiPeer>(
        io.context(), lock, "Remote", "127.0.0.9", 5004, [this] { calls.add("onActive"); },
        [this] { calls.add("onInactive"); },
        [this](RtpMidiSession*) -> std::shared_ptr<MidiMessageSender> {
            calls.add("senderFactory");
            return receiver;
        },
        [&](RtpMidiSession* session) {
            calls.add(session->hasSender() ? "onSessionDown with sender" : "onSessionDown");
            // Both an active report and a disconnect report are made while the peer is closing;
            // neither may call anything.
            report(3, rtpMidiPeerStateChanged, closing);
            report(6, rtpMidiPeerStateChanged, closing);
        },
        RtpMidiPeer::SessionCallback{}, std::move(chosen));
    closing = other.get();
    report(3, rtpMidiPeerStateChanged, closing);
    ASSERT_EQ(calls.calls(), (std::vector<std::string>{"senderFactory", "onActive"}));
    ASSERT_TRUE(other->localSession().hasSender());

    // The receiver is already gone when onSessionDown runs, and onInactive follows it.
    other.reset();
    EXPECT_EQ(calls.calls(), (std::vector<std::string>{"senderFactory", "onActive", "onSessionDown", "onInactive"}));
    // Only the report made before destruction wrote a line; the ones made while closing wrote
    // none.
    EXPECT_EQ(fakeLines().size(), 1u);
}

} // namespace
} // namespace Quorvane
