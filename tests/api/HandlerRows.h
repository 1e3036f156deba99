#pragma once

// One row of a handler-table test: the page's arguments, what the recording device answers,
// the calls it must see, the reply's value and the lines on standard output.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestValues.h"
#include "api/ApiTables.h"
#include "support/RecordingQuorvaneDevice.h"
#include "support/StandardStreamCapture.h"

namespace Quorvane::Testing {

struct HandlerRow {
    std::string api;
    std::vector<std::function<Bridge::ValuePtr()>> pageArguments;
    std::function<void(RecordingQuorvaneDevice&)> arrange;
    std::vector<RecordingQuorvaneDevice::Call> expectedCalls;
    Bridge::ValuePtr expectedReply; // null: the reply carries no value
    std::string expectedOutput;     // lines on standard output
};

// Row makers: what the recording device answers, and page arguments made when the row runs.
template <typename T>
std::function<void(RecordingQuorvaneDevice&)> Answer(const char* operation, T value) {
    return [=](RecordingQuorvaneDevice& device) { device.AnswerWith(operation, value); };
}
inline const std::function<void(RecordingQuorvaneDevice&)> nothing = [](RecordingQuorvaneDevice&) {};

inline std::function<Bridge::ValuePtr()> I(int i) {
    return [=] { return Int(i); };
}
inline std::function<Bridge::ValuePtr()> B(bool b) {
    return [=] { return Bool(b); };
}
inline std::function<Bridge::ValuePtr()> D(double d) {
    return [=] { return Double(d); };
}
inline std::function<Bridge::ValuePtr()> S(std::string s) {
    return [=] { return String(std::move(s)); };
}
inline std::function<Bridge::ValuePtr()> A(std::initializer_list<Bridge::ValuePtr> elements) {
    auto array = PageArray(elements);
    return [=] { return array; };
}

// The row's request, its arguments made when the row runs.
inline Bridge::ProcessMessagePtr RequestOf(const HandlerRow& row) {
    std::vector<Bridge::ValuePtr> arguments;
    for (const auto& make : row.pageArguments) {
        arguments.push_back(make());
    }
    return Request(row.api, arguments);
}

// Runs one row through its handler against a fresh recording device and checks the calls, the
// reply (a value, or none when the row expects none) and the lines on standard output.
inline void RunHandlerRow(const HandlerRow& row) {
    const ApiHandler* handler = FindApiHandler(row.api);
    ASSERT_NE(handler, nullptr);
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    row.arrange(*device);
    auto reply = Reply();
    StandardStreamCapture output;
    (*handler)(RequestOf(row), device, reply);
    EXPECT_EQ(device->Calls(), row.expectedCalls);
    if (row.expectedReply) {
        ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u);
        EXPECT_TRUE(reply->GetArgumentList()->GetValue(1)->IsEqual(*row.expectedReply));
    } else {
        EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u) << "no value";
    }
    EXPECT_EQ(output.text(), row.expectedOutput);
}

} // namespace Quorvane::Testing
