#pragma once

// Bridge messages to and from GVariants (see bridge/BridgeWire.h): the browser process's side.

#include "api/Value.h"

#include <glib.h>

#include <cstdint>
#include <string>

namespace BridgeMessages {

// A new floating variant of the value.
GVariant* ToVariant(const Bridge::Value& value);
// The value of a variant; a type outside the wire format reads as null.
Bridge::ValuePtr FromVariant(GVariant* variant);

struct Decoded {
    Bridge::ProcessMessagePtr message;
    std::uint64_t token = 0;
};

// Null message when the parameters are not of the message type.
Decoded Decode(const std::string& name, GVariant* parameters);
// A new floating "(tav)".
GVariant* Encode(const Bridge::ProcessMessage& message, std::uint64_t token);

} // namespace BridgeMessages
