#pragma once

// A bare device double for tests and benchmarks: every operation that each device class must
// implement gets a body that answers honestly that it is not available: a future holding
// OperationNotAvailable, or an ERROR line for an operation without a result. A test's device
// overrides only the operations it needs; the interface defaults and the device base's
// UpdateFirmware are left alone.
//
//   class TestDevice : public Quorvane::Testing::UnavailableOperations<Quorvane::Device> {
//       using UnavailableOperations::UnavailableOperations;
//       std::future<int> PortCount() override;  // the one operation the test needs
//   };
//
// A class that overrides one PresetName overload hides the other on its own static type;
// calls through QuorvaneDevice are unaffected.

#include "foundation/Log.h"
#include "manager/OperationResult.h"
#include "manager/QuorvaneDevice.h"
#include "manager/QuorvaneDeviceOperations.h"

#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace Quorvane::Testing {

// What a double's operation answers when the test gave it nothing to answer: a future holding
// this exception, or (for an operation without a result) an ERROR line.
class OperationNotAvailable : public std::runtime_error {
public:
    explicit OperationNotAvailable(std::string_view operation)
        : std::runtime_error(std::string(operation) + " is not available yet on this device") {}
};

template <typename Result>
OperationReturn<Result> unavailableOperation(std::string_view operation) {
    if constexpr (std::is_void_v<Result>) {
        makeLogLine(LogLevel::ERROR) << operation << " is not available yet on this device; nothing sent";
    } else {
        std::promise<Result> promise;
        promise.set_exception(std::make_exception_ptr(OperationNotAvailable(operation)));
        return promise.get_future();
    }
}

template <typename Base>
class UnavailableOperations : public Base {
public:
    using Base::Base;

#define QUORVANE_UNAVAILABLE_OPERATION(number, name, Result, params, args, provider)  \
    QUORVANE_IF_EACH_CLASS(provider, OperationReturn<Result> name params override {  \
        discardArguments args;                                                       \
        return unavailableOperation<Result>(#name);                                  \
    })

    QUORVANE_DEVICE_OPERATIONS(QUORVANE_UNAVAILABLE_OPERATION)

#undef QUORVANE_UNAVAILABLE_OPERATION
};

} // namespace Quorvane::Testing
