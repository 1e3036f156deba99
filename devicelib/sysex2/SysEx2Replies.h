#pragma once

// Reading a unit's answer: the rebuilt message, the set check and the standard value of one
// parameter.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "manager/QuorvaneDevice.h"

namespace Quorvane {

// The received message rebuilt as a second-generation message (its body parsed).
std::shared_ptr<SysEx2Message> sysEx2Reply(const std::shared_ptr<SysExMessage>& received);

// A write or command succeeded: a well-formed Ack with error code 0.
bool isSetSuccess(const SysEx2Message& reply);

// A well-formed RetParmVal.
bool isParameterReply(const SysEx2Message& reply);

// The parameter-value block of an answer, or nullptr.
const DataBlockParmVal* parameterValuesOf(const SysEx2Message& reply);

// An answer of another type than the operation expects: ERROR with the text and the type.
void logWrongResponseType(std::string_view text, const SysEx2Message& reply);

// True when the answer's parameter values hold the id.
bool carriesParameter(const SysEx2Message& reply, std::uint8_t id);

// The value bytes of `id` in the answer; empty when it lacks them.
ByteVector parameterBytes(const SysEx2Message& reply, std::uint8_t id);

// The value of one parameter as the read templates give it: a number of 7-bit groups, the
// bytes as text, a first byte that is not 0, or mode 1 = application. A missing id (or block)
// gives 0, an empty text, false or boot loader mode.
template <typename T>
T standardParameterValue(const SysEx2Message& reply, std::uint8_t id) {
    const DataBlockParmVal* values = parameterValuesOf(reply);
    if constexpr (std::is_same_v<T, std::string>) {
        return values ? values->getString(id) : std::string();
    } else if constexpr (std::is_same_v<T, bool>) {
        return values != nullptr && values->getBool(id);
    } else if constexpr (std::is_same_v<T, QuorvaneDevice::DeviceMode>) {
        return values != nullptr && values->getInt(id) == 1 ? QuorvaneDevice::DeviceMode::Application
                                                            : QuorvaneDevice::DeviceMode::Bootloader;
    } else {
        static_assert(std::is_integral_v<T>, "a read template value is a number, text, bool or device mode");
        return values ? static_cast<T>(values->getInt(id)) : T{};
    }
}

} // namespace Quorvane
