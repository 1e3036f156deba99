#pragma once

// Holds the code under test at its first write to a named file, so that the file's descriptor
// can be looked at while it is open. A regular file never makes a writer wait, so the thread that
// runs the code gets a seccomp filter that hands each of its write(2) calls to the test before
// the system performs it (the filter ends with that thread).
//
//   holdAtAWrite(path, [&] { replaceBackupFile(messages, path); },
//                [&](int descriptor) { EXPECT_TRUE(closedOnExec(descriptor)); });

#include <filesystem>
#include <functional>
#include <string>

namespace Quorvane::Testing {

struct WriteHold {
    bool held = false;       // `whileHeld` ran
    std::string unavailable; // why no write could be held on this system; empty when it could
};

// Runs `work` on a thread of its own. At its first write to the file `path` names (compared by
// the descriptor's path), before any byte goes, calls `whileHeld` with the descriptor; every
// write goes on unchanged. Joins `work`. Where the system cannot hold a write, `work` runs
// without a hold and `unavailable` says why.
WriteHold holdAtAWrite(const std::filesystem::path& path, const std::function<void()>& work,
                       const std::function<void(int descriptor)>& whileHeld);

} // namespace Quorvane::Testing
