#pragma once

// Shared set-up for the tests and benchmarks of RTP-MIDI sessions and peers: the session
// library initialised as the program does it, and local port ranges of a test's own.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "network/RtpMidiLibraryLog.h"
#include "network/TickClock.h"
#include "network/rtpmidi/RtpMidi.h"

namespace Quorvane::Testing {

// rtpMidiInitialize with the program's clock and log callback for the test's lifetime.
class ProgramRtpMidiLibrary {
public:
    ProgramRtpMidiLibrary() {
        if (rtpMidiInitialize(&tickNow, &logRtpMidiLibraryLine, rtpMidiLogInfo, nullptr) != rtpMidiReady) {
            throw std::runtime_error("rtpMidiInitialize refused");
        }
    }
    ~ProgramRtpMidiLibrary() { rtpMidiFinalize(); }
    ProgramRtpMidiLibrary(const ProgramRtpMidiLibrary&) = delete;
    ProgramRtpMidiLibrary& operator=(const ProgramRtpMidiLibrary&) = delete;
};

// A UDP socket bound to 0.0.0.0:port for as long as it lives (-1 when the port is taken).
class BoundUdpPort {
public:
    explicit BoundUdpPort(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~BoundUdpPort() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    BoundUdpPort(const BoundUdpPort&) = delete;
    BoundUdpPort& operator=(const BoundUdpPort&) = delete;

    bool bound() const { return fd >= 0; }

private:
    int fd = -1;
};

// A block of local ports claimed through a lock file that every test process on the machine
// shares. The lock is the open file's: a second claim of the block, from this process or
// another, is refused while the claim is kept.
class PortBlockClaim {
public:
    explicit PortBlockClaim(std::uint16_t base) {
        std::error_code ignored;
        const auto folder = std::filesystem::temp_directory_path(ignored) / "vx-test-port-blocks";
        std::filesystem::create_directories(folder, ignored);
        fd = ::open((folder / std::to_string(base)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // Without the file the claim falls back to the free check alone.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
            refused = true;
        }
    }
    ~PortBlockClaim() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    PortBlockClaim(const PortBlockClaim&) = delete;
    PortBlockClaim& operator=(const PortBlockClaim&) = delete;

    bool held() const { return !refused; }

    // The ports stay in use after the range is handed out, so the claim is kept after this
    // object: for the rest of the process, but for no more than the 32 latest claims of it (a
    // benchmark makes hundreds of managers, one after another).
    void keep() {
        static std::mutex guard;
        static std::deque<int> kept;
        if (fd < 0) {
            return;
        }
        std::lock_guard hold(guard);
        kept.push_back(std::exchange(fd, -1));
        if (kept.size() > 32) {
            ::close(kept.front());
            kept.pop_front();
        }
    }

private:
    int fd = -1;
    bool refused = false;
};

// `pairs` consecutive port pairs (base, base + 1), (base + 2, base + 3) ... that are free now,
// below the system's ephemeral range so that ports the system hands out never collide with
// them. Tests run in parallel processes and some hold several ranges: each range is a block of
// 64 ports of its own, claimed, so that no two ranges tests hand out overlap, which a free
// check alone cannot tell between the check and the bind.
inline std::uint16_t freePortRange(unsigned pairs) {
    constexpr unsigned blockPorts = 64;
    constexpr unsigned firstBlockPort = 10000;
    constexpr unsigned blocks = 312; // up to port 29,967
    if (pairs == 0 || 2 * pairs > blockPorts) {
        throw std::invalid_argument("a port range holds 1 to 32 pairs");
    }
    std::random_device source;
    std::uniform_int_distribution<unsigned> pick(0, blocks - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto base = static_cast<std::uint16_t>(firstBlockPort + pick(source) * blockPorts);
        PortBlockClaim claim(base);
        if (!claim.held()) {
            continue;
        }
        bool free = true;
        for (unsigned offset = 0; free && offset < 2 * pairs; ++offset) {
            free = BoundUdpPort(static_cast<std::uint16_t>(base + offset)).bound();
        }
        if (free) {
            claim.keep();
            return base;
        }
    }
    throw std::runtime_error("no free port range");
}

} // namespace Quorvane::Testing
