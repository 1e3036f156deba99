#pragma once

// What a device operation hands back, and the small helpers that build it.

#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Quorvane {

namespace detail {
template <typename Result>
struct OperationReturnOf {
    using type = std::future<Result>;
};
template <>
struct OperationReturnOf<void> {
    using type = void;
};
} // namespace detail

// The declared return type of an operation whose value type is Result: fire-and-forget
// operations (Result void) return nothing, every other one a future of its value.
template <typename Result>
using OperationReturn = typename detail::OperationReturnOf<Result>::type;

// A future that is ready at once. Built on a promise, so its destructor never blocks.
template <typename T>
std::future<std::decay_t<T>> readyFuture(T&& value) {
    std::promise<std::decay_t<T>> promise;
    promise.set_value(std::forward<T>(value));
    return promise.get_future();
}

// Takes any arguments and uses none; generated bodies call it with their argument list so
// that unused parameters do not warn.
template <typename... Args>
constexpr void discardArguments(const Args&...) noexcept {}

} // namespace Quorvane
