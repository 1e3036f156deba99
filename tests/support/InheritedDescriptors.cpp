#include "support/InheritedDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/Patience.h"

extern char** environ;

namespace Quorvane::Testing {
namespace {

std::string linkTarget(const std::string& link) {
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

DescriptorTable descriptorsOf(const std::string& folder) {
    DescriptorTable table;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return table;
    }
    // The listing's own descriptor is left out of our own table.
    const int listingDescriptor = folder == "/proc/self/fd" ? ::dirfd(listing) : -1;
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number == listingDescriptor) {
            continue;
        }
        // A descriptor closed meanwhile has no target and is left out.
        const std::string target = linkTarget(folder + "/" + entry->d_name);
        if (!target.empty()) {
            table.emplace(static_cast<int>(number), target);
        }
    }
    ::closedir(listing);
    return table;
}

std::string described(int descriptor, const std::string& target) {
    return std::to_string(descriptor) + " -> " + target;
}

bool sameFile(int descriptor, const struct stat& file) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}

} // namespace

DescriptorTable openDescriptors() { return descriptorsOf("/proc/self/fd"); }

bool closedOnExec(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

DescriptorTable DescriptorsSince::openedSince() const {
    DescriptorTable fresh;
    for (const auto& [number, target] : openDescriptors()) {
        // The sanitizers' runtime opens an anonymous pipe for a moment whenever it probes memory
        // (UBSan's type checks), on any thread; nothing of the program opens one.
        if (target.starts_with("pipe:[")) {
            continue;
        }
        const auto earlier = before.find(number);
        if (earlier == before.end() || earlier->second != target) {
            fresh.emplace(number, target);
        }
    }
    return fresh;
}

std::vector<std::string> DescriptorsSince::opened() const {
    std::vector<std::string> listed;
    for (const auto& [number, target] : openedSince()) {
        listed.push_back(described(number, target));
    }
    return listed;
}

std::vector<std::string> DescriptorsSince::inheritable() const {
    std::vector<std::string> listed;
    for (const auto& [number, target] : openedSince()) {
        // One closed between the listing and this look is not open any more.
        if (::fcntl(number, F_GETFD) >= 0 && !closedOnExec(number)) {
            listed.push_back(described(number, target));
        }
    }
    return listed;
}

std::vector<std::string> DescriptorsSince::heldByAStartedProcess() const {
    const DescriptorTable fresh = openedSince();
    // `cat` waits on its standard input, a pipe of ours, until we close our end. posix_spawn
    // returns once the child runs its program, so what it holds then is what it took along.
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "cat";
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    std::vector<std::string> held;
    if (spawned != 0) {
        ADD_FAILURE() << "could not start cat: " << std::strerror(spawned);
    } else {
        for (const auto& [number, target] : descriptorsOf("/proc/" + std::to_string(child) + "/fd")) {
            const auto ours = fresh.find(number);
            if (ours != fresh.end() && ours->second == target) {
                held.push_back(described(number, target));
            }
        }
    }
    ::close(input[1]);
    if (spawned == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return held;
}

std::string holdAtANamedPipe(const std::filesystem::path& path, PipeSide side, const std::function<void()>& work,
                             const std::function<void(int descriptor)>& whileHeld, const std::string& content) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        ADD_FAILURE() << "no named pipe at " << path << ": " << std::strerror(errno);
        return {};
    }
    // Read and write at once: opening the pipe never waits for a partner, and the pipe has a
    // writer until we close it, so a reader waits for `content`.
    const int ours = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat pipe {};
    if (ours < 0 || ::fstat(ours, &pipe) != 0) {
        ADD_FAILURE() << "cannot open the named pipe: " << std::strerror(errno);
        return {};
    }
    std::size_t filler = 0;
    if (side == PipeSide::Write) {
        const std::string block(4096, '.');
        for (ssize_t written = 0; (written = ::write(ours, block.data(), block.size())) > 0;) {
            filler += static_cast<std::size_t>(written);
        }
    }

    std::atomic<bool> done{false};
    std::atomic<pid_t> workThread{0};
    std::thread worker([&] {
        workThread = static_cast<pid_t>(::syscall(SYS_gettid));
        work();
        done = true;
    });
    // Nothing tells that a descriptor was opened or that a call waits on it: the descriptor
    // table and the work's thread are looked at every 2 ms, until the thread sits in a read or
    // write of the pipe (its first line in /proc: "<call number> <first argument> ...").
    const auto waitsAt = [&](int descriptor) {
        std::ifstream state("/proc/self/task/" + std::to_string(workThread.load()) + "/syscall");
        long call = -1;
        std::string argument;
        if (!(state >> call >> argument)) {
            return false;
        }
        const bool reading = call == SYS_read || call == SYS_readv;
        const bool writing = call == SYS_write || call == SYS_writev;
        return (side == PipeSide::Read ? reading : writing) && std::stol(argument, nullptr, 16) == descriptor;
    };
    int theirs = -1;
    bool waiting = false;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!waiting && !done && std::chrono::steady_clock::now() < deadline) {
        for (const auto& [number, target] : openDescriptors()) {
            if (number != ours && sameFile(number, pipe)) {
                theirs = number;
            }
        }
        waiting = theirs >= 0 && waitsAt(theirs);
        if (!waiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (waiting) {
        whileHeld(theirs);
    } else {
        ADD_FAILURE() << "the code under test never waited at " << path;
    }

    std::string written;
    if (side == PipeSide::Read) {
        if (::write(ours, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
            ADD_FAILURE() << "the content does not fit the pipe";
        }
        ::close(ours);
        worker.join();
        return written;
    }
    char buffer[4096];
    for (bool last = false; !last;) {
        last = done;
        for (ssize_t read = 0; (read = ::read(ours, buffer, sizeof buffer)) > 0;) {
            written.append(buffer, static_cast<std::size_t>(read));
        }
        if (!last) {
            pollfd readable{ours, POLLIN, 0};
            ::poll(&readable, 1, 20);
        }
    }
    worker.join();
    ::close(ours);
    return written.substr(std::min(filler, written.size()));
}

UdpSocketsOfAProcess udpSocketsOf(int pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    std::set<std::string> udp;
    std::ifstream table(folder + "/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 10 && fields >> field; ++i) {
        }
        udp.insert("socket:[" + field + "]");
    }
    UdpSocketsOfAProcess sockets;
    std::set<std::string> own;
    for (const auto& [number, target] : descriptorsOf(folder + "/fd")) {
        if (udp.contains(target) && own.insert(target).second) {
            sockets.own.push_back(target);
        }
    }

    // Every process's parent, from "<pid> (<name>) <state> <parent> ..." in its stat file.
    std::map<int, std::vector<std::pair<int, std::string>>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream statFile(entry.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent) {
            children[parent].emplace_back(std::stoi(name), stat.substr(open + 1, close - open - 1));
        }
    }
    std::vector<std::pair<int, std::string>> waiting = children[pid];
    while (!waiting.empty()) {
        const auto [descendant, name] = waiting.back();
        waiting.pop_back();
        for (const auto& child : children[descendant]) {
            waiting.push_back(child);
        }
        for (const auto& [number, target] : descriptorsOf("/proc/" + std::to_string(descendant) + "/fd")) {
            if (own.contains(target)) {
                sockets.heldByDescendants.push_back(std::to_string(descendant) + " (" + name + ") holds " + target);
            }
        }
    }
    return sockets;
}

std::string expectClosedInStartedProcesses(const std::filesystem::path& path, PipeSide side,
                                           const std::function<void()>& work, const std::string& content) {
    const DescriptorsSince descriptors;
    return holdAtANamedPipe(
        path, side, work,
        [&](int descriptor) {
            EXPECT_TRUE(closedOnExec(descriptor)) << path;
            EXPECT_EQ(descriptors.heldByAStartedProcess(), std::vector<std::string>{}) << path;
        },
        content);
}

} // namespace Quorvane::Testing
