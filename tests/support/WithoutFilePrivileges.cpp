#include "support/WithoutFilePrivileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/types.h>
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
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN}) {
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    }
    if (::syscall(SYS_capset, &header, data) != 0) {
        return std::string("capset: ") + std::strerror(errno);
    }
    return "";
}

// The calling thread's ids; an error text, or empty. Groups first: once the user ids are no
// longer root's, the thread may change no ids.
std::string becomeUserOnThisThread(unsigned user, unsigned group, const std::vector<unsigned>& otherGroups) {
    const std::vector<gid_t> groups(otherGroups.begin(), otherGroups.end());
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) {
        return std::string("setgroups: ") + std::strerror(errno);
    }
    if (::syscall(SYS_setresgid, group, group, group) != 0) {
        return std::string("setresgid: ") + std::strerror(errno);
    }
    if (::syscall(SYS_setresuid, user, user, user) != 0) {
        return std::string("setresuid: ") + std::strerror(errno);
    }
    return "";
}

// Runs `work` on a thread of its own once `prepare` has returned empty; the text `prepare`
// returned otherwise. An exception from `work` reaches the caller.
std::string onAThreadOfItsOwn(const std::function<std::string()>& prepare, const std::function<void()>& work) {
    std::string unavailable;
    std::exception_ptr thrown;
    std::thread worker([&] {
        try {
            unavailable = prepare();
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

} // namespace

std::string withoutFilePrivileges(const std::function<void()>& work) {
    return onAThreadOfItsOwn(dropFilePrivilegesOfThisThread, work);
}

std::string asUser(unsigned user, unsigned group, const std::vector<unsigned>& otherGroups,
                   const std::function<void()>& work) {
    return onAThreadOfItsOwn([&] { return becomeUserOnThisThread(user, group, otherGroups); }, work);
}

} // namespace Quorvane::Testing
