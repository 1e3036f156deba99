#pragma once

// Builders of second-generation requests. A request starts as a default SysEx2Message (product
// id, serial number and session id 0); the device's send path fills in the transaction id.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Vocabulary.h"

namespace Quorvane {

// GetParmVal (or SetParmVal when isSet) of MIDIPortInfo with the selectors {5: port} and, when
// secondSelector is 0 or more, {6: secondSelector}. Selector values keep their low 8 bits and
// travel as their low 7.
std::shared_ptr<SysEx2Message> portInfoMessage(int port, bool isSet, int secondSelector = -1);

// The same family for one CC processor of a port: {5: port, 10: processor}.
std::shared_ptr<SysEx2Message> ccProcessorMessage(int port, int processor, bool isSet);

// GetParmVal or SetParmVal of MIDIFeature with {7: index}.
std::shared_ptr<SysEx2Message> midiFeatureMessage(int index, bool isSet);

// GetParmVal or SetParmVal of DeviceFeature with one selector, e.g. {9: preset}.
std::shared_ptr<SysEx2Message> deviceFeatureMessage(std::uint8_t selector, int value, bool isSet);

// A bare read or write of a data type, without selectors.
std::shared_ptr<SysEx2Message> parameterMessage(int dataType, bool isSet);

// SetCmdVal of DataTypeNull with one command entry (under entry key 0).
std::shared_ptr<SysEx2Message> commandMessage(SysEx2CommandCode code, ByteVector values);

// Puts a parameter list with the ids under key 1.
void addParameterList(SysEx2Message& request, std::vector<std::uint8_t> ids);

// Puts an empty parameter-value block under key 3 (replacing what stands there) and returns it
// for the caller to fill.
DataBlockParmVal& addParameterValues(SysEx2Message& request);

} // namespace Quorvane
