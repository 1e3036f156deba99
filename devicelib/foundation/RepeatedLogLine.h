#pragma once

// A kind of log line that input from the network can cause at any rate (a datagram from beyond
// our link, an invitation from a stranger): the first occurrence in a window is written, the
// rest are only counted, and the count is written as one line once the window is over:
//
//   mDNS datagram dropped: not from the mDNS port on our link: 499 more like this suppressed
//
// The count is written at the next occurrence after the window, at flush() once the window is
// over (flushAll(): the RTP tick calls it), or at summariseNow() and the destructor whatever the
// window. Any thread; the line writer runs outside this object's lock.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace Quorvane {

class RepeatedLogLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Writes the summary line at the kind's level.
    using Writer = std::function<void(const std::string& line)>;

    // `kind` starts the summary line; an empty clock reads the steady clock.
    RepeatedLogLine(std::string kind, Writer write, std::chrono::steady_clock::duration window = std::chrono::seconds(10),
                    Clock clock = {});
    ~RepeatedLogLine();

    RepeatedLogLine(const RepeatedLogLine&) = delete;
    RepeatedLogLine& operator=(const RepeatedLogLine&) = delete;

    // One occurrence: runs `writeLine` (which writes the occurrence's own line) when it opens a
    // window, else counts it.
    template <typename WriteLine>
    void occurred(WriteLine&& writeLine) {
        if (admit()) {
            writeLine();
        }
    }

    // Writes the count when the window is over and something was counted.
    void flush();
    // Writes the count of what was suppressed, whatever the window; the next occurrence opens a
    // new window.
    void summariseNow();

    // flush() and summariseNow() of every live instance.
    static void flushAll();
    static void summariseAll();

private:
    // Whether this occurrence's line is written; writes a due count first.
    bool admit();
    // The count to write, taken under the lock; 0 when none is due.
    std::size_t takeCount(bool whateverTheWindow);
    void writeCount(std::size_t count);

    const std::string kind;
    const Writer write;
    const std::chrono::steady_clock::duration window;
    const Clock clock;

    std::mutex mutex;
    bool windowOpen = false;
    std::chrono::steady_clock::time_point windowStart;
    std::size_t suppressed = 0;
};

} // namespace Quorvane
