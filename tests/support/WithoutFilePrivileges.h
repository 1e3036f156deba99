#pragma once

// Runs code as file modes apply to any user: on a thread of its own that has given up the
// privileges with which root passes over a mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
// CAP_FOWNER). Capabilities belong to a thread: the test's own thread keeps them, and can set the
// scene and clean up.
//
//   const std::string unavailable = withoutFilePrivileges([&] { written = write(path); });

#include <functional>
#include <string>

namespace Quorvane::Testing {

// Runs `work` and joins it. Returns why the privileges could not be given up (then `work` has
// not run), or empty.
std::string withoutFilePrivileges(const std::function<void()>& work);

} // namespace Quorvane::Testing
