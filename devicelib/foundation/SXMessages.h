#pragma once

// Prefilled second-generation messages: the session probe and the parameter reads of the
// device-information, device-feature and hardware-information data types.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/SysEx2Message.h"

namespace Quorvane {

// The session probe of discovery and keep-alive, and the wrapper of a unit's answer to it.
// Its parameters live in the parameter-value block under key 3.
class SXSessionInfo : public SysEx2Message {
public:
    explicit SXSessionInfo(int messageType);
    // Takes the body of a received answer (see SysEx2Message).
    explicit SXSessionInfo(std::shared_ptr<SysEx2Message> source);
    ~SXSessionInfo() override;

    // Parameters as numbers of 7-bit groups; 0 when absent. These insert an empty parameter-value
    // block under key 3 when there is none.
    std::uint64_t readParm19();
    std::uint64_t readParm16();
    std::uint64_t readParm17();
    // Parameter 1; 0 when there is no parameter-value block.
    std::uint64_t readParm1() const;
    // A copy of parameter 5's bytes; creates an empty parameter 5 when the block lacks it.
    std::shared_ptr<ByteVector> parm5Bytes();
    // Never creates the block.
    bool hasParm(std::uint8_t id) const;
    // A copy of the parameter-definition block under key 2, or an empty one.
    DataBlockParmDef parmDefs() const;
    // The ids of the list, in its order, that the parameter-definition block defines.
    std::vector<std::uint8_t> definedParms(const std::vector<std::uint8_t>& ids) const;

private:
    DataBlockParmVal* parameterValues() const;
    std::uint64_t readParmCreatingBlock(std::uint8_t id);
};

// GetParmVal of DeviceInfo with the ids as a parameter list under key 3.
class SXDeviceInfo : public SysEx2Message {
public:
    explicit SXDeviceInfo(std::vector<std::uint8_t> ids);
    explicit SXDeviceInfo(std::shared_ptr<SysEx2Message> source);
    ~SXDeviceInfo() override;
};

// GetParmVal of DeviceFeature with the ids as a parameter list under key 3.
class SXDeviceFeature : public SysEx2Message {
public:
    explicit SXDeviceFeature(std::vector<std::uint8_t> ids);
    ~SXDeviceFeature() override;
};

// GetParmVal of HardwareInfo: the selectors as an argument block under key 4 (sent first) and
// the ids as a parameter list under key 3.
class SXHardwareInfo : public SysEx2Message {
public:
    // The first selector (argument 3) of a hardware-information read.
    enum HWPortType : std::uint8_t {
        HWPortType1 = 1,
        HWPortType2 = 2,
        UsbDevice = 3,
        UsbHost = 4,
        Ethernet = 5,
        Control = 6,
    };

    SXHardwareInfo(const std::map<std::uint8_t, std::uint8_t>& selectors, std::vector<std::uint8_t> ids);
    ~SXHardwareInfo() override;
};

// One session id per run, within the 28-bit session field. Uses the C library's unseeded rand().
std::uint32_t randomSessionId();

} // namespace Quorvane
