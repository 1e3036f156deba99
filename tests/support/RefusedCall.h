#pragma once

// Makes one system call fail on the calling thread, as a system that refuses it would: what no
// file can be made to do by itself (a regular file that will not be emptied). A seccomp filter
// answers the call with an errno without performing it; the filter holds until the thread ends,
// so call this on a thread of the test's own that ends with the case.
//
//   returnsWithoutBlocking([&] { unavailable = refuseOnThisThread(SYS_ftruncate, EPERM); open(); }, {});

#include <string>

namespace Quorvane::Testing {

// Why the call cannot be refused on this system, or empty.
std::string refuseOnThisThread(long call, int error);

} // namespace Quorvane::Testing
