#pragma once

// What both simulated units read their work from: requests posted by the far end of their port
// pair or by their network senders, and held answers a test has released, which go first. Units
// share it with their senders, so a post after the unit stopped is dropped, never a dangling call.

#include "foundation/MidiBytes.h"
#include "foundation/MidiMessageSender.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

class SimulatedInbox {
public:
    struct Item {
        MidiBytes bytes;
        bool released = false; // an answer to send as it is, not a request to handle
    };

    void post(MidiBytes request) { push(requests, std::move(request)); }

    void release(std::vector<MidiBytes> answers) {
        if (answers.empty()) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            for (auto& answer : answers) {
                released.push_back(std::move(answer));
            }
        }
        changed.notify_all();
    }

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }

    // The next released answer or request, waiting for one; nothing once closed.
    std::optional<Item> next() {
        std::unique_lock lock(mutex);
        handling = false; // the unit asks for the next item once it is done with the last
        changed.wait(lock, [&] { return closed || !requests.empty() || !released.empty(); });
        if (closed) {
            return std::nullopt;
        }
        auto& queue = released.empty() ? requests : released;
        Item item{std::move(queue.front()), &queue == &released};
        queue.pop_front();
        handling = true;
        return item;
    }

    // True while nothing is queued and the unit is not handling an item: every request posted
    // so far has been answered, held or dropped.
    bool idle() {
        std::lock_guard lock(mutex);
        return requests.empty() && released.empty() && !handling;
    }

    // A sender that posts into this inbox for as long as anyone holds it.
    static std::shared_ptr<MidiMessageSender> senderInto(std::shared_ptr<SimulatedInbox> inbox) {
        class InboxSender final : public MidiMessageSender {
        public:
            explicit InboxSender(std::shared_ptr<SimulatedInbox> inbox) : inbox(std::move(inbox)) {}
            void send(MidiBytes message) override { inbox->post(std::move(message)); }

        private:
            const std::shared_ptr<SimulatedInbox> inbox;
        };
        return std::make_shared<InboxSender>(std::move(inbox));
    }

private:
    void push(std::deque<MidiBytes>& queue, MidiBytes message) {
        {
            std::lock_guard lock(mutex);
            if (closed) {
                return;
            }
            queue.push_back(std::move(message));
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<MidiBytes> requests;
    std::deque<MidiBytes> released;
    bool closed = false;
    bool handling = false;
};

} // namespace Quorvane::Testing
