// The control family against a simulated unit: control flags, control events and their two
// scenes, the scene, panel buttons, MIDI gobs, keyboard groups, USB HID, and what is refused.

#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sysex2/SysEx2ControlValues.h"
#include "support/ManualClock.h"
#include "support/StandardStreamCapture.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Event = QuorvaneDevice::SystemEventBlock;
using Gob = QuorvaneDevice::MidiGobBlock;
using Requests = std::vector<std::shared_ptr<const SysEx2Message>>;

// Data-type numbers for the hardware-info and MIDI-feature families, compared against a request's
// dataType and passed to the unit's parameter calls.
constexpr int hardwareInfo = SysEx2DataType::HardwareInfo;
constexpr int midiFeature = SysEx2DataType::MIDIFeature;

// Addresses one control's hardware record: hardware type 6, with the control number as the
// hardware index. The number is narrowed to a byte without a check, so values above 255 would
// wrap.
Unit::Selectors controlSelector(int control) {
    return {{SysEx2Arg::hardwareType, 6}, {SysEx2Arg::hardwareIndex, static_cast<std::uint8_t>(control)}};
}
// Addresses one MIDI gob by its number under the midiGob argument.
Unit::Selectors gobSelector(int gob) { return {{SysEx2Arg::midiGob, static_cast<std::uint8_t>(gob)}}; }

// Keeps the requests of one message type in the order they were sent, so index 0 is the first such
// request.
Requests ofType(const Requests& requests, int msgType) {
    Requests found;
    for (const auto& request : requests) {
        if (request->msgType == msgType) {
            found.push_back(request);
        }
    }
    return found;
}

// A request with no argument block gives an empty map rather than failing, so a comparison against
// expected arguments simply mismatches.
std::map<int, std::uint8_t> argumentsOf(const SysEx2Message& request) {
    const auto args = blockOf<const DataBlockArgVal>(request, DataBlockArgVal::blockType);
    return args ? args->args : std::map<int, std::uint8_t>{};
}

std::map<std::uint8_t, ByteVector> valuesOf(const SysEx2Message& request) {
    const auto values = blockOf<const DataBlockParmVal>(request, DataBlockParmVal::blockType);
    return values ? values->values : std::map<std::uint8_t, ByteVector>{};
}

// The parameter ids a read asks for, in the order listed. It is empty when the request carries no
// list block.
std::vector<std::uint8_t> listOf(const SysEx2Message& request) {
    const auto list = blockOf<const DataBlockParmList>(request, DataBlockParmList::blockType);
    return list ? list->ids : std::vector<std::uint8_t>{};
}

// True when part appears as a contiguous run inside value, so a test can check one encoded entry
// without fixing its position in the record.
bool holds(const ByteVector& value, const ByteVector& part) {
    return std::search(value.begin(), value.end(), part.begin(), part.end()) != value.end();
}

// The entry types of an encoded event, in order.
std::vector<int> entryTypes(const ByteVector& value) {
    std::vector<int> types;
    // Each step moves past the type byte and its data: types 7–9 carry four data bytes, 12–15
    // carry two, and all others carry one. For example, 07 01 05 00 00 advances five bytes, and a
    // truncated last entry just ends the walk.
    for (std::size_t p = 0; p < value.size();) {
        const int type = value[p];
        types.push_back(type);
        const int data = type == 7 || type == 8 || type == 9 ? 4 : (type >= 12 && type <= 15 ? 2 : 1);
        p += 1 + static_cast<std::size_t>(data);
    }
    return types;
}

// Members initialise in declaration order, so env exists before device is bound to the device env
// owns.
class ControlsTest : public ::testing::Test {
protected:
    RecordedLog log;
    DeviceAndUnit<> env;
    SysEx2Device& device = *env.device;
};

TEST_F(ControlsTest, ControlEventsFoldBackAsWritten) {
    struct Case {
        int control;
        int sceneChangeMode;
        int failoverArm;
    };
    // The cases cover external inputs and panel buttons and all four scene modes. Each read must
    // fold the two scene records back to the asked mode and failover arm.
    const Case cases[] = {{2, 0, 0}, {2, 1, 3}, {6, 2, 1}, {6, 3, 3}, {1, 1, 2}, {8, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " mode " << c.sceneChangeMode);
        Event event;
        event.port1 = 1;
        event.port4 = 4;
        event.failoverArm = c.failoverArm;
        event.failoverAlarmClear = true;
        event.presetLoadMode = 1;
        event.presetLoadNumber = 9;
        event.sceneChangeMode = c.sceneChangeMode;
        event.keyboardReportNumber = 2;
        event.mixerChangeMode = 1;
        event.mixerChangeNumber = 3;
        event.midiPanic = true;
        event.midiGobNumber = 20;
        event.automation2Mode = 1;
        event.automation2Number = 7;
        auto written = device.SetControlEvent(c.control, event);
        ASSERT_TRUE(valueWithin(written));
        auto read = device.ControlEvent(c.control);
        const Event back = valueWithin(read);
        EXPECT_EQ(back.sceneChangeMode, c.sceneChangeMode);
        EXPECT_EQ(back.failoverArm, c.failoverArm);
        EXPECT_EQ(back.port1, 1);
        EXPECT_EQ(back.port4, 4);
        EXPECT_TRUE(back.failoverAlarmClear);
        EXPECT_EQ(back.presetLoadNumber, 9);
        EXPECT_EQ(back.keyboardReportNumber, 2);
        EXPECT_EQ(back.mixerChangeNumber, 3);
        EXPECT_TRUE(back.midiPanic);
        EXPECT_EQ(back.midiGobNumber, 20);
        EXPECT_EQ(back.automation2Number, 7);
    }
}

// Reading control 6 and then control 3 sends two feature reads each, scene 1 before scene 2.
TEST_F(ControlsTest, EventRequestsNameTheControlAndTheScene) {
    StandardStreamCapture output;
    auto button = device.ControlEvent(6);
    valueWithin(button);
    auto external = device.ControlEvent(3);
    valueWithin(external);
    const Requests reads = ofType(env.requestsBeforeMarker(), SysEx2MsgType::GetParmVal);
    Requests events;
    for (const auto& read : reads) {
        if (read->dataType == deviceFeature) {
            events.push_back(read);
        }
    }
    ASSERT_EQ(events.size(), 4u);
    using Args = std::map<int, std::uint8_t>;
    // Argument 2 carries the scene (1, then 2) and argument 14 the button index, 2 for control 6.
    // Control 3 is addressed by argument 4 = 3 instead.
    EXPECT_EQ(argumentsOf(*events[0]), (Args{{2, 1}, {14, 2}}));
    EXPECT_EQ(argumentsOf(*events[1]), (Args{{2, 2}, {14, 2}}));
    // Button records are asked for as ids 41 and 40, and external records as ids 32 and 33.
    EXPECT_EQ(listOf(*events[0]), (std::vector<std::uint8_t>{41, 40}));
    EXPECT_EQ(argumentsOf(*events[2]), (Args{{2, 1}, {4, 3}}));
    EXPECT_EQ(listOf(*events[3]), (std::vector<std::uint8_t>{32, 33}));
    EXPECT_EQ(output.text(), "Getting control event for port 6 (button)\nGetting control event for port 3 (external)\n");
}

TEST_F(ControlsTest, ToggleAndGobNumbersAreWrittenPerScene) {
    StandardStreamCapture output;
    Event toggle;
    toggle.sceneChangeMode = 1;
    auto written = device.SetControlEvent(3, toggle);
    ASSERT_TRUE(valueWithin(written));
    const Unit::Selectors sceneA{{2, 1}, {4, 3}};
    // Control 3's scene A records sit under argument 4 = 3, with id 32 for the active record and
    // id 33 for the inactive one.
    const auto active = env.unit.parameter(deviceFeature, sceneA, 32);
    const auto inactive = env.unit.parameter(deviceFeature, sceneA, 33);
    ASSERT_TRUE(active && inactive);
    // Toggle in scene A: the active record's type 8 entry is mode 1 naming scene 2, while the
    // inactive record stays at no action naming scene 1.
    EXPECT_TRUE(holds(*active, hex("08 01 02 00 01")));
    EXPECT_TRUE(holds(*inactive, hex("08 00 01 00 01")));
    EXPECT_TRUE(holds(*active, hex("0B 03"))) << "gob 0 on port 3 becomes 3";
    EXPECT_TRUE(holds(*inactive, hex("0B 07")));

    Event gob57;
    gob57.midiGobNumber = 57;
    auto button = device.SetControlEvent(5, gob57);
    ASSERT_TRUE(valueWithin(button));
    // Control 5 is button 1. Its active record is id 41 and its inactive record id 40, and gob 57
    // (0x39) becomes 58 (0x3A) when inactive.
    const Unit::Selectors buttonA{{2, 1}, {14, 1}};
    EXPECT_TRUE(holds(*env.unit.parameter(deviceFeature, buttonA, 41), hex("0B 39")));
    EXPECT_TRUE(holds(*env.unit.parameter(deviceFeature, buttonA, 40), hex("0B 3A")));
    // One scene-mode line is printed per scene written, so each call prints two lines.
    EXPECT_EQ(output.text(), "Scene mode: Toggle\nScene mode: Toggle\nScene mode: No Action\nScene mode: No Action\n");
    EXPECT_EQ(log.matching(LogLevel::INFO, "SetControlEventHelper response").size(), 4u);
}

// With the reduced model code, every feature request carries only argument 4 = 2, with no scene
// argument. Every written value holds only entry types 1, 2, 3, 4, 7, 10, 11 and 16, across four
// feature requests in all.
TEST_F(ControlsTest, AReducedUnitGetsNoSceneAndTheReducedEntries) {
    env.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, reducedEventModel);
    Event event;
    event.failoverArm = 1;
    auto written = device.SetControlEvent(2, event);
    ASSERT_TRUE(valueWithin(written));
    auto read = device.ControlEvent(2);
    valueWithin(read);
    const Requests requests = env.requestsBeforeMarker();
    int events = 0;
    for (const auto& request : requests) {
        if (request->dataType != deviceFeature) {
            continue;
        }
        ++events;
        EXPECT_EQ(argumentsOf(*request), (std::map<int, std::uint8_t>{{4, 2}}));
        for (const auto& [id, value] : valuesOf(*request)) {
            EXPECT_EQ(entryTypes(value), (std::vector<int>{1, 2, 3, 4, 7, 10, 11, 16})) << int(id);
        }
    }
    EXPECT_EQ(events, 4);
}

TEST_F(ControlsTest, AHeldModelCodeWritesNothing) {
    env.unit.injectFault(Unit::Fault::holdAnswer(
        Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withDataType(SysEx2DataType::DeviceInfo)));
    // The model code decides between the full and the reduced entry set, so while its read is held
    // the write gives up. The result is false, an error is logged, and no SetParmVal is sent.
    auto written = device.SetControlEvent(2, Event{});
    EXPECT_FALSE(valueWithin(written));
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "SetControlEvent: the unit's model code did not come; nothing sent"));
    EXPECT_TRUE(ofType(env.requestsBeforeMarker(), SysEx2MsgType::SetParmVal).empty());
}

// Scene B's answer arrives with the wrong type, so the read falls back to scene A alone. Mode 3 is
// not recovered and reads 0, while scene A's fields (scene number 2, preset 4) survive.
TEST_F(ControlsTest, AWrongSceneBAnswerFallsBackToSceneA) {
    Event event;
    event.sceneChangeMode = 3;
    event.presetLoadNumber = 4;
    auto written = device.SetControlEvent(1, event);
    ASSERT_TRUE(valueWithin(written));
    const auto featureRead = Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withDataType(deviceFeature);
    env.unit.injectFault(Unit::Fault::holdAnswer(featureRead));
    env.unit.injectFault(Unit::Fault::wrongReplyType(featureRead));
    auto read = device.ControlEvent(1);
    // Releasing only after the unit reports the held answer ensures the read has started before
    // the release.
    ASSERT_TRUE(env.unit.waitForHeldAnswers(1, patience));
    env.unit.releaseHeldAnswers();
    const Event back = valueWithin(read);
    EXPECT_EQ(back.sceneChangeMode, 0);
    EXPECT_EQ(back.sceneChangeNumber, 2) << "scene A's number is kept";
    EXPECT_EQ(back.presetLoadNumber, 4);
    EXPECT_EQ(log.matching(LogLevel::INFO, "SysEx2Device::ControlEvent: Scene B unavailable, using Scene A only").size(),
              1u);

    // With the wrong type on scene A, the read returns a default block, whose preset number is 1,
    // and logs the scene A error once.
    env.unit.injectFault(Unit::Fault::wrongReplyType(featureRead));
    auto refused = device.ControlEvent(1);
    EXPECT_EQ(valueWithin(refused).presetLoadNumber, 1) << "a wrong scene A answer gives the default block";
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SysEx2Device::ControlEvent received response with wrong type for Scene A").size(),
              1u);
}

TEST_F(ControlsTest, FlagWritesChangeOneBitOfTheWordRead) {
    struct Case {
        const char* name;
        std::function<std::future<bool>(SysEx2Device&)> call;
        std::uint8_t written;
    };
    const Case cases[] = {
        {"momentary on", [](SysEx2Device& d) { return d.SetControlMomentary(2, true); }, 0x0D},
        {"invert off", [](SysEx2Device& d) { return d.SetControlInvert(2, false); }, 0x01},
        {"enable on", [](SysEx2Device& d) { return d.SetControlEnable(2, true); }, 0x05},
        {"input off", [](SysEx2Device& d) { return d.SetControlInput(2, false); }, 0x05},
    };
    for (const Case& c : cases) {
        // The flags are reset to 0x05 before each case, so the cases do not build on each other.
        // Momentary on gives 0x0D (adds 0x08) and invert off gives 0x01 (clears 0x04). Enable on
        // leaves 0x05 because 0x01 is already set, and input off leaves 0x05 because its bit is
        // already clear.
        env.unit.setParameter(hardwareInfo, controlSelector(2), HardwareInfoParm::controlFlags, {0x05});
        auto result = c.call(device);
        EXPECT_TRUE(valueWithin(result)) << c.name;
        EXPECT_EQ(env.unit.parameter(hardwareInfo, controlSelector(2), HardwareInfoParm::controlFlags),
                  ByteVector{c.written})
            << c.name;
    }
    // The last case left 0x05 on control 2, so the enable bit (0x01) and the invert bit (0x04)
    // read true.
    auto enabled = device.GetControlEnable(2);
    auto inverted = device.GetControlInvert(2);
    auto state = device.GetControlState(2);
    EXPECT_TRUE(valueWithin(enabled));
    EXPECT_TRUE(valueWithin(inverted));
    EXPECT_TRUE(valueWithin(state)) << "input 2 starts active";
    auto idle = device.GetControlState(3);
    EXPECT_FALSE(valueWithin(idle)) << "input 3 starts inactive, its flags 05";
}

// A flag write reads the word, changes one bit and writes it back. With the read held there is no
// word to change, so the result is false and nothing is written.
TEST_F(ControlsTest, AHeldFlagReadWritesNothing) {
    env.unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withDataType(hardwareInfo)));
    auto result = device.SetControlMomentary(2, true);
    EXPECT_FALSE(valueWithin(result));
    EXPECT_TRUE(ofType(env.requestsBeforeMarker(), SysEx2MsgType::SetParmVal).empty());
}

TEST_F(ControlsTest, ConcurrentFlagWritesKeepEveryBit) {
    // Four writers queue on one read each: on a clock that stands still no read runs out while
    // the others wait their turn, however slow the machine.
    ManualClock clock;
    device.setWaitClock(clock.source());
    // Starting from 0x00, masks 1, 2, 4 and 8 give 0x0F only if each read-modify-write sees the
    // writes before it. A write based on a stale read would drop a bit.
    env.unit.setParameter(hardwareInfo, controlSelector(4), HardwareInfoParm::controlFlags, {0x00});
    std::vector<std::future<bool>> results;
    std::vector<std::thread> callers;
    // Each caller pushes its future from its own thread, so the shared vector is guarded.
    std::mutex resultsMutex;
    for (int mask : {1, 2, 4, 8}) {
        callers.emplace_back([&, mask] {
            auto result = device.SetControlConfigFlags(4, mask, true);
            std::lock_guard lock(resultsMutex);
            results.push_back(std::move(result));
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    for (auto& result : results) {
        EXPECT_TRUE(valueWithin(result));
    }
    EXPECT_EQ(env.unit.parameter(hardwareInfo, controlSelector(4), HardwareInfoParm::controlFlags), hex("0F"));
}

TEST_F(ControlsTest, PanelButtonsWriteModeAndColours) {
    QuorvaneDevice::PanelButtonConfig config;
    config.momentary = true;
    config.enabled = true;
    config.inactiveColor = 1;
    config.activeColor = 2;
    // Button 2 gets a single write under argument 14 = 2. It carries id 53 (mode byte 0x09) and id
    // 54 (the colours), exactly as the encoder produces them.
    auto written = device.SetPanelButtonConfiguration(2, config);
    ASSERT_TRUE(valueWithin(written));
    const Requests writes = ofType(env.requestsBeforeMarker(), SysEx2MsgType::SetParmVal);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(argumentsOf(*writes[0]), (std::map<int, std::uint8_t>{{14, 2}}));
    EXPECT_EQ(valuesOf(*writes[0]), (std::map<std::uint8_t, ByteVector>{{53, hex("09")}, {54, hex("02 00 01 00 00 00")}}));

    auto read = device.PanelButtonConfiguration(2);
    const auto back = valueWithin(read);
    EXPECT_TRUE(back.momentary);
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.inactiveColor, 1);
    EXPECT_EQ(back.activeColor, 2);

    // Raw values planted on button 3: 0x08 in the mode value's second byte does not enable, and a
    // five-byte colour value leaves the active colour at 0.
    env.unit.setParameter(deviceFeature, {{14, 3}}, 53, hex("01 08"));
    env.unit.setParameter(deviceFeature, {{14, 3}}, 54, hex("02 00 01 00 00"));
    auto odd = device.PanelButtonConfiguration(3);
    const auto oddBack = valueWithin(odd);
    EXPECT_TRUE(oddBack.momentary);
    EXPECT_FALSE(oddBack.enabled);
    EXPECT_EQ(oddBack.activeColor, 0);
    EXPECT_EQ(oddBack.inactiveColor, 1);
}

TEST_F(ControlsTest, GobsTravelNibbleSplitAfterTheirSize) {
    // A port count of 12 needs two route bytes, so each slot is 1 + 2 + 5 bytes. The size written
    // is 4 × 8 = 32, which is 0x20.
    env.unit.setParameterInt(SysEx2DataType::MIDIInfo, {}, MIDIInfoParm::portCount, 12, 1);
    Gob gob;
    gob.route1 = 10, gob.type1 = 0, gob.value1 = 7, gob.channel1 = 3;
    auto written = device.SetMidiGob(1, gob);
    ASSERT_TRUE(valueWithin(written));
    const Requests requests = env.requestsBeforeMarker();
    const Requests writes = ofType(requests, SysEx2MsgType::SetParmVal);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(valuesOf(*writes[0]).at(22), hex("20")) << "four slots of 1 + 2 + 5 bytes";
    // The contents travel in the nibble-split wire form, 120 bytes, low nibble first, so 0xB2 goes
    // as 02 0B.
    const ByteVector contents = valuesOf(*writes[1]).at(21);
    ASSERT_EQ(contents.size(), 120u);
    EXPECT_EQ(ByteVector(contents.begin(), contents.begin() + 16), hex("01 00 00 00 02 00 03 00 03 00 02 0B 07 00 00 04"));
    EXPECT_EQ(ofType(requests, SysEx2MsgType::SetCmdVal).size(), 2u) << "each gob write is followed by SaveGlobal";
    // The last request is a command, so the save follows the contents write.
    EXPECT_EQ(requests.back()->msgType, SysEx2MsgType::SetCmdVal);

    auto read = device.MidiGob(1);
    const Gob back = valueWithin(read);
    EXPECT_EQ(back.route1, 10);
    EXPECT_EQ(back.value1, 7);
    EXPECT_EQ(back.channel1, 3);
}

TEST_F(ControlsTest, FourProgramChangesReadBackAsFourEntries) {
    Gob gob;
    gob.route1 = 1, gob.type1 = 1, gob.value1 = 11, gob.channel1 = 1;
    gob.route2 = 2, gob.type2 = 1, gob.value2 = 12, gob.channel2 = 2;
    gob.route3 = 5, gob.type3 = 1, gob.value3 = 13, gob.channel3 = 3;
    gob.route4 = 6, gob.type4 = 1, gob.value4 = 14, gob.channel4 = 4;
    auto written = device.SetMidiGob(2, gob);
    ASSERT_TRUE(valueWithin(written));
    // With no port count set, one route byte is used, and four program-change slots of 6 bytes
    // give size 24 (0x18).
    EXPECT_EQ(env.unit.parameter(midiFeature, gobSelector(2), 22), hex("18"));
    StandardStreamCapture output;
    auto read = device.MidiGob(2);
    const Gob back = valueWithin(read);
    EXPECT_EQ(back.route2, 2);
    EXPECT_EQ(back.route3, 5);
    EXPECT_EQ(back.route4, 6);
    EXPECT_EQ(back.value4, 14);
    EXPECT_EQ(back.channel3, 3);
    // The read prints the gob number, and then the size it read, before reading the contents.
    EXPECT_EQ(output.text(), "GETTING MIDIGOB #2\nMIDIGOB size = 24\n");
}

TEST_F(ControlsTest, SingleEventGobsAndEmptyGobs) {
    // Twelve ports give two route bytes, which the planted bitmap 05 01 needs: routes 1 and 3 from
    // the first byte and 9 from the second.
    env.unit.setParameterInt(SysEx2DataType::MIDIInfo, {}, MIDIInfoParm::portCount, 12, 1);
    env.unit.setParameter(midiFeature, gobSelector(3), 22, hex("08"));
    env.unit.setParameter(midiFeature, gobSelector(3), 21, midiGobWire(hex("01 05 01 03 03 B1 07 40")));
    StandardStreamCapture output;
    auto single = device.MidiGob(3);
    const Gob back = valueWithin(single);
    EXPECT_EQ(back.route1, 1);
    EXPECT_EQ(back.route2, 3);
    EXPECT_EQ(back.route3, 9);
    EXPECT_EQ(back.route4, 0);
    EXPECT_EQ(back.channel3, 2);
    EXPECT_TRUE(output.text().find("Parsed routes: 1 3 9 \n") != std::string::npos);

    // Gob 4 has no size planted, so the read asks only for id 22 and returns defaults: route 0,
    // channel 1.
    auto empty = device.MidiGob(4);
    const Gob none = valueWithin(empty);
    EXPECT_EQ(none.route1, 0);
    EXPECT_EQ(none.channel1, 1);
    for (const auto& request : env.requestsBeforeMarker()) {
        if (request->dataType == midiFeature && argumentsOf(*request).at(12) == 4) {
            EXPECT_EQ(listOf(*request), std::vector<std::uint8_t>{22}) << "size 0: no contents read";
        }
    }
}

TEST_F(ControlsTest, ARefusedSizeLeavesTheContentsUnsent) {
    // Error code 5 on every SetParmVal refuses the size write, which goes first. The contents
    // under id 21 are never sent, and the call returns false.
    env.unit.injectFault(Unit::Fault::withErrorCode(5, Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal)));
    auto written = device.SetMidiGob(1, Gob{});
    EXPECT_FALSE(valueWithin(written));
    const Requests writes = ofType(env.requestsBeforeMarker(), SysEx2MsgType::SetParmVal);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(valuesOf(*writes[0]).count(21), 0u);
}

TEST_F(ControlsTest, SceneKeyboardGroupsAndUsbHid) {
    auto scene = device.SetScene(3);
    ASSERT_TRUE(valueWithin(scene));
    auto current = device.GetScene();
    EXPECT_EQ(valueWithin(current), 3);
    auto groups = device.SetupKeyboardGroups(2);
    ASSERT_TRUE(valueWithin(groups));
    auto hid = device.SetUSBHID(1, true);
    ASSERT_TRUE(valueWithin(hid));
    const Requests requests = env.requestsBeforeMarker();
    const Requests writes = ofType(requests, SysEx2MsgType::SetParmVal);
    // Scene 3 goes as id 4. Keyboard group 2 goes under argument 13 with ids 49 and 50. The HID
    // switch goes under arguments 3 = 3 and 4 = 1 with id 21 = 01.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(valuesOf(*writes[0]), (std::map<std::uint8_t, ByteVector>{{4, hex("03")}}));
    EXPECT_EQ(argumentsOf(*writes[1]), (std::map<int, std::uint8_t>{{13, 2}}));
    EXPECT_EQ(valuesOf(*writes[1]),
              (std::map<std::uint8_t, ByteVector>{
                  {49, hex("11 02 12 03 13 00 00 14 0C 02 00 00 00 00 00 00 00 00 00 00")}, {50, hex("00")}}));
    EXPECT_EQ(argumentsOf(*writes[2]), (std::map<int, std::uint8_t>{{3, 3}, {4, 1}}));
    EXPECT_EQ(valuesOf(*writes[2]), (std::map<std::uint8_t, ByteVector>{{21, hex("01")}}));
    EXPECT_EQ(ofType(requests, SysEx2MsgType::SetCmdVal).size(), 1u) << "only the HID switch saves";

    // A wrong reply type to the scene read leaves the promise without a value, so get throws
    // future_error instead of returning a scene.
    env.unit.injectFault(Unit::Fault::wrongReplyType(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
    auto broken = device.GetScene();
    ASSERT_EQ(broken.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(broken.get(), std::future_error);
}

TEST_F(ControlsTest, ValuesThatCannotTravelSendNothing) {
    struct Case {
        const char* name;
        std::function<std::future<bool>(SysEx2Device&)> call;
    };
    Event wide;
    wide.port1 = 200;
    Event lastGob;
    lastGob.midiGobNumber = 127;
    Event mode4;
    mode4.sceneChangeMode = 4;
    QuorvaneDevice::PanelButtonConfig colour5;
    colour5.inactiveColor = 1;
    colour5.activeColor = 5;
    Gob channel17;
    channel17.route1 = 1, channel17.channel1 = 17;
    Gob route9;
    route9.route2 = 9, route9.channel2 = 1;
    // Each case holds one value that cannot be sent: port 200, gob 127 on control 6 (whose
    // inactive record would need 128), scene mode 4, scenes 128 and -1, colour 5, channel 17,
    // route 9 where the test expects eight routes, and size 200.
    const Case cases[] = {
        {"port 200", [&](SysEx2Device& d) { return d.SetControlEvent(2, wide); }},
        {"inactive gob 128", [&](SysEx2Device& d) { return d.SetControlEvent(6, lastGob); }},
        {"scene mode 4", [&](SysEx2Device& d) { return d.SetControlEvent(1, mode4); }},
        {"scene 128", [](SysEx2Device& d) { return d.SetScene(128); }},
        {"scene -1", [](SysEx2Device& d) { return d.SetScene(-1); }},
        {"colour 5", [&](SysEx2Device& d) { return d.SetPanelButtonConfiguration(1, colour5); }},
        {"channel 17", [&](SysEx2Device& d) { return d.SetMidiGob(1, channel17); }},
        {"route 9 of 8", [&](SysEx2Device& d) { return d.SetMidiGob(1, route9); }},
        {"size 200", [](SysEx2Device& d) { return d.SetMidiGobSize(1, 200); }},
    };
    for (const Case& c : cases) {
        auto result = c.call(device);
        // The future is already ready with no wait, since no request is made. Each case logs one
        // "; nothing sent" error.
        ASSERT_EQ(result.wait_for(0s), std::future_status::ready) << c.name;
        EXPECT_FALSE(result.get()) << c.name;
    }
    EXPECT_EQ(log.matching(LogLevel::ERROR, "; nothing sent").size(), std::size(cases));
    EXPECT_TRUE(ofType(env.requestsBeforeMarker(), SysEx2MsgType::SetParmVal).empty());
}

// Selectors outside 0–127 (128, -1, 200, -2, 300) make each call throw out_of_range, and no
// request is recorded at all.
TEST_F(ControlsTest, SelectorsOutsideSevenBitsAreRefused) {
    const std::function<void()> calls[] = {
        [&] { device.SetUSBHID(128, true).get(); },
        [&] { device.ControlEvent(-1).get(); },
        [&] { device.SetControlEvent(200, Event{}).get(); },
        [&] { device.GetControlEnable(128).get(); },
        [&] { device.SetControlMomentary(-2, true).get(); },
        [&] { device.MidiGob(200).get(); },
        [&] { device.SetMidiGob(128, Gob{}).get(); },
        [&] { device.PanelButtonConfiguration(300).get(); },
        [&] { device.SetupKeyboardGroups(128).get(); },
    };
    for (const auto& call : calls) {
        EXPECT_THROW(call(), std::out_of_range);
    }
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

} // namespace
