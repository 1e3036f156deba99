#pragma once

// Operations a device class has no form of: no request exists for them, so they send nothing
// and answer at once, either with a fixed value or with a future that is ready and holds a
// broken promise; one without a result only writes its lines. Each generation lists them in
// one table, one row per operation name, the row holding the answer (and what is said with it):
//
//   #define QUORVANE_SYSEX2_NO_FORM_AutoRoute QUORVANE_NO_FORM(Quorvane::noForm::ready(true))
//
// and its class expands the operation list (QuorvaneDeviceOperations.h) once, so that every
// row becomes an inline override and a name without a row expands to nothing:
//
//   #define ROW(n, name, R, params, args, by) QUORVANE_NO_FORM_OVERRIDE(QUORVANE_SYSEX2_NO_FORM_, name, R, params, args)
//   QUORVANE_DEVICE_OPERATIONS(ROW)
//
// A row's name is pasted where it is used (table##name), never handed on expanded: its commas
// would split the arguments of the next macro.
//
// An operation with a row must not be declared by hand too: the compiler then refuses the
// second declaration, and an operation left with neither keeps the class abstract.

#include <future>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "manager/OperationResult.h"

// A row expands to "~, 1, (answer)"; a name without a row stays one token.
#define QUORVANE_NO_FORM(...) ~, 1, (__VA_ARGS__)
#define QUORVANE_NO_FORM_SECOND(first, second, ...) second
#define QUORVANE_NO_FORM_THIRD(first, second, third, ...) third
#define QUORVANE_NO_FORM_HAS_ROW(...) QUORVANE_NO_FORM_SECOND(__VA_ARGS__, 0, ~)
#define QUORVANE_NO_FORM_KEEP_1(...) __VA_ARGS__
#define QUORVANE_NO_FORM_KEEP_0(...)
#define QUORVANE_NO_FORM_KEEP(flag) QUORVANE_NO_FORM_KEEP_I(flag)
#define QUORVANE_NO_FORM_KEEP_I(flag) QUORVANE_NO_FORM_KEEP_##flag

// The row's answer, in parentheses; () for a name without a row.
#define QUORVANE_NO_FORM_ANSWER(...) QUORVANE_NO_FORM_THIRD(__VA_ARGS__, 0, (), ~)
// Keeps its tail only when `row` is a row.
#define QUORVANE_IF_NO_FORM(row, ...) QUORVANE_NO_FORM_KEEP(QUORVANE_NO_FORM_HAS_ROW(row))(__VA_ARGS__)

// The override of operation `name` when table `table` has a row for it: its arguments unused,
// the row's answer.
#define QUORVANE_NO_FORM_OVERRIDE(table, name, Result, params, args)                                  \
    QUORVANE_IF_NO_FORM(table##name, Quorvane::OperationReturn<Result> name params override {         \
        Quorvane::discardArguments args;                                                              \
        return Quorvane::answerWithoutAsking<Result>(#name, QUORVANE_NO_FORM_ANSWER(table##name));    \
    })

namespace Quorvane {

namespace noForm {

// What an operation writes as it answers, in this order; each part is left out when empty.
struct Notice {
    bool entering = false;       // the TRACE line "Entering"
    std::string_view warning;    // a WARN line
    std::string_view printed;    // a line on standard output
    bool printedIsPrefix = false; // the printed line is printed + operation + " not implemented"
    bool returning = false;      // the TRACE line "Returning"

    constexpr bool operator==(const Notice&) const = default;
};

inline constexpr Notice quietly{};

constexpr Notice printing(std::string_view line) { return {false, {}, line, false}; }

// "<prefix><operation> not implemented"
constexpr Notice printingItsName(std::string_view prefix) { return {false, {}, prefix, true}; }

// "Entering" at TRACE and `warning` at WARN, then `line` on standard output.
constexpr Notice warningThenPrinting(std::string_view warning, std::string_view line) {
    return {true, warning, line, false};
}

// `warning` at WARN and nothing else.
constexpr Notice warningOnly(std::string_view warning) { return {false, warning, {}, false}; }

// "Entering" and "Returning" at TRACE, with `warning` at WARN between them when there is one.
constexpr Notice traced(std::string_view warning = {}) { return {true, warning, {}, false, true}; }

// A future that is ready at once and holds a broken promise: no value comes.
struct Broken {
    Notice notice;

    constexpr bool operator==(const Broken&) const = default;
};

template <typename Value>
struct Ready {
    Value value;
    Notice notice;
};

// What an operation without a result does: its lines, then it returns.
struct Nothing {
    Notice notice;
};

constexpr Broken broken(Notice notice = quietly) { return {notice}; }

constexpr Nothing nothing(Notice notice) { return {notice}; }

template <typename Value>
Ready<Value> ready(Value value, Notice notice = quietly) {
    return {std::move(value), notice};
}

// Writes the notice's lines for `operation`.
void say(const Notice& notice, std::string_view operation);

} // namespace noForm

template <typename Result>
std::future<Result> answerWithoutAsking(std::string_view operation, const noForm::Broken& answer) {
    static_assert(!std::is_void_v<Result>, "an operation without a result answers nothing");
    auto promise = std::make_unique<std::promise<Result>>();
    noForm::say(answer.notice, operation);
    auto future = promise->get_future();
    promise.reset(); // destroyed unfulfilled: the future is ready with broken_promise
    return future;
}

template <typename Result, typename Value>
std::future<Result> answerWithoutAsking(std::string_view operation, noForm::Ready<Value> answer) {
    static_assert(std::is_same_v<Result, Value>, "a row's value has the operation's result type");
    noForm::say(answer.notice, operation);
    return readyFuture(std::move(answer.value));
}

template <typename Result>
void answerWithoutAsking(std::string_view operation, const noForm::Nothing& answer) {
    static_assert(std::is_void_v<Result>, "only an operation without a result answers nothing");
    noForm::say(answer.notice, operation);
}

} // namespace Quorvane
