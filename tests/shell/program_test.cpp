// The program as a user starts it, on the test display: the log's banner, the close path (and
// the way out on Ctrl+C or SIGTERM) with its exit code and shut-down order, and the placement it
// opens at next time.

#include "support/DeviceManagerTesting.h"
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Quorvane::Testing::TemporaryFolder;

struct Geometry {
    int x, y, width, height;
    bool operator==(const Geometry&) const = default;
};

// Starts the program with its data folder in `dataRoot`.
pid_t StartProgram(const std::filesystem::path& dataRoot, std::vector<std::string> args = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string(*entry).starts_with("LOCALAPPDATA=")) env.emplace_back(*entry);
    }
    env.push_back("LOCALAPPDATA=" + dataRoot.string());
    args.insert(args.begin(), VX_PROGRAM_PATH);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The program starts its network side with the production settings: it runs in a network
    // namespace of its own with loopback down, so no interface is up and nothing is sent.
    const pid_t pid = fork();
    if (pid == 0) {
        if (Quorvane::Testing::enterOwnNetworkNamespaceInChild(Quorvane::Testing::Loopback::Down) != 0) _exit(126);
        execve(VX_PROGRAM_PATH, argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Watches the display's top-level windows for the one a process maps.
class TopLevelWatch {
public:
    TopLevelWatch() : display(XOpenDisplay(nullptr)) {
        if (display != nullptr) XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    }
    ~TopLevelWatch() {
        if (display != nullptr) XCloseDisplay(display);
    }
    bool Ready() const { return display != nullptr; }

    // The window that `pid` maps, once its map event arrives.
    std::optional<Window> WaitForMappedWindow(pid_t pid, std::chrono::seconds deadline = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (true) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MapNotify && PidOf(event.xmap.window) == pid) return event.xmap.window;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    Geometry GeometryOf(Window window) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // What a window manager's close button sends.
    void RequestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

private:
    pid_t PidOf(Window window) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr && count == 1 && format == 32) {
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != nullptr) XFree(data);
        return pid;
    }

    Display* display;
};

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) return i;
    }
    return lines.size();
}

// The shut-down lines, each once and in the program's order.
void ExpectShutDownInOrder(const std::vector<std::string>& log) {
    const std::size_t updates = IndexOf(log, "Shut-down: update checker stopped");
    const std::size_t worker = IndexOf(log, "Shut-down: device call worker stopped");
    const std::size_t browser = IndexOf(log, "Shut-down: browser stopped");
    const std::size_t network = IndexOf(log, "Shut-down: network MIDI stopped");
    EXPECT_LT(updates, worker);
    EXPECT_LT(worker, browser);
    EXPECT_LT(browser, network);
    EXPECT_LT(network, log.size());
}

TEST(Program, StartsClosesWithZeroAndReopensAtItsPlacement) {
    if (const auto reason = Quorvane::Testing::networkNamespaceUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    TemporaryFolder root;
    const auto data = root.path() / "Velmora X";
    TopLevelWatch watch;
    ASSERT_TRUE(watch.Ready());

    const pid_t first = StartProgram(root.path());
    ASSERT_GT(first, 0);
    const auto window = watch.WaitForMappedWindow(first);
    ASSERT_TRUE(window) << "the program's window never mapped";
    const Geometry shown = watch.GeometryOf(*window);
    EXPECT_EQ(shown.width, 1400);
    EXPECT_EQ(shown.height, 900);
    watch.RequestClose(*window);
    EXPECT_EQ(WaitForExit(first), 0);

    auto log = Lines(data / "output.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[0].find("] [APP] [INFO] Velmora X starting"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("] [APP] [INFO] Version: 2.6.0 (20261005)"), std::string::npos) << log[1];
    ExpectShutDownInOrder(log);
    EXPECT_EQ(Lines(data / "window_state.txt"),
              (std::vector<std::string>{std::to_string(shown.x), std::to_string(shown.y), "1400", "900"}));

    {
        std::ofstream state(data / "window_state.txt");
        state << "100\n50\n800\n600\n";
    }
    const pid_t second = StartProgram(root.path());
    ASSERT_GT(second, 0);
    const auto reopened = watch.WaitForMappedWindow(second);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(watch.GeometryOf(*reopened), (Geometry{100, 50, 800, 600}));
    watch.RequestClose(*reopened);
    EXPECT_EQ(WaitForExit(second), 0);

    log = Lines(data / "output.log");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("Velmora X starting"), std::string::npos);
    EXPECT_EQ(IndexOf(std::vector<std::string>(log.begin() + 1, log.end()), "Velmora X starting"), log.size() - 1)
        << "the log holds only the latest run";
    EXPECT_EQ(Lines(data / "window_state.txt"), (std::vector<std::string>{"100", "50", "800", "600"}));
}

// Ctrl+C and SIGTERM take the close button's way out: placement saved, shut-down in order, 0.
TEST(Program, QuitSignalsShutDownInOrderWithZero) {
    if (const auto reason = Quorvane::Testing::networkNamespaceUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    TopLevelWatch watch;
    ASSERT_TRUE(watch.Ready());
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryFolder root;
        const auto data = root.path() / "Velmora X";
        const pid_t pid = StartProgram(root.path());
        ASSERT_GT(pid, 0);
        const auto window = watch.WaitForMappedWindow(pid);
        ASSERT_TRUE(window) << "the program's window never mapped";
        const Geometry shown = watch.GeometryOf(*window);
        ASSERT_EQ(::kill(pid, signal), 0);
        EXPECT_EQ(WaitForExit(pid), 0);

        const auto log = Lines(data / "output.log");
        EXPECT_LT(IndexOf(log, "] [APP] [INFO] Quit signal: closing the windows"), log.size());
        ExpectShutDownInOrder(log);
        EXPECT_EQ(Lines(data / "window_state.txt"),
                  (std::vector<std::string>{std::to_string(shown.x), std::to_string(shown.y), "1400", "900"}));
    }
}

TEST(Program, AnotherRoleEndsAtOnceWithoutALog) {
    if (const auto reason = Quorvane::Testing::networkNamespaceUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    TemporaryFolder root;
    for (const char* role : {"--type=renderer", "--type=gpu-process", "--type="}) {
        const pid_t pid = StartProgram(root.path(), {role});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitForExit(pid), 0) << role;
    }
    EXPECT_FALSE(std::filesystem::exists(root.path() / "Velmora X" / "output.log"));
}

} // namespace
