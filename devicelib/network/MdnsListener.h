#pragma once

// Receives every valid multicast DNS message a connection reads, as a copy of its own, with the
// IPv4 address it came from (host byte order). Called on
// the thread that runs the connection's I/O context, under the connection's listener lock: a
// listener must not add or remove listeners of that connection from here. An exception it
// throws is logged by the connection and ends nothing.

#include <cstdint>

#include "network/DnsMessage.h"

namespace Quorvane {

class MdnsListener {
public:
    virtual ~MdnsListener() = default;
    virtual void onMdnsMessage(DnsMessage message, std::uint32_t sourceAddress) = 0;
};

} // namespace Quorvane
