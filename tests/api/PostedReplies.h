#pragma once

// The post function of an API call worker for tests: keeps every reply handed to it, in order,
// and lets a test wait for them.

#include "ApiTestValues.h"
#include "api/ApiCallWorker.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

// What the owner's post function received, in order.
class PostedReplies {
public:
    PostReply Poster() {
        return [this](BrowserId browser, ApiReply reply) {
            std::lock_guard lock(mutex);
            replies.push_back({browser, std::move(reply)});
            arrived.notify_all();
        };
    }

    // The operation indices of the first n replies, once n have come.
    std::vector<int> WaitForIndices(std::size_t n) {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, patience, [&] { return replies.size() >= n; })) {
            ADD_FAILURE() << "only " << replies.size() << " of " << n << " replies came";
        }
        std::vector<int> indices;
        for (const auto& posted : replies) {
            indices.push_back(posted.reply->GetArgumentList()->GetInt(0));
        }
        return indices;
    }

    std::vector<std::pair<BrowserId, ApiReply>> All() {
        std::lock_guard lock(mutex);
        std::vector<std::pair<BrowserId, ApiReply>> copy;
        for (const auto& posted : replies) {
            copy.emplace_back(posted.browser, posted.reply);
        }
        return copy;
    }

private:
    struct Posted {
        BrowserId browser;
        ApiReply reply;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Posted> replies;
};

// The value of reply i of All(), or the null value when it carries none (a failure).
template <typename Replies>
Bridge::ValuePtr ReplyValue(const Replies& all, std::size_t i) {
    const auto arguments = all.at(i).second->GetArgumentList();
    EXPECT_EQ(arguments->GetSize(), 2u) << "reply " << i << " carries a value";
    return arguments->GetSize() == 2u ? arguments->GetValue(1) : Null();
}

} // namespace Quorvane::Testing
