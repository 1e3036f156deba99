#pragma once

// Shared set-up for the tests and benchmarks of RTP-MIDI sessions and peers: the session
// library initialised as the program does it, and local port ranges of a test's own.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <stdexcept>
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

// `pairs` consecutive port pairs (base, base + 1), (base + 2, base + 3) ... that are free now,
// below the system's ephemeral range so that ports the system hands out never collide with
// them. Tests run in parallel processes: each picks its range at random.
inline std::uint16_t freePortRange(unsigned pairs) {
    std::random_device source;
    std::uniform_int_distribution<unsigned> pick(10000, 30000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto base = static_cast<std::uint16_t>(pick(source) & ~1u);
        bool free = true;
        for (unsigned offset = 0; free && offset < 2 * pairs; ++offset) {
            free = BoundUdpPort(static_cast<std::uint16_t>(base + offset)).bound();
        }
        if (free) {
            return base;
        }
    }
    throw std::runtime_error("no free port range");
}

} // namespace Quorvane::Testing
