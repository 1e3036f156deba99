#pragma once

// Code at a thread's edge (a reply callback, a destructor's call-out, a toolkit callback, one
// part of a report) must let no exception escape. catchAtEdge runs the body and hands what it
// threw to `report`: the exception's text, or no text when it was no std::exception. Each caller's
// report keeps its own wording, level and log; after it, the caller goes on.

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

namespace Quorvane {

// Valid only while the report runs.
using EdgeFailure = std::optional<std::string_view>;

template <typename Report, typename Body>
void catchAtEdge(Report&& report, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        report(EdgeFailure(error.what()));
    } catch (...) {
        report(EdgeFailure());
    }
}

} // namespace Quorvane
