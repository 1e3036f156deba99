#pragma once

// What a process started from the test process would take along: the descriptors opened since a
// moment, which of them are not closed on exec, and which of them a process started now holds.
// And a named pipe that holds the code under test at its first read or write, so that a file it
// opens for a moment can be looked at while it is open.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Quorvane::Testing {

// Descriptor number to what it refers to as /proc/self/fd shows it ("socket:[4711]", a path).
using DescriptorTable = std::map<int, std::string>;
DescriptorTable openDescriptors();

class DescriptorsSince {
public:
    DescriptorsSince() : before(openDescriptors()) {}

    // Open now and not open at construction (a number that refers to something else since
    // counts as new), each as "<number> -> <target>". Anonymous pipes are left out: the
    // sanitizers' runtime opens them for a moment on any thread.
    std::vector<std::string> opened() const;
    // Of those, the ones without close-on-exec.
    std::vector<std::string> inheritable() const;
    // Of those, the ones that a process started now (posix_spawn of a program that waits on its
    // standard input) holds once its program runs; the process is ended before this returns.
    std::vector<std::string> heldByAStartedProcess() const;

private:
    DescriptorTable openedSince() const;

    const DescriptorTable before;
};

// What the code under test does at the pipe.
enum class PipeSide { Read, Write };

// Makes `path` a named pipe and runs `work` on a thread of its own. Once `work` waits on the
// pipe in a read or a write on that thread (the pipe stays empty for a reader and full for a
// writer), calls `whileHeld` with the descriptor `work` opened. Then a reader gets `content` and
// the end of the file; a writer's bytes are taken until `work` returns. Joins `work` and returns
// what it wrote. A test failure when `work` returns without having waited there.
std::string holdAtANamedPipe(const std::filesystem::path& path, PipeSide side, const std::function<void()>& work,
                             const std::function<void(int descriptor)>& whileHeld, const std::string& content = "");

// holdAtANamedPipe with what every file of the program must pass while `work` holds it open:
// its descriptor is closed on exec, and a process started then holds nothing opened since `work`
// began. Returns what `work` wrote.
std::string expectClosedInStartedProcesses(const std::filesystem::path& path, PipeSide side,
                                           const std::function<void()>& work, const std::string& content = "");

// The UDP sockets of another process (its network namespace's table read through it), and
// which of them the processes it started, and theirs, hold ("<pid> (<name>) holds socket:[n]").
struct UdpSocketsOfAProcess {
    std::vector<std::string> own;
    std::vector<std::string> heldByDescendants;
};
UdpSocketsOfAProcess udpSocketsOf(int pid);

// Whether the descriptor is closed on exec.
bool closedOnExec(int descriptor);

} // namespace Quorvane::Testing
