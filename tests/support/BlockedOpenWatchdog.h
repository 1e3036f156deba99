#pragma once

// Runs code that must not block on a named pipe, and frees it if it does: a test that would hang
// in an open or a read of a pipe fails instead.
//
//   EXPECT_TRUE(returnsWithoutBlocking([&] { read = readBackupFile(pipe, limit); }, {pipe}));

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "support/Patience.h"

namespace Quorvane::Testing {

// Makes a named pipe at `path` (nobody holds either end). False, with a test failure, when it
// cannot be made.
bool makeNamedPipe(const std::filesystem::path& path);

// Runs `work` on a thread of its own and waits at most `wait` for it to return. When it has not
// returned by then it is taken to wait on one of `pipes`: each is opened for reading and writing
// and closed at once, which lets a blocked open go on and gives a blocked read the end of the
// file, and `work` is joined. Returns whether `work` returned within `wait`.
bool returnsWithoutBlocking(const std::function<void()>& work, const std::vector<std::filesystem::path>& pipes,
                            std::chrono::milliseconds wait = patience);

} // namespace Quorvane::Testing
