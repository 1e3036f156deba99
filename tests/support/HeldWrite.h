#pragma once

// Holds the code under test at its first write to a file, so that the file's descriptor can be
// looked at while it is open. A regular file never makes a writer wait, so the thread that runs
// the code gets a seccomp filter that hands each of its write(2) calls to the test before the
// system performs it (the filter ends with that thread). The file is named, or, for a temporary
// file under a name the code picks, any file in a folder.
//
//   holdAtAWrite(aFileIn(folder), [&] { replaceBackupFile(messages, path); },
//                [&](int descriptor) { EXPECT_TRUE(closedOnExec(descriptor)); });

#include <filesystem>
#include <functional>
#include <string>

namespace Quorvane::Testing {

struct WriteHold {
    bool held = false;       // `whileHeld` ran
    std::string unavailable; // why no write could be held on this system; empty when it could
};

// Which write is held, by the path of the descriptor written to as the system tells it (no
// symbolic link on the way).
using WrittenFile = std::function<bool(const std::filesystem::path& written)>;
// The file `path` names.
WrittenFile theFile(const std::filesystem::path& path);
// Any file directly in `folder`.
WrittenFile aFileIn(const std::filesystem::path& folder);

// Runs `work` on a thread of its own. At its first write to a file that `held` accepts, before
// any byte goes, calls `whileHeld` with the descriptor; every write goes on unchanged. Joins
// `work`. Where the system cannot hold a write, `work` runs without a hold and `unavailable`
// says why.
WriteHold holdAtAWrite(const WrittenFile& held, const std::function<void()>& work,
                       const std::function<void(int descriptor)>& whileHeld);

} // namespace Quorvane::Testing
