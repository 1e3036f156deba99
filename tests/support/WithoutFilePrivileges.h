#pragma once

// Runs code as file modes and owners apply to any user: on a thread of its own that has given up
// the privileges with which root passes over a mode or an owner (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN), or that runs as another user altogether.
// Capabilities and ids belong to a thread here: the test's own thread keeps its own, and can set
// the scene and clean up.
//
//   const std::string unavailable = withoutFilePrivileges([&] { written = write(path); });
//   const std::string unavailable = asUser(65534, 65534, {}, [&] { written = write(path); });

#include <functional>
#include <string>
#include <vector>

namespace Quorvane::Testing {

// Runs `work` and joins it. Returns why the privileges could not be given up (then `work` has
// not run), or empty.
std::string withoutFilePrivileges(const std::function<void()>& work);

// Runs `work` as `user`, with `group` and the supplementary `otherGroups`, and joins it; the
// thread has none of root's privileges. The ids are set by the system calls themselves, which
// change the calling thread only (the C library's functions change every thread of the process).
// Returns why the ids could not be taken (then `work` has not run), or empty.
std::string asUser(unsigned user, unsigned group, const std::vector<unsigned>& otherGroups,
                   const std::function<void()>& work);

} // namespace Quorvane::Testing
