#include "support/MemoryCappedRun.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace Quorvane::Testing {
namespace {

// A field of /proc/self/status in bytes ("VmHWM:     1234 kB"); 0 when it is missing.
std::uint64_t statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stoull(line.substr(name.size() + 1)) * 1024;
        }
    }
    return 0;
}

} // namespace

void exitAfterCappedRun(const std::function<bool()>& work, std::uint64_t peakLimit) {
    const rlimit cap{statusField("VmSize") + 1024 * MiB, statusField("VmSize") + 1024 * MiB};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) {
        std::fprintf(stderr, "setrlimit failed\n");
        std::_Exit(1);
    }
    // "5" resets the high-water mark to the present resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = statusField("VmRSS");
    int code = 0;
    try {
        code = work() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exception: %s\n", error.what());
        code = 2;
    }
    const std::uint64_t peak = statusField("VmHWM");
    const std::uint64_t grown = peak > before ? peak - before : 0;
    std::fprintf(stderr, "resident peak grew by %llu MiB\n", static_cast<unsigned long long>(grown / MiB));
    if (code == 0 && grown >= peakLimit) {
        code = 1;
    }
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace Quorvane::Testing
