#pragma once

// The frame every device-API handler is built from.
//
// A handler reads the page's arguments from the request, calls one operation of the device,
// waits at most ApiResultTimeout for its future and, only when the answer is ready by then,
// sets it at index 1 of the reply. Everything from the first argument read to the reply write
// runs inside one guard: an exception prints "API call <name> failed: <what>" (or "failed:
// unknown exception") to standard output and the handler returns normally, so the reply still
// goes out, without a value. A late answer is no failure: no value, no line.
//
// Kinds:
//   WaitAndReply            waiting getter or setter
//   WaitAndReplyDictionary  waiting setter whose record comes as a dictionary argument; without
//                           one it returns before touching the device
//   RunAction               operation without a result; never a reply value
//   RunNotificationSwitch   reads one bool, calls, always replies true
//
// A table row is a captureless lambda that hands its three parameters to one of these:
//
//   {"GetPresetName", [](ApiRequest request, ApiDevice device, ApiReply reply) {
//        WaitAndReply(request, device, reply, MakeStringValue, [&](QuorvaneDevice& d) {
//            return d.PresetName(GetIntArgument(request, 0));
//        });
//    }},

#include "api/ApiArguments.h"
#include "api/Value.h"
#include "foundation/ThreadEdge.h"
#include "manager/QuorvaneDevice.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

using ApiDevice = std::shared_ptr<QuorvaneDevice>;
using ApiReply = Bridge::ProcessMessagePtr;

// Request, device and reply, each held by the handler for the length of the call.
using ApiHandler = std::function<void(ApiRequest request, ApiDevice device, ApiReply reply)>;

// The one time limit of the handlers: the wait on the device's future.
inline constexpr std::chrono::milliseconds ApiResultTimeout{500};

namespace ApiHandlerDetail {
// "API call <name> failed: <text>", a line end, flushed, on standard output.
void PrintCallFailure(const ApiRequest& request, const std::string& text);
void SetReplyValue(const ApiReply& reply, Bridge::ValuePtr value);
QuorvaneDevice& RequireDevice(const ApiDevice& device);
} // namespace ApiHandlerDetail

// The handler guard's report, for Quorvane::catchAtEdge: "API call <name> failed: <what>", or
// "failed: unknown exception" for a throw that is no std::exception. The handler then returns.
inline auto CallFailureLine(const ApiRequest& request) {
    return [&request](Quorvane::EdgeFailure error) {
        ApiHandlerDetail::PrintCallFailure(request, error ? std::string(*error) : std::string("unknown exception"));
    };
}

// Waits once, at most ApiResultTimeout; on a ready future takes the value (rethrowing what the
// device stored) and sets convert(value) at reply index 1. A future not ready in time is dropped:
// device futures are promise-backed, so dropping one never waits for the late answer.
template <typename Result, typename Convert>
void SetReplyWhenReady(std::future<Result> future, const ApiReply& reply, Convert&& convert) {
    if (!future.valid()) {
        throw std::future_error(std::future_errc::no_state);
    }
    if (future.wait_for(ApiResultTimeout) != std::future_status::ready) {
        return;
    }
    ApiHandlerDetail::SetReplyValue(reply, convert(future.get()));
}

// call(QuorvaneDevice&) reads the arguments and returns the operation's future.
template <typename Convert, typename Call>
void WaitAndReply(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Convert&& convert,
                  Call&& call) {
    Quorvane::catchAtEdge(CallFailureLine(request), [&] {
        SetReplyWhenReady(call(ApiHandlerDetail::RequireDevice(device)), reply, convert);
    });
}

// Reads the dictionary (page argument k) before anything else; without one, returns at once.
// call(QuorvaneDevice&, const Bridge::DictionaryValue&) builds the record and returns the future.
template <typename Convert, typename Call>
void WaitAndReplyDictionary(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, int k,
                            Convert&& convert, Call&& call) {
    Quorvane::catchAtEdge(CallFailureLine(request), [&] {
        const auto dictionary = GetDictionaryArgument(request, k);
        if (!dictionary) {
            return;
        }
        SetReplyWhenReady(call(ApiHandlerDetail::RequireDevice(device), *dictionary), reply, convert);
    });
}

// call(QuorvaneDevice&) reads the arguments and calls an operation without a result.
template <typename Call>
void RunAction(const ApiRequest& request, const ApiDevice& device, Call&& call) {
    Quorvane::catchAtEdge(CallFailureLine(request), [&] { call(ApiHandlerDetail::RequireDevice(device)); });
}

// call(QuorvaneDevice&, bool on) switches; the reply is true whatever the device does.
template <typename Call>
void RunNotificationSwitch(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Call&& call) {
    Quorvane::catchAtEdge(CallFailureLine(request), [&] {
        const bool on = GetBoolArgument(request, 0);
        call(ApiHandlerDetail::RequireDevice(device), on);
        ApiHandlerDetail::SetReplyValue(reply, MakeBoolValue(true));
    });
}

// A record reply: the dictionary set into a new value.
Bridge::ValuePtr MakeDictionaryValue(Bridge::DictionaryPtr dictionary);
