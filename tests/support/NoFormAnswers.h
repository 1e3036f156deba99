#pragma once

// What the operations a device class has no form of answer through the device, to hold against
// the answers written out in a test: a map from each name with a row in the generation's table
// (sysex1/SysEx1Unsupported.h, sysex2/SysEx2Unsupported.h) to what it printed and answered, and
// to what it logged when the walk is handed the test's log.

#include <chrono>
#include <future>
#include <map>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "manager/NoFormOperations.h"
#include "manager/QuorvaneDevice.h"
#include "manager/QuorvaneDeviceOperations.h"
#include "support/RecordedLog.h"
#include "support/StandardStreamCapture.h"
#include "sysex1/SysEx1Unsupported.h"
#include "sysex2/SysEx2Unsupported.h"

namespace Quorvane::Testing {

// Calls an operation with value-initialised arguments.
template <typename R, typename... A>
R callWithDefaults(QuorvaneDevice& device, R (QuorvaneDevice::*operation)(A...)) {
    return (device.*operation)(std::decay_t<A>{}...);
}

// The text an operation printed on standard output and its answer: "broken" for a broken
// promise, "not ready" for a future that was not ready when the operation returned, "nothing"
// for an operation without a result. Then its log lines as "LEVEL text", in order.
struct Answered {
    std::string printed;
    std::string answer;
    std::vector<std::string> logged{};

    bool operator==(const Answered&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answered& answered) {
    out << "printed \"" << answered.printed << "\", answered " << answered.answer << ", logged {";
    for (const auto& line : answered.logged) {
        out << " \"" << line << "\"";
    }
    return out << " }";
}

// The lines `log` holds as "LEVEL text"; none without a log.
inline std::vector<std::string> loggedLines(const RecordedLog* log) {
    std::vector<std::string> lines;
    if (log == nullptr) {
        return lines;
    }
    for (const auto& line : log->lines()) {
        static const char* const levels[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "NONE"};
        lines.push_back(std::string(levels[static_cast<int>(line.level)]) + " " + line.text);
    }
    return lines;
}

inline std::string valueText(bool value) { return value ? "true" : "false"; }

inline std::string valueText(int value) { return std::to_string(value); }

template <typename Number>
std::string numbersText(const std::vector<Number>& values) {
    std::string text;
    for (const Number value : values) {
        text += (text.empty() ? "" : " ") + std::to_string(value);
    }
    return "[" + text + "]";
}

inline std::string valueText(const std::vector<int>& values) { return numbersText(values); }

inline std::string valueText(const std::vector<double>& values) { return numbersText(values); }

inline std::string valueText(const QuorvaneDevice::MidiGobBlock& b) {
    return valueText(std::vector<int>{b.route1, b.type1, b.value1, b.channel1, b.route2, b.type2, b.value2, b.channel2,
                                      b.route3, b.type3, b.value3, b.channel3, b.route4, b.type4, b.value4, b.channel4});
}

// Any other record.
template <typename T>
std::string valueText(const T&) {
    return "a value";
}

template <typename T>
std::string answerText(std::future<T> future) {
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return "not ready";
    }
    try {
        return valueText(future.get());
    } catch (const std::future_error& e) {
        return e.code() == std::future_errc::broken_promise ? "broken" : "another error";
    }
}

// Calls an operation with value-initialised arguments and gives its answer as text.
template <typename R, typename... A>
std::string answerOf(QuorvaneDevice& device, R (QuorvaneDevice::*operation)(A...)) {
    if constexpr (std::is_void_v<R>) {
        callWithDefaults(device, operation);
        return "nothing";
    } else {
        return answerText(callWithDefaults(device, operation));
    }
}

} // namespace Quorvane::Testing

// Records in `answered`, under its name, what operation `name` answers through `device` when
// table `table` has a row for it; with a `log`, what it logged (the log is cleared before).
#define QUORVANE_ANSWER_OF_ROW(table, name, device, answered, log)                                   \
    QUORVANE_IF_NO_FORM(table##name, {                                                               \
        if (log != nullptr) {                                                                        \
            log->clear();                                                                            \
        }                                                                                            \
        Quorvane::Testing::StandardStreamCapture output;                                             \
        std::string answer = Quorvane::Testing::answerOf(device, &QuorvaneDevice::name);             \
        answered[#name] =                                                                            \
            Quorvane::Testing::Answered{output.text(), std::move(answer), Quorvane::Testing::loggedLines(log)}; \
    })
#define QUORVANE_ANSWER_OF_SYSEX1_ROW(number, name, Result, params, args, provider) \
    QUORVANE_ANSWER_OF_ROW(QUORVANE_SYSEX1_NO_FORM_, name, device, answered, log)
#define QUORVANE_ANSWER_OF_SYSEX2_ROW(number, name, Result, params, args, provider) \
    QUORVANE_ANSWER_OF_ROW(QUORVANE_SYSEX2_NO_FORM_, name, device, answered, log)

namespace Quorvane::Testing {

inline std::map<std::string, Answered> answersOfSysEx1Rows(QuorvaneDevice& device, RecordedLog* log = nullptr) {
    std::map<std::string, Answered> answered;
    QUORVANE_DEVICE_OPERATIONS(QUORVANE_ANSWER_OF_SYSEX1_ROW)
    return answered;
}

inline std::map<std::string, Answered> answersOfSysEx2Rows(QuorvaneDevice& device, RecordedLog* log = nullptr) {
    std::map<std::string, Answered> answered;
    QUORVANE_DEVICE_OPERATIONS(QUORVANE_ANSWER_OF_SYSEX2_ROW)
    return answered;
}

} // namespace Quorvane::Testing
