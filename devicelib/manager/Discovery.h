#pragma once

// The discovery probes that the port scan sends on every output without a device, and the
// transaction ids they carry.

#include <cstdint>

#include "foundation/MidiBytes.h"

namespace Quorvane {

// Discovery ids use the first generation's 14-bit transaction range.
inline constexpr std::uint32_t lastDiscoveryTransactionId = 0x3FFF;

// The id after `last`: 1, 2, ... 0x3FFF, then 1 again.
constexpr std::uint32_t nextDiscoveryTransactionId(std::uint32_t last) {
    return last < lastDiscoveryTransactionId ? last + 1 : 1;
}

// The first-generation probe: command 0x4001, no data, product id and serial number 0.
MidiBytes sysEx1DiscoveryProbe(std::uint32_t transactionId);

// The second-generation session probe (session value 512) under the manager's session id.
MidiBytes sysEx2DiscoveryProbe(std::uint32_t sessionId, std::uint32_t transactionId);

} // namespace Quorvane
