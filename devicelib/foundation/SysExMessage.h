#pragma once

// The SysEx frame shared by both protocol generations, and the message base class that holds
// a received or outgoing message.
//
// Frame: F0, manufacturer id (3), class byte (0x7E first generation, 0x7D second), product id
// (2 groups of 7 bits), serial number (5), transaction fields, length (2), payload, checksum, F7.

#include <array>
#include <atomic>
#include <cstdint>

#include "foundation/MidiBytes.h"
#include "foundation/SysExCodec.h"

namespace Quorvane {

// Our MIDI manufacturer id; both prefixes start with it.
inline constexpr std::array<std::uint8_t, 3> manufacturerId{0x00, 0x3A, 0x51};

inline constexpr std::uint8_t sysEx1ClassByte = 0x7E;
inline constexpr std::uint8_t sysEx2ClassByte = 0x7D;

inline constexpr std::array<std::uint8_t, 4> sysEx1Prefix{manufacturerId[0], manufacturerId[1], manufacturerId[2],
                                                          sysEx1ClassByte};
inline constexpr std::array<std::uint8_t, 4> sysEx2Prefix{manufacturerId[0], manufacturerId[1], manufacturerId[2],
                                                          sysEx2ClassByte};

// The largest payload a two-group length field can describe.
inline constexpr std::size_t maxSysExPayload = 0x3FFF;

// The send thread stamps a message after it has been shared, and reply handlers on other
// threads read the stamp, so it is atomic. Copies take the value it has at that moment.
class MessageTimestamp {
public:
    MessageTimestamp(std::uint64_t ns = 0) noexcept : ns_(ns) {}
    MessageTimestamp(const MessageTimestamp& other) noexcept : ns_(other.load()) {}
    MessageTimestamp& operator=(const MessageTimestamp& other) noexcept {
        store(other.load());
        return *this;
    }
    MessageTimestamp& operator=(std::uint64_t ns) noexcept {
        store(ns);
        return *this;
    }
    operator std::uint64_t() const noexcept { return load(); }

    std::uint64_t load() const noexcept { return ns_.load(std::memory_order_relaxed); }
    void store(std::uint64_t ns) noexcept { ns_.store(ns, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> ns_;
};

class SysExMessage {
public:
    enum Version : int { VersionUnknown = 0, VersionSysEx1 = 1, VersionSysEx2 = 2, VersionFirmwareUpdate = 3 };

    SysExMessage() = default;
    SysExMessage(const SysExMessage&) = default;
    SysExMessage(SysExMessage&&) = default;
    SysExMessage& operator=(const SysExMessage&) = default;
    SysExMessage& operator=(SysExMessage&&) = default;
    virtual ~SysExMessage();

    // Parses a received MIDI message; never throws. Malformed input leaves `valid` false.
    explicit SysExMessage(ByteSpan received);

    // The complete MIDI message, F0 ... F7. The base renders the empty SysEx F0 F7.
    virtual MidiBytes toMidiMessage() const;

    // Product id in the bits from 50 up, serial number below; identifies one unit.
    std::uint64_t deviceKey() const { return (static_cast<std::uint64_t>(productId) << 50) | serialNo; }

    std::uint16_t productId = 0;
    std::uint64_t serialNo = 0;
    std::uint32_t transactionId = 0;
    std::uint16_t command = 0;     // first generation only; high byte = first command byte
    std::uint32_t sessionId = 0;   // second generation only
    std::uint64_t header = 0;      // the four prefix bytes of a received message, big-endian
    bool valid = false;
    ByteVector data;               // first generation: data bytes; second: the body
    int version = VersionUnknown;
    MessageTimestamp sendTimeNs;   // monotonic nanoseconds, written when the transceiver sends

protected:
    // Frame pieces, without F0 and F7: the prefix, product id and serial number.
    void appendFrameStart(ByteVector& frame, const std::array<std::uint8_t, 4>& prefix) const;

    // Length, payload and the checksum of everything after the prefix. Returns false, and logs
    // what could not be framed, when the payload is longer than a length field can describe.
    static bool appendPayloadAndChecksum(ByteVector& frame, ByteSpan payload, const char* what);

    // F0, the frame, F7; nothing for an empty frame (a message that could not be framed).
    static MidiBytes wrapInSysEx(ByteSpan frame);
};

} // namespace Quorvane
