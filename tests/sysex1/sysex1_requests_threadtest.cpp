// The selector layouts of the first-generation requests: a selector one step past its field is
// refused with the line that names the operation, the selector, its value and its range, the
// future holds that same text and nothing is sent; the widest selectors of each width go out.
// The command words and replies of the rows are seen by each family's own byte tests. A write's
// reply command, the command word of an operation made of other requests and the width of an
// unused selector slot are read by nothing, so no test tells their values apart.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Device = SysEx1Device;

class SysEx1RequestsTest : public SysEx1UnitTest {};

// The refusal of a call that returns a future of any type: its exception's text.
template <typename T>
std::string refusalOf(std::future<T> future) {
    // A zero wait that already finds the future ready shows the refusal was settled before any
    // request or deadline.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    try {
        future.get();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    // This text matches no expected refusal, so a call that throws nothing or returns a value
    // fails the comparison.
    return "no std::out_of_range";
}

TEST_F(SysEx1RequestsTest, EverySelectorOutsideItsFieldIsRefusedByNameAndNothingIsSent) {
    // Each record below carries exactly one selector one step past its field. Any other selectors
    // sit at their widest legal value, so the refusal must name the field that is out of range.
    Device::MIDIPortFilter filter;
    filter.port = 2;
    filter.direction = 200;
    Device::MIDIPortRemap remap;
    remap.port = 16384;
    remap.direction = 1;
    Device::MidiPortDetail detail;
    detail.port = 16384;
    detail.portType = 1;
    Device::RTPMIDIConnectionParm parm;
    parm.port = 16384;
    parm.ipAddress = "10.0.0.1";
    Device::EthernetPortInfo ethernet;
    ethernet.port = 16384;
    ethernet.staticAddress = ethernet.staticMask = ethernet.staticGateway = "10.0.0.1";
    Device::AudioPortParm audioPort;
    audioPort.portId = 16384;
    // The port (16383) and the controller (127) are at their maxima; only the detail (128) is past
    // its field.
    Device::AudioControlDetailValue control;
    control.portId = 16383;
    control.controllerNumber = 127;
    control.detailNumber = 128;
    Device::MixerInputParm mixerInput;
    mixerInput.mixerId = 16383;
    mixerInput.mixerInput = 128;
    Device::MixerOutputParm mixerOutput;
    mixerOutput.mixerId = 1;
    mixerOutput.mixerOutput = 128;
    // The first entry is legal, and the second has mixer 16384, so the refusal must come from a
    // later element of the list.
    const std::vector<Device::MixerPortParm> mixers{{1, 2, 2}, {16384, 2, 2}};

    struct Case {
        const char* refusal;
        std::function<std::string()> call;
    };
    const std::vector<Case> cases{
        {"GetInfo: id 128 is outside 0-127; nothing sent", [&] { return refusalOf(device.GetInfo(128)); }},
        {"GetMIDIPortFilter: direction 128 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.GetMIDIPortFilter(16383, 128)); }},
        {"SetMIDIPortFilter: direction 200 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.SetMIDIPortFilter(filter)); }},
        {"GetMIDIPortRemap: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.GetMIDIPortRemap(16384, 1)); }},
        {"GetMIDIPortRemap: direction -1 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.GetMIDIPortRemap(1, -1)); }},
        {"SetMIDIPortRemap: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.SetMIDIPortRemap(remap)); }},
        {"SetMIDIPortDetail: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.SetMIDIPortDetail(detail)); }},
        {"GetRTPMIDIConnectionDetail: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.GetRTPMIDIConnectionDetail(16384)); }},
        {"GetUSBHostMIDIDeviceDetail: device 128 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.GetUSBHostMIDIDeviceDetail(128)); }},
        {"GetRTPMIDIConnectionParm: port -1 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.GetRTPMIDIConnectionParm(-1)); }},
        {"SetRTPMIDIConnectionParm: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.SetRTPMIDIConnectionParm(parm)); }},
        {"SetEthernetPortInfo: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.SetEthernetPortInfo(ethernet)); }},
        {"GetPortType: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.GetPortType(16384)); }},
        {"FilterChannel: channel 17 is outside 0-16; nothing sent",
         [&] { return refusalOf(device.FilterChannelIn(16383, 17)); }},
        {"SetRemapChannelSysEx1: channel 0 is outside 0-16; nothing sent",
         [&] { return refusalOf(device.SetRemapChannelOutSysEx1(1, 0, {{}, 1})); }},
        {"EthPortNumber: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.EthPortNumber(16384)); }},
        {"GetAudioPortMeterValue: meter kind 128 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.GetAudioPortMeterValue(16383, 128)); }},
        {"SetAudioPortParm: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.SetAudioPortParm(audioPort)); }},
        {"GetAudioControlDetailValue: port 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.GetAudioControlDetailValue(16384, 0, 1)); }},
        {"SetAudioControlDetailValue: detail 128 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.SetAudioControlDetailValue(control)); }},
        {"GetAudioPatchbayParm: block 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.GetAudioPatchbayParm(16384)); }},
        {"SetMixerPortsConfig: mixer 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.SetMixerPortsConfig(mixers)); }},
        {"GetMixerInputParm: mixer 16384 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.GetMixerInputParm(16384, 1)); }},
        {"SetMixerInputParm: mixer input 128 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.SetMixerInputParm(mixerInput)); }},
        {"SetMixerOutputParm: mixer output 128 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.SetMixerOutputParm(mixerOutput)); }},
        {"GetMixerInputControlValue: mixer output 128 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.GetMixerInputControlValue(1, 128, 127)); }},
        {"GetMixerOutputControlValue: mixer -1 is outside 0-16383; nothing sent",
         [&] { return refusalOf(device.GetMixerOutputControlValue(-1, 1)); }},
        {"GetMixerMeterValue: mixer output 128 is outside 0-127; nothing sent",
         [&] { return refusalOf(device.GetMixerMeterValue(16383, 128, 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        log.clear();
        // The returned exception text must equal the single logged error line word for word.
        EXPECT_EQ(c.call(), c.refusal);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.refusal});
    }
    // Requests go out in order, so a single received message after the marker shows that none of
    // the refused calls sent anything.
    valueOf(device.GetMIDIInfo()); // marker: requests go out in order
    EXPECT_EQ(unit.received().size(), 1u);
}

// A write's own values travel as single data bytes (a patch's input port as two): one that does
// not fit is refused by operation and value, the future holds false and nothing is sent, while
// the selectors beside it may be wider.
TEST_F(SysEx1RequestsTest, WriteValuesThatDoNotFitTheirBytesAreRefusedAndNothingIsSent) {
    Device::AudioPortParm setting;
    // A port id of 200 fits its wider selector field and is accepted. Only the portSetting of 128,
    // one past a single 7-bit byte, is refused.
    setting.portId = 200;
    setting.portSetting = 128;
    setting.outputChannelCount = 6;
    setting.inputChannelCount = 8;
    Device::AudioPortParm inputs = setting;
    inputs.portSetting = 1;
    // The port setting now fits, and the input channel count (130) is the only value past a byte.
    inputs.inputChannelCount = 130;
    Device::AudioGlobalParm format;
    format.settingA = 3;
    format.settingB = 129;
    format.currentBlock = 1;
    Device::AudioPatchbayParm patch;
    patch.blockId = 2;
    patch.patchCount = 1;
    // 16384 needs a third 7-bit group, since two groups reach 16383.
    patch.patchBlocks[0] = {1, 5, 16384}; // the input port travels in two 7-bit groups

    struct Case {
        const char* refusal;
        std::function<std::future<bool>()> call;
    };
    const std::vector<Case> cases{
        {"SetAudioPortParm: value 128 does not fit a byte; nothing sent",
         [&] { return device.SetAudioPortParm(setting); }},
        {"SetAudioPortParm: value 130 does not fit a byte; nothing sent",
         [&] { return device.SetAudioPortParm(inputs); }},
        {"SetAudioConfigInfo: value 129 does not fit a byte; nothing sent",
         [&] { return device.SetAudioConfigInfo(format); }},
        {"SetAudioPatchbayParm: input port 16384 does not fit two 7-bit groups; nothing sent",
         [&] { return device.SetAudioPatchbayParm(patch); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        log.clear();
        // Unlike a refused selector, a value that does not fit gives a future holding false rather
        // than an exception.
        EXPECT_FALSE(valueOf(c.call()));
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.refusal});
    }
    valueOf(device.GetMIDIInfo()); // marker: requests go out in order
    EXPECT_EQ(unit.received().size(), 1u);
}

TEST_F(SysEx1RequestsTest, TheWidestSelectorsOfEachWidthGoOut) {
    struct Case {
        const char* name;
        std::uint16_t command;
        std::function<void()> call;
        const char* sent;
    };
    const std::vector<Case> cases{
        {"port 16383, direction 127", 0x4024, [&] { device.GetMIDIPortFilter(16383, 127); }, "7F 7F 7F"},
        {"port 0, direction 0", 0x4026, [&] { device.GetMIDIPortRemap(0, 0); }, "00 00 00"},
        {"attached device 127", 0x402E, [&] { device.GetUSBHostMIDIDeviceDetail(127); }, "01 7F"},
        {"info id 127", 0x4007, [&] { device.GetInfo(127); }, "7F"},
        {"mixer 16383, output 127, kind 126", 0x4060, [&] { device.GetMixerMeterValue(16383, 127, 126); },
         "7F 7F 7F 7E"},
        {"audio port 16383, controller 127, detail 126", 0x404A,
         [&] { device.GetAudioControlDetailValue(16383, 127, 126); }, "7F 7F 7F 7E"},
    };
    // The calls' futures are not awaited, so the test waits for the unit to have received one
    // message per row before reading each row's bytes.
    std::size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        ++total;
        ASSERT_TRUE(unit.waitForReceived(total, patience));
        EXPECT_EQ(unit.receivedWith(c.command).back().data, hex(c.sent));
    }
}

} // namespace
