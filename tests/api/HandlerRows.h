#pragma once

// One row of a handler-table test: the page's arguments, what the recording device answers,
// the calls it must see, the reply's value and the lines on standard output.

#include <functional>
#include <string>
#include <vector>

#include "ApiTestValues.h"
#include "support/RecordingQuorvaneDevice.h"

namespace Quorvane::Testing {

struct HandlerRow {
    std::string api;
    std::vector<std::function<Bridge::ValuePtr()>> pageArguments;
    std::function<void(RecordingQuorvaneDevice&)> arrange;
    std::vector<RecordingQuorvaneDevice::Call> expectedCalls;
    Bridge::ValuePtr expectedReply; // null: the reply carries no value
    std::string expectedOutput;     // lines on standard output
};

// The row's request, its arguments made when the row runs.
inline Bridge::ProcessMessagePtr RequestOf(const HandlerRow& row) {
    std::vector<Bridge::ValuePtr> arguments;
    for (const auto& make : row.pageArguments) {
        arguments.push_back(make());
    }
    return Request(row.api, arguments);
}

} // namespace Quorvane::Testing
