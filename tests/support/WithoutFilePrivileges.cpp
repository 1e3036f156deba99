#include "support/WithoutFilePrivileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

namespace Quorvane::Testing {
namespace {

// The calling thread's effective set without the file privileges; an error text, or empty.
std::string dropFilePrivilegesOfThisThread() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return std::string("capget: ") + std::strerror(errno);
    }
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    }
    if (::syscall(SYS_capset, &header, data) != 0) {
        return std::string("capset: ") + std::strerror(errno);
    }
    return "";
}

} // namespace

std::string withoutFilePrivileges(const std::function<void()>& work) {
    std::string unavailable;
    std::exception_ptr thrown;
    std::thread worker([&] {
        unavailable = dropFilePrivilegesOfThisThread();
        try {
            if (unavailable.empty()) {
                work();
            }
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    worker.join();
    if (thrown) {
        std::rethrow_exception(thrown); // reaches the test
    }
    return unavailable;
}

} // namespace Quorvane::Testing
