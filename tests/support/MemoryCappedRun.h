#pragma once

// Runs code whose memory must stay bounded where a runaway cannot harm the test run: in the
// child of a death test, with its address space capped. The peak is the child's own resident
// high-water mark (VmHWM, reset before the code runs), so what other tests of the binary did
// counts for nothing. Not under the sanitizers: their shadow memory does not fit under a cap.
//
//   GTEST_FLAG_SET(death_test_style, "threadsafe");
//   EXPECT_EXIT(exitAfterCappedRun([&] { return readIt().status == MidiFileRead::Status::Read; }, 256 * MiB),
//               ::testing::ExitedWithCode(0), "");

#include <cstdint>
#include <functional>

namespace Quorvane::Testing {

inline constexpr std::uint64_t MiB = 1024 * 1024;

// Caps the address space at 1 GiB above its present size, runs `work` and ends the process:
// code 0 when `work` returned true and the resident peak grew by less than `peakLimit` bytes
// meanwhile; otherwise 1 (2 for an exception out of `work`, a failed allocation under the cap
// among them), with what happened on standard error. The peak is written there either way.
[[noreturn]] void exitAfterCappedRun(const std::function<bool()>& work, std::uint64_t peakLimit);

} // namespace Quorvane::Testing
