#pragma once

// What both simulated units share of their fault injection: the builders every fault has, the
// queue of faults that each apply to the next matching requests, and the latch that holds
// answers until a test releases them. A unit adds only what belongs to its generation: how a
// request matches a fault and what its own kinds of fault do to a reply.
//
//   struct Fault : FaultBuilders<Fault, FaultKind, RequestMatch> { ... the unit's own kinds ... };
//   InjectedFaults<Fault> faults{inbox};
//   const auto fault = faults.take([&](const Fault& f) { return ... f.match names the request ...; });
//   faults.send(fault, answerBytes, deliver);   // dropped, held or delivered

#include "foundation/MidiBytes.h"
#include "support/SimulatedInbox.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

// What every fault holds and how it is built. `Self` is the unit's Fault, which derives from this
// and adds the fields and builders of its own kinds; `Kind` is its enum, which names HoldAnswer
// (kept until the test releases it) and NoAnswer (dropped) among its own; `Match` says which
// requests it applies to.
template <typename Self, typename Kind, typename Match>
struct FaultBuilders {
    Kind kind = Kind::NoAnswer;
    Match match{};
    int count = 1;   // how many matching requests it affects
    int passing = 0; // matching requests let by before the fault applies

    static Self of(Kind kind, Match match) {
        Self fault;
        fault.kind = kind;
        fault.match = std::move(match);
        return fault;
    }
    static Self holdAnswer(Match match = {}) { return of(Kind::HoldAnswer, std::move(match)); }
    static Self noAnswer(Match match = {}) { return of(Kind::NoAnswer, std::move(match)); }
    // The unit stops answering from the nth matching request on, for good.
    static Self noAnswerFrom(int n, Match match = {}) {
        return noAnswer(std::move(match)).passingFirst(n - 1).times(std::numeric_limits<int>::max());
    }

    // The same fault for the next n matching requests.
    Self times(int n) const {
        Self fault = static_cast<const Self&>(*this);
        fault.count = n;
        return fault;
    }
    // The same fault, letting the first n matching requests by.
    Self passingFirst(int n) const {
        Self fault = static_cast<const Self&>(*this);
        fault.passing = n;
        return fault;
    }
};

// A unit's faults, in the order injected, and the answers they hold back. Held answers go back
// through the unit's inbox when released, so the unit's own thread sends them, in the order held.
// Every call may come from any thread.
template <typename Fault>
class InjectedFaults {
public:
    explicit InjectedFaults(std::shared_ptr<SimulatedInbox> inbox) : inbox(std::move(inbox)) {}

    void inject(Fault fault) {
        std::lock_guard lock(mutex);
        faults.push_back(std::move(fault));
    }

    // The first fault that `accepts` takes for this request, counted down; nothing when none.
    template <typename Accepts>
    std::optional<Fault> take(Accepts accepts) {
        std::lock_guard lock(mutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->count > 0 && accepts(*it)) {
                if (it->passing > 0) { // a fault that starts later lets this one by
                    --it->passing;
                    continue;
                }
                Fault taken = *it;
                if (--it->count <= 0) {
                    faults.erase(it);
                }
                return taken;
            }
        }
        return std::nullopt;
    }

    // The answer to a request that `fault` was taken for: dropped, held, or handed to `deliver`.
    template <typename Deliver>
    void send(const std::optional<Fault>& fault, MidiBytes answer, Deliver&& deliver) {
        using Kind = decltype(Fault::kind);
        if (fault && fault->kind == Kind::NoAnswer) {
            return;
        }
        if (!fault || fault->kind != Kind::HoldAnswer) {
            deliver(answer);
            return;
        }
        {
            std::lock_guard lock(mutex);
            held.push_back(std::move(answer));
        }
        heldChanged.notify_all();
    }

    void releaseHeld() {
        std::vector<MidiBytes> answers;
        {
            std::lock_guard lock(mutex);
            answers = std::exchange(held, {});
        }
        inbox->release(std::move(answers));
    }

    bool waitForHeld(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex);
        return heldChanged.wait_for(lock, timeout, [&] { return held.size() >= count; });
    }

private:
    const std::shared_ptr<SimulatedInbox> inbox;
    mutable std::mutex mutex;
    mutable std::condition_variable heldChanged;
    std::deque<Fault> faults;
    std::vector<MidiBytes> held;
};

} // namespace Quorvane::Testing
