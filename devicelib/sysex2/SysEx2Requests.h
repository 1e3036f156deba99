#pragma once

// Builders of second-generation requests: the only place a request is made. A request starts
// as a default SysEx2Message (product id, serial number and session id 0); the device's send
// path fills in the transaction id.
//
// Every selector travels as one 7-bit byte. A builder given a selector outside 0..127 throws
// SelectorOutOfRange instead of masking it, which would address another port, preset or jack;
// operations turn that into their refusal with refusingBadSelectors.

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DataBlock.h"
#include "foundation/Log.h"
#include "foundation/SXMessages.h"
#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Vocabulary.h"

namespace Quorvane {

// Says which selector did not fit and its value: "port 200 does not fit in a 7-bit SysEx byte".
class SelectorOutOfRange : public std::out_of_range {
public:
    SelectorOutOfRange(std::string_view what, int value);
};

// The selector as its wire byte; throws SelectorOutOfRange outside 0..127.
std::uint8_t selectorByte(std::string_view what, int value);

// ---- parameter reads and writes ----------------------------------------------------------------

// A bare read or write of a data type, without selectors.
std::shared_ptr<SysEx2Message> parameterMessage(int dataType, bool isSet);

// GetParmVal (or SetParmVal when isSet) of MIDIPortInfo with the selectors {5: port} and, when
// channel is 0 or more, {6: channel}.
std::shared_ptr<SysEx2Message> portInfoMessage(int port, bool isSet, int channel = -1);

// The same family for one CC processor of a port: {5: port, 10: processor}.
std::shared_ptr<SysEx2Message> ccProcessorMessage(int port, int processor, bool isSet);

// GetParmVal or SetParmVal of MIDIFeature with {7: index}.
std::shared_ptr<SysEx2Message> midiFeatureMessage(int index, bool isSet);

// GetParmVal or SetParmVal of DeviceFeature with one selector, e.g. {9: preset}.
std::shared_ptr<SysEx2Message> deviceFeatureMessage(std::uint8_t selector, int value, bool isSet);

// The prefilled reads: DeviceInfo and DeviceFeature with a parameter list, and HardwareInfo of
// one jack, port or control with {3: type, 4: index} and {8: second} when second is not 0.
std::shared_ptr<SysEx2Message> deviceInfoRead(std::vector<std::uint8_t> ids);
std::shared_ptr<SysEx2Message> deviceFeatureRead(std::vector<std::uint8_t> ids);
std::shared_ptr<SysEx2Message> hardwareInfoRead(SXHardwareInfo::HWPortType type, int index, int second,
                                                std::vector<std::uint8_t> ids);

// Puts a parameter list with the ids under its key.
void addParameterList(SysEx2Message& request, std::vector<std::uint8_t> ids);

// Puts an empty parameter-value block under its key (replacing what stands there) and returns it
// for the caller to fill.
DataBlockParmVal& addParameterValues(SysEx2Message& request);

// ---- commands ----------------------------------------------------------------------------------

// SetCmdVal of DataTypeNull with one command entry (under entry key 0).
std::shared_ptr<SysEx2Message> commandMessage(SysEx2CommandCode code, ByteVector values);

// A save or restore command naming one preset: values {0, preset}.
std::shared_ptr<SysEx2Message> presetCommand(SysEx2CommandCode code, int preset);

// ---- refusals ------------------------------------------------------------------------------------

// The refusal of an operation whose request could not be built: one ERROR line
// "<operation>: <reason>; nothing sent", and a future holding std::out_of_range with that text.
template <typename T>
std::future<T> refusedRequest(std::string_view operation, const SelectorOutOfRange& refusal) {
    const std::string text = std::string(operation) + ": " + refusal.what() + "; nothing sent";
    makeLogLine(LogLevel::ERROR) << text;
    std::promise<T> promise;
    promise.set_exception(std::make_exception_ptr(std::out_of_range(text)));
    return promise.get_future();
}

// Runs an operation's body, which builds its requests before it sends any; a selector a builder
// refused becomes the operation's refusal and nothing is sent. An operation without a result
// (T = void) only logs the line.
template <typename T, typename Body>
auto refusingBadSelectors(std::string_view operation, Body&& body) {
    if constexpr (std::is_void_v<T>) {
        try {
            body();
        } catch (const SelectorOutOfRange& refusal) {
            makeLogLine(LogLevel::ERROR) << operation << ": " << refusal.what() << "; nothing sent";
        }
    } else {
        try {
            return std::future<T>(body());
        } catch (const SelectorOutOfRange& refusal) {
            return refusedRequest<T>(operation, refusal);
        }
    }
}

// SetParmVal of HardwareInfo for one jack or port: {3: type, 4: index}. Throws
// SelectorOutOfRange for an index that does not fit.
std::shared_ptr<SysEx2Message> hardwareInfoWrite(SXHardwareInfo::HWPortType type, int index);

// ---- controls, scenes and gobs -------------------------------------------------------------------

// GetParmVal or SetParmVal of DeviceFeature for one control's event: {4: control} for controls
// up to 4, {14: control - 4} above, and {2: scene} unless scene is negative. The control is
// checked as a whole before it is reduced.
std::shared_ptr<SysEx2Message> controlEventMessage(int control, int scene, bool isSet);

// GetParmVal or SetParmVal of MIDIFeature with {12: gob}.
std::shared_ptr<SysEx2Message> midiGobMessage(int gob, bool isSet);

} // namespace Quorvane
