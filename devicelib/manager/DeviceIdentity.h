#pragma once

// What the device manager records about a unit when it creates its device object.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/SXMessages.h"
#include "foundation/SysExMessage.h"
#include "manager/Device.h"

namespace Quorvane {

class SysEx1Device;

// The model code of a first-generation product id, when the product has one.
std::optional<std::string> modelCodeForProductId(std::uint16_t productId);

// Upper-case hexadecimal, at least 8 digits: 0x1A gives "0000001A".
std::string serialNumberText(std::uint64_t serialNumber);

// Stores the serial number text (code -1) and, when the product id has one, the model code
// (code -2) in the device's value cache. Nothing for an empty pointer.
void cacheSysEx1Identity(const std::shared_ptr<SysEx1Device>& device, const SysExMessage& message);

// Copies the session info's serial number, product id and session id into the device's
// identity fields. Nothing for null.
void applySessionInfo(Device& device, const SXSessionInfo* info);

} // namespace Quorvane
