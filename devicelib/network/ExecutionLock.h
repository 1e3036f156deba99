#pragma once

// The lock around every call into the RTP-MIDI session library. Each RTP-MIDI device manager
// makes one and hands it, by shared pointer, to every session and peer it creates; the
// library's callbacks run under it, and the lock is recursive because they may call the
// library again. The library guards its own process-wide state, so managers with different
// locks can run side by side.
//
// Lock order: an ExecutionLock before the device manager's devices mutex (configuration-session
// hooks run inside it) and before the UDP send-failure table's mutex.

#include <mutex>

namespace Quorvane {

template <typename Mutex>
class BasicExecutionLock {
public:
    void lock() { mutex.lock(); }
    bool try_lock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    Mutex mutex;
};

using ExecutionLock = BasicExecutionLock<std::recursive_mutex>;

} // namespace Quorvane
