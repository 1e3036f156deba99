#pragma once

// Page calls made one at a time through an end-to-end fixture, each reply checked against the
// value the call should answer, so the unit sees the calls in the order listed.

#include "PostedReplies.h"
#include "api/Value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Quorvane::Testing {

struct ExpectedCall {
    std::string name;
    std::vector<Bridge::ValuePtr> arguments;
    Bridge::ValuePtr reply; // the value at reply index 1
};

// `call` posts one page call with its operation index; the replies are those of its worker.
inline void ExpectCallsInOrder(PostedReplies& replies,
                               const std::function<void(const std::string&, std::vector<Bridge::ValuePtr>, int)>& call,
                               const std::vector<ExpectedCall>& calls) {
    const std::size_t before = replies.All().size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].name + " (call " + std::to_string(i + 1) + ")");
        const std::size_t index = before + i + 1;
        call(calls[i].name, calls[i].arguments, static_cast<int>(index));
        ASSERT_EQ(replies.WaitForIndices(index).size(), index);
        const auto arguments = replies.All().at(index - 1).second->GetArgumentList();
        ASSERT_EQ(arguments->GetSize(), 2u) << "the reply carries no value";
        EXPECT_TRUE(arguments->GetValue(1)->IsEqual(*calls[i].reply));
    }
}

} // namespace Quorvane::Testing
