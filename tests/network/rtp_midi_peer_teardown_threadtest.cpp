// Destroying RTP-MIDI peers while MIDI flows both ways: the responder floods every peer and
// threads send through each peer's session until its owner is told the session goes down.
// Nothing of a peer is called once its destructor has returned; onSessionDown comes before
// onInactive, with the receiver already cleared.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

#include "support/RtpMidiSessionTesting.h"

namespace Quorvane {
namespace {

using Testing::LoopbackRtpMidiResponder;
using Testing::patience;

// Everything one peer's owner sees, and whether any of it came after the peer was destroyed.
struct Owner {
    std::atomic<bool> destroyed{false};
    std::atomic<int> callsAfterDestruction{0};
    std::mutex mutex;
    std::condition_variable changed;
    int received = 0;
    std::vector<std::string> order;
    std::atomic<bool> sending{true};
    std::vector<std::thread> senders;

    void note(const char* call) {
        if (destroyed) {
            ++callsAfterDestruction;
        }
        std::lock_guard lock(mutex);
        order.emplace_back(call);
    }
};

// The receiver a peer installs; it outlives the peer, so a late delivery would be counted
// rather than crash.
class CountingReceiver : public MidiMessageSender {
public:
    explicit CountingReceiver(Owner& owner) : owner(owner) {}
    void send(MidiBytes) override {
        if (owner.destroyed) {
            ++owner.callsAfterDestruction;
        }
        {
            std::lock_guard lock(owner.mutex);
            ++owner.received;
        }
        owner.changed.notify_all();
    }

private:
    Owner& owner;
};

TEST(RtpMidiPeerTeardown, PeersGoWhileMidiFlowsBothWays) {
    Testing::RecordedLog log;
    Testing::ProgramRtpMidiLibrary library;
    Testing::IoContextThread io;
    auto lock = std::make_shared<ExecutionLock>();
    LoopbackRtpMidiResponder responder;

    constexpr int peerCount = 4;
    constexpr int sendersPerPeer = 2;
    const std::uint16_t base = Testing::freePortRange(peerCount);
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<std::unique_ptr<RtpMidiPeer>> peers;
    for (int i = 0; i < peerCount; ++i) {
        owners.push_back(std::make_unique<Owner>());
        Owner& owner = *owners.back();
        auto receiver = std::make_shared<CountingReceiver>(owner);
        RtpMidiPeerSettings settings;
        settings.firstPort = base;
        settings.lastPort = static_cast<std::uint16_t>(base + 2 * (peerCount - 1));
        peers.push_back(std::make_unique<RtpMidiPeer>(
            io.context(), lock, "Responder", responder.address(), responder.controlPort(),
            [&owner] { owner.note("onActive"); }, [&owner] { owner.note("onInactive"); },
            [&owner, receiver](RtpMidiSession*) -> std::shared_ptr<MidiMessageSender> {
                owner.note("senderFactory");
                return receiver;
            },
            [&owner](RtpMidiSession* session) {
                // As an owner would: stop everything that sends through the session.
                owner.note(session->hasSender() ? "onSessionDown with receiver" : "onSessionDown");
                owner.sending = false;
                for (auto& sender : owner.senders) {
                    sender.join();
                }
            },
            [&owner](RtpMidiSession*) {
                if (owner.destroyed) {
                    ++owner.callsAfterDestruction;
                }
            },
            settings));
        RtpMidiSession& session = peers.back()->localSession();
        for (int s = 0; s < sendersPerPeer; ++s) {
            owner.senders.emplace_back([&owner, &session] {
                const MidiBytes message{0xF0, 0x7D, 0x01, 0x02, 0xF7};
                while (owner.sending) {
                    session.send(message);
                    std::this_thread::yield();
                }
            });
        }
    }

    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        const MidiBytes note{0x90, 0x3C, 0x64};
        while (flooding) {
            responder.send(note);
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // pacing, not waiting
        }
    });

    // Every peer up and receiving the flood before the first one goes.
    for (const auto& owner : owners) {
        std::unique_lock hold(owner->mutex);
        ASSERT_TRUE(owner->changed.wait_for(hold, patience, [&] { return owner->received >= 10; }));
    }

    for (int i = 0; i < peerCount; ++i) {
        peers[static_cast<std::size_t>(i)].reset();
        owners[static_cast<std::size_t>(i)]->destroyed = true;
    }
    flooding = false;
    flood.join();

    for (const auto& owner : owners) {
        EXPECT_EQ(owner->callsAfterDestruction, 0);
        std::lock_guard hold(owner->mutex);
        ASSERT_GE(owner->order.size(), 2u);
        EXPECT_EQ(owner->order[owner->order.size() - 2], "onSessionDown");
        EXPECT_EQ(owner->order.back(), "onInactive");
    }
}

// The device manager stops its I/O context and joins the runner before it destroys sessions:
// the receives still pending then are never completed, only destroyed with the context.
TEST(RtpMidiPeerTeardown, APeerGoesAfterItsIoContextStopped) {
    Testing::RecordedLog log;
    Testing::ProgramRtpMidiLibrary library;
    LoopbackRtpMidiResponder responder;
    auto io = std::make_unique<asio::io_context>();
    auto work = asio::make_work_guard(*io);
    std::thread runner([&] { io->run(); });
    auto lock = std::make_shared<ExecutionLock>();
    RtpMidiPeerSettings settings;
    settings.firstPort = settings.lastPort = Testing::freePortRange(1);
    auto peer = std::make_unique<RtpMidiPeer>(*io, lock, "Responder", responder.address(), responder.controlPort(),
                                              [] {}, [] {}, nullptr, nullptr, nullptr, settings);
    ASSERT_TRUE(responder.waitForActive());
    ASSERT_TRUE(responder.send({0x90, 0x3C, 0x64}));

    io->stop();
    runner.join();
    peer.reset();
    work.reset();
    io.reset();
}

} // namespace
} // namespace Quorvane
