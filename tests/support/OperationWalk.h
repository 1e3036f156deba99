#pragma once

// Every operation of the device interface called once with default arguments, for the walks
// that prove a device class answers each of them: with a value, its own failure or a fixed
// answer, and never that the operation is not there.
//
//   std::vector<WalkedOperation> walked = callEveryOperation(device);
//   ...  // once the unit has handled every request
//   for (const auto& operation : walked) EXPECT_FALSE(operation.notAnswered()) << operation.name;

#include "manager/QuorvaneDevice.h"
#include "manager/QuorvaneDeviceOperations.h"

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace Quorvane::Testing {

// One operation with a result: what it left to check once the unit has answered.
struct WalkedOperation {
    std::string name;
    std::function<std::optional<std::string>()> notAnswered; // why not, or nothing when it answered
};

namespace OperationWalkDetail {

inline bool saysNotAvailable(const std::exception& e) {
    return std::string(e.what()).find("not available") != std::string::npos;
}

template <typename R, typename... Args>
std::optional<WalkedOperation> callWithDefaults(QuorvaneDevice& device, R (QuorvaneDevice::*operation)(Args...),
                                                std::string name) {
    if constexpr (std::is_void_v<R>) {
        (device.*operation)(std::decay_t<Args>{}...);
        return std::nullopt;
    } else {
        std::shared_ptr<R> future;
        try {
            future = std::make_shared<R>((device.*operation)(std::decay_t<Args>{}...));
        } catch (const std::exception& e) {
            if (saysNotAvailable(e)) {
                return WalkedOperation{name, [text = std::string(e.what())] { return std::optional("thrown: " + text); }};
            }
            return std::nullopt; // the operation's own refusal, thrown before anything is sent
        }
        return WalkedOperation{name, [future]() -> std::optional<std::string> {
                                   if (future->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                                       return "no answer";
                                   }
                                   try {
                                       future->get();
                                   } catch (const std::exception& e) {
                                       if (saysNotAvailable(e)) {
                                           return std::string("not available: ") + e.what();
                                       }
                                       // A refusal or a fixed failure of the operation itself.
                                   }
                                   return std::nullopt;
                               }};
    }
}

} // namespace OperationWalkDetail

// Calls every operation in the interface's order. Operations without a result are called and
// left; the others come back to be checked.
inline std::vector<WalkedOperation> callEveryOperation(QuorvaneDevice& device) {
    std::vector<WalkedOperation> walked;
#define VX_WALK_OPERATION(number, name, Result, params, args, provider)                                         \
    if (auto outcome = OperationWalkDetail::callWithDefaults(                                                   \
            device, static_cast<OperationReturn<Result>(QuorvaneDevice::*) params>(&QuorvaneDevice::name), #name)) { \
        walked.push_back(std::move(*outcome));                                                                  \
    }
    QUORVANE_DEVICE_OPERATIONS(VX_WALK_OPERATION)
#undef VX_WALK_OPERATION
    return walked;
}

} // namespace Quorvane::Testing
