#include "support/BlockedOpenWatchdog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>

namespace Quorvane::Testing {

bool makeNamedPipe(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
        return false;
    }
    return true;
}

bool returnsWithoutBlocking(const std::function<void()>& work, const std::vector<std::filesystem::path>& pipes,
                            std::chrono::milliseconds wait) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    const bool returned = done.wait_for(wait) == std::future_status::ready;
    while (!returned && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // A writer freed here may write into a pipe nobody reads any more: no signal for that.
        std::signal(SIGPIPE, SIG_IGN);
        for (const auto& pipe : pipes) {
            // Both ends at once: never blocks, and wakes an open waiting for either side.
            const int end = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (end >= 0) {
                ::close(end);
            }
        }
    }
    worker.join();
    done.get(); // an exception of `work` reaches the test
    return returned;
}

} // namespace Quorvane::Testing
