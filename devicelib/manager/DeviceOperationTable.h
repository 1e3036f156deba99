#pragma once

// The device operations as data, for code that walks all of them (API tables, tests).

#include "manager/QuorvaneDevice.h"

#include <string_view>
#include <type_traits>

namespace Quorvane {

enum class OperationProvider { EachClass, InterfaceDefault, DeviceBase };

enum class OperationResultKind { Nothing, Future };

struct DeviceOperationInfo {
    int number;
    std::string_view name;
    OperationResultKind result;
    OperationProvider provider;
};

#define QUORVANE_DEVICE_OPERATION_INFO(number, name, Result, params, args, provider)           \
    DeviceOperationInfo{number, #name,                                                        \
                        std::is_void_v<Result> ? OperationResultKind::Nothing                 \
                                               : OperationResultKind::Future,                 \
                        OperationProvider::provider},

// Every operation in interface order.
inline constexpr DeviceOperationInfo deviceOperationTable[] = {
    QUORVANE_DEVICE_OPERATIONS(QUORVANE_DEVICE_OPERATION_INFO)};

#undef QUORVANE_DEVICE_OPERATION_INFO

} // namespace Quorvane
