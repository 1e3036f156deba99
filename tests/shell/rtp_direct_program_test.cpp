// The real program with its production network settings finds a unit on the network: both run
// in a network namespace of the test's own with only loopback up, the unit as a program of its
// own on 127.0.0.1 with the real ports (configuration port 5002, multicast DNS on
// 224.0.0.251:5353). The program creates the unit's device over its configuration session and
// still closes with 0 after its shut-down order. Skips where no namespace can be made.

#include "support/InheritedDescriptors.h"
#include "support/NetworkNamespace.h"
#include "support/Patience.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include "TopLevelWindows.h" // after gtest: Xlib defines macros that clash with its names

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace Quorvane::Testing;
using Clock = std::chrono::steady_clock;

// Everything a child writes to its standard output, read on a thread of its own until the
// child closes it.
class ChildOutput {
public:
    explicit ChildOutput(int fd) : fd(fd), reader([this] { read(); }) {}
    ~ChildOutput() {
        reader.join();
        ::close(fd);
    }
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;

    // True once `part` has appeared; false at the deadline or when the output ended without it.
    bool waitFor(const std::string& part) {
        std::unique_lock hold(mutex);
        return arrived.wait_for(hold, patience, [&] { return text.find(part) != std::string::npos || ended; }) &&
               text.find(part) != std::string::npos;
    }
    std::string all() {
        std::lock_guard hold(mutex);
        return text;
    }

private:
    void read() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard hold(mutex);
            text.append(buffer, static_cast<std::size_t>(got));
            arrived.notify_all();
        }
        std::lock_guard hold(mutex);
        ended = true;
        arrived.notify_all();
    }

    const int fd;
    std::mutex mutex;
    std::condition_variable arrived;
    std::string text; // under mutex
    bool ended = false; // under mutex
    std::thread reader;
};

struct Child {
    pid_t pid = -1;
    int input = -1;  // the child's standard input, or -1
    int output = -1; // the child's standard output
};

// Ends a child the test could not end in order, so that no test leaves one behind.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid(pid) {}
    ~ChildGuard() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    // Its exit code (128 + signal when a signal ended it), once it has ended.
    int WaitForExit() {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, 0);
        pid = -1;
        if (ended <= 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid;
};

// Waits for a text to appear in a file that another process writes, woken by inotify.
class FileWatch {
public:
    explicit FileWatch(const std::filesystem::path& file) : file(file), fd(::inotify_init1(IN_CLOEXEC)) {
        if (fd >= 0) ::inotify_add_watch(fd, file.parent_path().c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
    }
    ~FileWatch() {
        if (fd >= 0) ::close(fd);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool WaitFor(const std::string& part) {
        const auto end = Clock::now() + patience;
        while (true) {
            std::ifstream in(file);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find(part) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0 || fd < 0) return false;
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
                char events[4096];
                (void)::read(fd, events, sizeof events);
            }
        }
    }

private:
    std::filesystem::path file;
    int fd;
};

// Forks `path` with `argv` and `envp`; the child first enters a new network namespace with
// loopback up (`namespaceFd` < 0) or joins the one `namespaceFd` names. Between fork and exec
// only async-signal-safe calls.
Child Start(const char* path, std::vector<std::string> args, std::vector<std::string> env, int namespaceFd,
            bool withPipes) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (withPipes && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)) return {};
    std::vector<char*> argv, envp;
    args.insert(args.begin(), path);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int joined = namespaceFd < 0 ? enterOwnNetworkNamespaceInChild(Loopback::Up)
                                           : (::setns(namespaceFd, CLONE_NEWNET) == 0 ? 0 : errno);
        if (joined != 0) _exit(126);
        if (withPipes) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
        }
        ::execve(path, argv.data(), envp.data());
        _exit(127);
    }
    if (withPipes) {
        ::close(in[0]);
        ::close(out[1]);
    }
    return {pid, withPipes ? in[1] : -1, withPipes ? out[0] : -1};
}

std::vector<std::string> Environment(const std::filesystem::path& dataRoot) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string(*entry).starts_with("LOCALAPPDATA=")) env.emplace_back(*entry);
    }
    env.push_back("LOCALAPPDATA=" + dataRoot.string());
    return env;
}

TEST(RtpDirectProgram, FindsANetworkUnitWithProductionSettingsAndClosesWithZero) {
    if (const auto reason = networkNamespaceUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    TemporaryFolder root;
    const auto data = root.path() / "Velmora X";
    std::filesystem::create_directories(data);
    FileWatch programLog(data / "output.log");
    TopLevelWatch watch;
    ASSERT_TRUE(watch.Ready());

    // The unit first, in a namespace of its own; its first line names its device key.
    const Child unit = Start(VX_NETWORK_UNIT_PATH, {}, Environment(root.path()), -1, true);
    ASSERT_GT(unit.pid, 0);
    ChildOutput unitOutput(unit.output);
    ChildGuard unitGuard(unit.pid); // ends the unit before its output's reader is joined
    ASSERT_TRUE(unitOutput.waitFor("ready ")) << unitOutput.all();
    const std::string text = unitOutput.all();
    const auto start = text.find("ready ") + 6;
    const std::string key = text.substr(start, text.find('\n', start) - start);
    const std::string created = "RTP-direct: created device " + key;

    // The program joins the unit's namespace, with its production settings.
    const std::string space = "/proc/" + std::to_string(unit.pid) + "/ns/net";
    const int namespaceFd = ::open(space.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(namespaceFd, 0);
    const Child program = Start(VX_PROGRAM_PATH, {}, Environment(root.path()), namespaceFd, false);
    ::close(namespaceFd);
    ASSERT_GT(program.pid, 0);
    ChildGuard programGuard(program.pid);
    const auto window = watch.WaitForMappedWindow(program.pid, patience);
    ASSERT_TRUE(window) << "the program's window never mapped";
    EXPECT_TRUE(programLog.WaitFor(created));
    // The page's processes (web, network, the sandbox's helpers) were started by the program
    // while its network side ran: none holds its multicast DNS socket or a session's ports.
    const UdpSocketsOfAProcess sockets = udpSocketsOf(program.pid);
    EXPECT_GE(sockets.own.size(), 3u) << "the mDNS socket and the configuration session's pair";
    EXPECT_EQ(sockets.heldByDescendants, std::vector<std::string>{});
    watch.RequestClose(*window);
    EXPECT_EQ(programGuard.WaitForExit(), 0);

    ::close(unit.input);
    EXPECT_EQ(unitGuard.WaitForExit(), 0);

    const auto log = FileLines(data / "output.log");
    EXPECT_LT(IndexOfLineWith(log, created), log.size());
    const std::size_t browser = IndexOfLineWith(log, "Shut-down: browser stopped");
    const std::size_t network = IndexOfLineWith(log, "Shut-down: network MIDI stopped");
    EXPECT_LT(IndexOfLineWith(log, "Shut-down: device call worker stopped"), browser);
    EXPECT_LT(browser, network);
    EXPECT_LT(network, log.size());
}

} // namespace
