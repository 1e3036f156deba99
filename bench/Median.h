#pragma once

// The middle value of a benchmark's samples (the upper one of the two for an even count). Round
// trips are compared by medians, not sums, so that a single descheduled sample on a loaded
// machine does not decide a ratio.

#include <algorithm>
#include <vector>

template <typename T>
T Median(std::vector<T> values) {
    if (values.empty()) {
        return T{};
    }
    const auto middle = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
