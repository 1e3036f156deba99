#pragma once

// A base for a device class under construction: every operation that each device class must
// implement gets a body that answers honestly that it is not available yet: a future holding
// OperationNotAvailable, or an ERROR line for an operation without a result. The derived class overrides the operations it has; the interface defaults and the
// device base's UpdateFirmware are left alone.
//
//   class SysEx2Device : public Quorvane::UnavailableOperations<Quorvane::Device> {
//       using UnavailableOperations::UnavailableOperations;
//       std::future<int> PortCount() override;  // implemented; the rest are not available yet
//   };
//
// A class that overrides one PresetName overload hides the other on its own static type;
// calls through QuorvaneDevice are unaffected.

#include "manager/OperationResult.h"
#include "manager/QuorvaneDevice.h"
#include "manager/QuorvaneDeviceOperations.h"

namespace Quorvane {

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

} // namespace Quorvane
