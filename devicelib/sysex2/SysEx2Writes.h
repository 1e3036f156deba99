#pragma once

// Writes of the request layer: a parameter write or command whose Ack decides the result, the
// same followed by SaveGlobal, the string writes and the AMP algorithm write.
//
// A setting value that cannot travel is not masked into another value: the write answers false,
// logged, and nothing is sent.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Device.h"

namespace Quorvane {

// A setting value that cannot travel: the ERROR line "<operation>: <reason>; nothing sent" and
// false.
std::future<bool> refusedValue(std::string_view operation, std::string_view reason);

// A write or command whose answer resolves true exactly for an Ack with error code 0.
std::future<bool> sendWrite(SysEx2Device& device, std::shared_ptr<SysEx2Message> request);

// The same, then SaveGlobal once the answer has arrived, whatever it was.
std::future<bool> sendWriteThenSave(SysEx2Device& device, std::shared_ptr<SysEx2Message> request);

// String writes, followed by SaveGlobal. Text that is not 7-bit cannot travel in SysEx: it
// resolves false at once, logged, and nothing is sent. setPortString throws SelectorOutOfRange
// for a port that does not fit.
std::future<bool> setDeviceString(SysEx2Device& device, std::uint8_t id, const std::string& text);
std::future<bool> setPortString(SysEx2Device& device, std::uint8_t id, int port, const std::string& text);
// Waits at most compositeWait for the text; late or broken: false, nothing sent.
std::future<bool> setPortString(SysEx2Device& device, std::uint8_t id, int port, std::future<std::string> text);

// Sets all five port features of that side, waiting at most algorithmWriteWait; only when that
// answered true, writes the algorithm as one byte. An algorithm outside 0..127 answers false at
// once, logged, with nothing sent. Blocks the caller meanwhile.
std::future<bool> ampAlgorithmSet(SysEx2Device& device, int port, std::uint8_t id, int algorithm, bool input);

// DeviceFeature parameter `id` = value as one 7-bit byte, answered by the set check. A value
// outside 0..127 answers false at once, logged under `operation`, and nothing is sent.
std::future<bool> setDeviceFeatureInt(SysEx2Device& device, std::uint8_t id, int value, std::string_view operation);

} // namespace Quorvane
