// The program as a user starts it, on the test display: the log's banner, the close path (and
// the way out on Ctrl+C or SIGTERM) with its exit code and shut-down order, and the placement it
// opens at next time.

#include "support/DeviceManagerTesting.h"
#include "support/NetworkNamespace.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include "TopLevelWindows.h" // after gtest: Xlib defines macros that clash with its names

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

// Declares the process environment, which StartProgram copies for the child.
extern char** environ;

namespace {

using Quorvane::Testing::FileLines;
using Quorvane::Testing::IndexOfLineWith;
using Quorvane::Testing::patience;
using Quorvane::Testing::TemporaryFolder;
using Quorvane::Testing::TopLevelWatch;
using Geometry = Quorvane::Testing::WindowGeometry;

// Starts the program with its data folder in `dataRoot`.
pid_t StartProgram(const std::filesystem::path& dataRoot, std::vector<std::string> args = {}) {
    // Copies every variable except LOCALAPPDATA, then adds one pointing at dataRoot, so the
    // program's log and window state land in dataRoot / "Velmora X", where the tests read them.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string(*entry).starts_with("LOCALAPPDATA=")) env.emplace_back(*entry);
    }
    env.push_back("LOCALAPPDATA=" + dataRoot.string());
    args.insert(args.begin(), VX_PROGRAM_PATH);
    // argv and envp point into the strings held by args and env, so those vectors must stay alive
    // until execve; both lists end with a null pointer, as execve requires.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The program starts its network side with the production settings: it runs in a network
    // namespace of its own with loopback down, so no interface is up and nothing is sent.
    const pid_t pid = fork();
    // The child exits with 126 if it cannot enter its namespace, and with 127 if execve returns,
    // which it does only on failure; a failed fork returns -1, which the tests' ASSERT_GT(pid, 0)
    // catches.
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
    // A normal exit gives its code, a death by signal gives 128 plus the signal number, and a
    // failed waitpid gives -1. For example, a program killed by SIGTERM (15) gives 143, so
    // expecting 0 shows that the program exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The shut-down lines, each once and in the program's order.
void ExpectShutDownInOrder(const std::vector<std::string>& log) {
    const std::size_t updates = IndexOfLineWith(log, "Shut-down: update checker stopped");
    const std::size_t worker = IndexOfLineWith(log, "Shut-down: device call worker stopped");
    const std::size_t browser = IndexOfLineWith(log, "Shut-down: browser stopped");
    const std::size_t network = IndexOfLineWith(log, "Shut-down: network MIDI stopped");
    // The strict comparisons chain the four lines, so any two swapped lines fail; the last check
    // requires the network line to be found within the log.
    EXPECT_LT(updates, worker);
    EXPECT_LT(worker, browser);
    EXPECT_LT(browser, network);
    EXPECT_LT(network, log.size());
}

TEST(Program, StartsClosesWithZeroAndReopensAtItsPlacement) {
    // StartProgram needs a network namespace, so the test is skipped, with the reason, where none
    // can be made.
    if (const auto reason = Quorvane::Testing::networkNamespaceUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    TemporaryFolder root;
    const auto data = root.path() / "Velmora X";
    TopLevelWatch watch;
    ASSERT_TRUE(watch.Ready());

    const pid_t first = StartProgram(root.path());
    ASSERT_GT(first, 0);
    const auto window = watch.WaitForMappedWindow(first, patience);
    ASSERT_TRUE(window) << "the program's window never mapped";
    // The root is fresh and holds no window_state.txt, so the first run opens at 1400 by 900.
    const Geometry shown = watch.GeometryOf(*window);
    EXPECT_EQ(shown.width, 1400);
    EXPECT_EQ(shown.height, 900);
    watch.RequestClose(*window);
    EXPECT_EQ(WaitForExit(first), 0);

    auto log = FileLines(data / "output.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[0].find("] [APP] [INFO] Velmora X starting"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("] [APP] [INFO] Version: 2.6.0 (20261005)"), std::string::npos) << log[1];
    ExpectShutDownInOrder(log);
    // The state file holds x, y, width and height, one per line, taken from where the window was
    // shown when it closed.
    EXPECT_EQ(FileLines(data / "window_state.txt"),
              (std::vector<std::string>{std::to_string(shown.x), std::to_string(shown.y), "1400", "900"}));

    {
        // The inner scope closes the stream, so the new placement is flushed before the second run
        // reads it.
        std::ofstream state(data / "window_state.txt");
        state << "100\n50\n800\n600\n";
    }
    const pid_t second = StartProgram(root.path());
    ASSERT_GT(second, 0);
    const auto reopened = watch.WaitForMappedWindow(second, patience);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(watch.GeometryOf(*reopened), (Geometry{100, 50, 800, 600}));
    watch.RequestClose(*reopened);
    EXPECT_EQ(WaitForExit(second), 0);

    log = FileLines(data / "output.log");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("Velmora X starting"), std::string::npos);
    EXPECT_EQ(IndexOfLineWith(std::vector<std::string>(log.begin() + 1, log.end()), "Velmora X starting"), log.size() - 1)
        << "the log holds only the latest run";
    EXPECT_EQ(FileLines(data / "window_state.txt"), (std::vector<std::string>{"100", "50", "800", "600"}));
}

// Ctrl+C and SIGTERM take the close button's way out: placement saved, shut-down in order, 0.
TEST(Program, QuitSignalsShutDownInOrderWithZero) {
    if (const auto reason = Quorvane::Testing::networkNamespaceUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    TopLevelWatch watch;
    ASSERT_TRUE(watch.Ready());
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        // Each signal gets its own folder, so its log and state file come only from that run.
        TemporaryFolder root;
        const auto data = root.path() / "Velmora X";
        const pid_t pid = StartProgram(root.path());
        ASSERT_GT(pid, 0);
        const auto window = watch.WaitForMappedWindow(pid, patience);
        ASSERT_TRUE(window) << "the program's window never mapped";
        const Geometry shown = watch.GeometryOf(*window);
        ASSERT_EQ(::kill(pid, signal), 0);
        // Exit code 0 rather than 128 plus the signal shows the program handled the signal and
        // closed normally.
        EXPECT_EQ(WaitForExit(pid), 0);

        const auto log = FileLines(data / "output.log");
        EXPECT_LT(IndexOfLineWith(log, "] [APP] [INFO] Quit signal: closing the windows"), log.size());
        ExpectShutDownInOrder(log);
        EXPECT_EQ(FileLines(data / "window_state.txt"),
                  (std::vector<std::string>{std::to_string(shown.x), std::to_string(shown.y), "1400", "900"}));
    }
}

TEST(Program, AnotherRoleEndsAtOnceWithoutALog) {
    if (const auto reason = Quorvane::Testing::networkNamespaceUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    TemporaryFolder root;
    // The empty --type= value is included, which GetProcessType maps to Other, not to Browser.
    for (const char* role : {"--type=renderer", "--type=gpu-process", "--type="}) {
        const pid_t pid = StartProgram(root.path(), {role});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitForExit(pid), 0) << role;
    }
    // One shared root serves all three runs, so no output.log after them shows that no role run
    // wrote one.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "Velmora X" / "output.log"));
}

} // namespace
