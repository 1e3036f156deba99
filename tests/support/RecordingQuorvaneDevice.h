#pragma once

// A device double generated from the one operation list: every call is recorded (operation,
// number, arguments as text) and answered as the test arranged for that operation's name.
//
//   device->AnswerWith("GetProductName", std::string("Unit"));   // ready at once
//   device->AnswerLate("GetDevName", std::string("Later"));      // ready on ReleaseLateAnswers()
//   device->AnswerNever("PortCount");                            // never ready while the double lives
//   device->AnswerWithError("FirmwareVersion", error);           // the future holds the exception
//   device->ThrowOnCall("RebootApp", error);                     // the call itself throws
//
// An operation with a result and no arranged answer answers as a device class that has not
// built it: a future holding Testing::OperationNotAvailable. Operations without a result only
// record. Answer values must have the operation's exact result type. Thread-safe: handlers call
// it on their worker while the test arranges and reads.
//
// Futures come from promises only, so none blocks in its destructor.

#include "manager/QuorvaneDevice.h"
#include "support/UnavailableOperations.h"

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

// Arguments as text: numbers in decimal (one-byte ones too), bools as true/false, strings
// quoted, enumerations as their number, containers element by element; the MIDI processor's
// records and automation entries as their fields in declaration order ("{1, 65535, 7, 0}",
// "{5, 3, 1, 2, 0, 16, 0, 15360, [1, 16], 7}"); other records as "{record}".
template <typename T>
std::string DescribeArgument(const T& value);

inline std::vector<int> RecordFields(const QuorvaneDevice::CCProcessorConfig& r) {
    return {r.mode, r.channelMask, r.ccid1, r.ccid2};
}
inline std::vector<int> RecordFields(const QuorvaneDevice::AMPOpConnection& r) {
    return {r.algorithmId, r.flags, r.inputPin, r.outputPin, r.channel, r.outputOrder, r.yExit, r.nExit, r.mExit};
}
inline std::vector<int> RecordFields(const QuorvaneDevice::AMPOpMatchHeader& r) {
    return {r.flags, r.eventTypeMask, r.channelMask};
}
inline std::vector<int> RecordFields(const QuorvaneDevice::AMPOpModifyHeader& r) {
    return {r.flags, r.inEventTypeMask, r.inChannelMask, r.outEventType, r.outChannelMask};
}
inline std::vector<int> RecordFields(const QuorvaneDevice::AMPOp2x8& r) {
    return {r.flags,         r.lutId,          r.lutMatchVal,   r.minIn,         r.maxIn,
            r.minOut,        r.maxOut,         r.minDefaultMode, r.minDefaultVal, r.maxDefaultMode,
            r.maxDefaultVal, r.modifyDefaultVal};
}

template <typename T>
void AppendDescription(std::ostringstream& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out << (value ? "true" : "false");
    } else if constexpr (std::is_enum_v<T>) {
        out << static_cast<long long>(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T>) {
        out << static_cast<long long>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        out << value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        out << '"' << value << '"';
    } else if constexpr (requires { value.first; value.second; }) {
        out << '(' << DescribeArgument(value.first) << ", " << DescribeArgument(value.second) << ')';
    } else if constexpr (requires { typename T::key_type; typename T::mapped_type; }) {
        out << '{';
        const char* separator = "";
        for (const auto& [key, mapped] : value) {
            out << separator << DescribeArgument(key) << ": " << DescribeArgument(mapped);
            separator = ", ";
        }
        out << '}';
    } else if constexpr (requires { value.begin(); value.end(); }) {
        out << '[';
        const char* separator = "";
        for (const auto& element : value) {
            out << separator << DescribeArgument(static_cast<typename T::value_type>(element));
            separator = ", ";
        }
        out << ']';
    } else if constexpr (std::is_same_v<T, QuorvaneDevice::AudioAutomationControlEntry>) {
        out << '{' << value.acaid << ", " << value.audioPortId << ", " << value.destination << ", "
            << value.audioChannel << ", " << value.audioSrcChannel << ", " << value.audioControlId << ", "
            << value.audioControlMin << ", " << value.audioControlMax << ", " << DescribeArgument(value.midiChannels)
            << ", " << value.midiCCID << '}';
    } else if constexpr (requires { RecordFields(value); }) {
        out << '{';
        const char* separator = "";
        for (int field : RecordFields(value)) {
            out << separator << field;
            separator = ", ";
        }
        out << '}';
    } else {
        out << "{record}";
    }
}

template <typename T>
std::string DescribeArgument(const T& value) {
    std::ostringstream out;
    AppendDescription(out, value);
    return out.str();
}

template <typename... Args>
std::string DescribeArguments(const Args&... args) {
    std::string text;
    ((text += (text.empty() ? "" : ", ") + DescribeArgument(args)), ...);
    return text;
}

class RecordingQuorvaneDevice : public QuorvaneDevice {
public:
    struct Call {
        int number = 0;        // position in the operation list
        std::string operation; // the operation's name
        std::string arguments; // DescribeArguments of the call's arguments
        bool operator==(const Call&) const = default;
    };

    RecordingQuorvaneDevice();
    ~RecordingQuorvaneDevice() override;

    template <typename T>
    void AnswerWith(std::string_view operation, T value) {
        Arrange(operation, Answer{AnswerKind::Ready, std::any(std::move(value)), nullptr});
    }
    template <typename T>
    void AnswerLate(std::string_view operation, T value) {
        Arrange(operation, Answer{AnswerKind::Late, std::any(std::move(value)), nullptr});
    }
    void AnswerNever(std::string_view operation);
    void AnswerWithError(std::string_view operation, std::exception_ptr error);
    void ThrowOnCall(std::string_view operation, std::exception_ptr error);

    // Fulfils every late answer handed out so far.
    void ReleaseLateAnswers();

    std::vector<Call> Calls() const;
    void ClearCalls();

#define QUORVANE_RECORDING_DECLARATION(number, name, Result, params, args, provider) \
    Quorvane::OperationReturn<Result> name params override;
    QUORVANE_DEVICE_OPERATIONS(QUORVANE_RECORDING_DECLARATION)
#undef QUORVANE_RECORDING_DECLARATION

private:
    enum class AnswerKind { Ready, Late, Never, Error, Throw };
    struct Answer {
        AnswerKind kind;
        std::any value;
        std::exception_ptr error;
    };

    void Arrange(std::string_view operation, Answer answer);
    // Records the call; true and a copy of the arranged answer when there is one.
    bool Record(int number, const char* operation, std::string arguments, Answer& answer);

    template <typename Result>
    Quorvane::OperationReturn<Result> Respond(int number, const char* operation, std::string arguments) {
        Answer answer{AnswerKind::Ready, {}, nullptr};
        const bool arranged = Record(number, operation, std::move(arguments), answer);
        if (arranged && answer.kind == AnswerKind::Throw) {
            std::rethrow_exception(answer.error);
        }
        if constexpr (!std::is_void_v<Result>) {
            if (!arranged) {
                return Quorvane::Testing::unavailableOperation<Result>(operation);
            }
            auto promise = std::make_shared<std::promise<Result>>();
            auto future = promise->get_future();
            switch (answer.kind) {
            case AnswerKind::Ready: promise->set_value(std::any_cast<Result>(answer.value)); break;
            case AnswerKind::Error: promise->set_exception(answer.error); break;
            case AnswerKind::Late:
                Hold([promise, value = std::any_cast<Result>(answer.value)] { promise->set_value(value); });
                break;
            case AnswerKind::Never: Hold([promise] { (void)promise; }, /*release=*/false); break;
            case AnswerKind::Throw: break;
            }
            return future;
        }
    }

    // Keeps a pending promise; ReleaseLateAnswers runs the releasing ones.
    void Hold(std::function<void()> fulfil, bool release = true);

    mutable std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, Answer, std::less<>> answers;
    std::vector<std::function<void()>> late;
    std::vector<std::function<void()>> never;
};

} // namespace Quorvane::Testing
