/*
 * Defines the recording device double's non-template members and, through the operation-list
 * macro, one override per operation. Each override hands its number, name and described arguments
 * to Respond, which calls Record to log the call and copy out the answer arranged for that name.
 * Arrangements, the call log and the pending-promise lists all share one mutex, so the test thread
 * and a handler's worker can use the double at the same time.
 */
#include "support/RecordingQuorvaneDevice.h"

namespace Quorvane::Testing {

RecordingQuorvaneDevice::RecordingQuorvaneDevice() = default;

// Pending promises go with the double: their futures, if anyone still holds one, then report a
// broken promise.
RecordingQuorvaneDevice::~RecordingQuorvaneDevice() = default;

void RecordingQuorvaneDevice::AnswerNever(std::string_view operation) {
    Arrange(operation, Answer{AnswerKind::Never, {}, nullptr});
}

void RecordingQuorvaneDevice::AnswerWithError(std::string_view operation, std::exception_ptr error) {
    Arrange(operation, Answer{AnswerKind::Error, {}, std::move(error)});
}

void RecordingQuorvaneDevice::ThrowOnCall(std::string_view operation, std::exception_ptr error) {
    Arrange(operation, Answer{AnswerKind::Throw, {}, std::move(error)});
}

void RecordingQuorvaneDevice::Arrange(std::string_view operation, Answer answer) {
    std::lock_guard lock(mutex);
    // A later arrangement for the same name replaces the earlier one rather than being ignored.
    answers.insert_or_assign(std::string(operation), std::move(answer));
}

bool RecordingQuorvaneDevice::Record(int number, const char* operation, std::string arguments, Answer& answer) {
    std::lock_guard lock(mutex);
    calls.push_back(Call{number, operation, std::move(arguments)});
    // The map's std::less<> comparator lets the name be looked up as a view, without building a
    // key string.
    const auto found = answers.find(std::string_view(operation));
    if (found == answers.end()) {
        return false;
    }
    // The answer is copied, not moved out, so it stays arranged and every later call of the
    // operation gets the same one.
    answer = found->second;
    return true;
}

void RecordingQuorvaneDevice::Hold(std::function<void()> fulfil, bool release) {
    std::lock_guard lock(mutex);
    (release ? late : never).push_back(std::move(fulfil));
}

void RecordingQuorvaneDevice::ReleaseLateAnswers() {
    std::vector<std::function<void()>> releasing;
    {
        std::lock_guard lock(mutex);
        // The list is swapped out under the lock and run after it is released. Code woken by a
        // fulfilled future can then call the double without deadlocking on the non-recursive
        // mutex, and late answers handed out meanwhile wait for the next release.
        releasing.swap(late);
    }
    for (auto& fulfil : releasing) {
        fulfil();
    }
}

std::vector<RecordingQuorvaneDevice::Call> RecordingQuorvaneDevice::Calls() const {
    std::lock_guard lock(mutex);
    return calls;
}

void RecordingQuorvaneDevice::ClearCalls() {
    std::lock_guard lock(mutex);
    calls.clear();
}

// #name makes the operation's name the key that answers are arranged under, and the parenthesised
// argument list becomes the parameters of DescribeArguments.
#define QUORVANE_RECORDING_DEFINITION(number, name, Result, params, args, provider)      \
    Quorvane::OperationReturn<Result> RecordingQuorvaneDevice::name params {            \
        return Respond<Result>(number, #name, DescribeArguments args);                   \
    }
QUORVANE_DEVICE_OPERATIONS(QUORVANE_RECORDING_DEFINITION)
#undef QUORVANE_RECORDING_DEFINITION

} // namespace Quorvane::Testing
