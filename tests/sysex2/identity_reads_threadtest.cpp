/*
 * Tests the identity and configuration reads of SysEx2Device against a simulated unit. A fixture
 * loads the unit with known parameters, and a table of read cases pairs each device read with its
 * expected value, its outcome under a wrong reply type and under a missing value, and whether the
 * device keeps the answer. Every read goes through outcome, which waits for the future and then
 * for the unit to hand over its answers, and renders the result as text so cases compare as
 * strings. Tests tell kept answers from re-asked ones by counting GetParmVal requests, and they
 * check logged errors through RecordedLog. Further tests cover version record lengths, preset and
 * jack selectors, the user-data wire form, refused writes and FirmwareCapable.
 */
#include "sysex2/SysEx2TestSupport.h"
#include "sysex2/SysEx2ValueCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Mode = QuorvaneDevice::DeviceMode;


// Each textOf overload renders one result type of a device read as the text the case tables hold,
// so every read, whatever its type, is compared as a string.
std::string textOf(const std::string& value) { return value; }
std::string textOf(int value) { return std::to_string(value); }
std::string textOf(bool value) { return value ? "true" : "false"; }
// Any mode other than Application prints as "boot loader", which is what a read missing its value
// gives in the DevOpMode row.
std::string textOf(Mode mode) { return mode == Mode::Application ? "application" : "boot loader"; }
std::string textOf(const QuorvaneDevice::DevFirmwareVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision) + "." +
           std::to_string(v.build);
}
// Two dotted fields, for example 2 and 1 give "2.1".
std::string textOf(const QuorvaneDevice::DevHardwareVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor);
}
// Decimal bytes separated by single spaces, for example {1, 3, 6} gives "1 3 6". An empty list
// gives "", the same text as an empty string read.
std::string textOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        // The separator is added only once text is non-empty, so there is no leading space.
        text += (text.empty() ? "" : " ") + std::to_string(byte);
    }
    return text;
}

// How a read ended, as text: its value, "broken" for a broken promise, or the error. With the
// unit, every answer it was asked for has been handed over first: a broken promise's error is
// released on the unit's thread, and the wait orders that before this thread looks at it.
template <typename T>
std::string outcome(std::future<T> future, const Unit* unit = nullptr) {
    // The wait is bounded by patience, so a future that never completes yields "never ready"
    // instead of hanging the test, and get is never called on it.
    if (future.wait_for(patience) != std::future_status::ready) {
        return "never ready";
    }
    // Waits until the unit has answered as many requests as it has recorded, so per-request checks
    // that follow see all of the traffic.
    if (unit) {
        EXPECT_TRUE(unit->waitForAnswers(unit->requests().size(), patience));
    }
    try {
        // get rethrows whatever the future stored, and the two handlers below sort these
        // exceptions by kind.
        return textOf(future.get());
    } catch (const std::future_error& e) {
        // A broken promise becomes "broken", the wrongType value of the preset, jack and
        // hardware-version rows. Other future errors keep their own text.
        return e.code() == std::future_errc::broken_promise ? "broken" : e.what();
    } catch (const std::exception& e) {
        // Other exceptions get the "error: " prefix, which the selector test expects in front of
        // the device's out-of-range messages.
        return std::string("error: ") + e.what();
    }
}

using Read = std::function<std::string(SysEx2Device&, const Unit&)>;

// Error lines the device logs when a reply has the wrong type. The log entry is this text followed
// by " response type=" and the reply's type number.
constexpr const char* parmLine = "SysEx2Device::getParmImp get a response with wrong response type";
constexpr const char* hardwareLine = "SysEx2Device::getHardwareInfoParamImp get a response with wrong response type";
constexpr const char* presetNumberLine = "SysEx2Device::PresetNumber get a response with wrong response type";
constexpr const char* presetNameLine = "SysEx2Device::PresetName get a response with wrong response type";

// One row per device read. Both tests below walk the same rows, so a new read is added here once
// and is checked in both ways.
struct ReadCase {
    std::string name;
    Read read;
    // True when a second read is answered without a new GetParmVal request.
    bool cached;
    std::string value;       // from the unit of the fixture
    std::string wrongType;   // answered with an Ack
    const char* errorLine;   // written then; nullptr: none
    std::string missing;     // answered without the value
};

// A read of the tables: calls the operation and tells how it ended.
template <typename Call>
Read reading(Call call) {
    // Captures the call by value and passes the unit to outcome, so the unit's answers have been
    // handed over before the result is inspected.
    return [call](SysEx2Device& d, const Unit& u) { return outcome(call(d), &u); };
}

// Cached rows are the identity values. Device name, user data, preset and hardware-info reads, the
// port-name maximum and notification classes are asked each time. Under a wrong reply type, string
// reads give "" and numbers give 0, while HardwareVersion and the preset and hardware-info reads
// break their promise. A missing value gives zeros, "" or "boot loader". MIDIPortNameMax and
// NotificationClassSupport log nothing.
std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases{
        {"GetProductName", reading([](SysEx2Device& d) { return d.GetProductName(); }), true, "Velmora X4", "",
         parmLine, ""},
        {"GetSerialNumber", reading([](SysEx2Device& d) { return d.GetSerialNumber(); }), true, "0ABCDEF12", "",
         parmLine, ""},
        {"DevInfoString2", reading([](SysEx2Device& d) { return d.DevInfoString2(); }), true, "rev B", "", parmLine,
         ""},
        {"DevModelCode", reading([](SysEx2Device& d) { return d.DevModelCode(); }), true, "vx4-8", "", parmLine, ""},
        {"FirmwareVersion", reading([](SysEx2Device& d) { return d.FirmwareVersion(); }), true, "1.4.2.0", "0.0.0.0",
         parmLine, "0.0.0.0"},
        {"HardwareVersion", reading([](SysEx2Device& d) { return d.HardwareVersion(); }), true, "2.1", "broken",
         parmLine, "0.0"},
        {"DevOpMode", reading([](SysEx2Device& d) { return d.DevOpMode(); }), true, "application", "application",
         parmLine, "boot loader"},
        {"DevMIDIPortInfo", reading([](SysEx2Device& d) { return d.DevMIDIPortInfo(); }), true, "2", "0", parmLine,
         "0"},
        {"GetPresetMax", reading([](SysEx2Device& d) { return d.GetPresetMax(); }), true, "127", "0", parmLine, "0"},
        {"GetPresetNameMax", reading([](SysEx2Device& d) { return d.GetPresetNameMax(); }), true, "16", "0", parmLine,
         "0"},
        {"GetDevName", reading([](SysEx2Device& d) { return d.GetDevName(); }), false, "Stage Left", "", parmLine, ""},
        {"DevUserData", reading([](SysEx2Device& d) { return d.DevUserData(); }), false, "-42", "0", parmLine, "0"},
        {"PresetNumber", reading([](SysEx2Device& d) { return d.PresetNumber(); }), false, "3", "broken",
         presetNumberLine, "0"},
        {"PresetName(5)", reading([](SysEx2Device& d) { return d.PresetName(5); }), false, "Strings", "broken",
         presetNameLine, ""},
        {"PresetName()", reading([](SysEx2Device& d) { return d.PresetName(); }), false, "Piano", "broken",
         presetNameLine, ""},
        {"HardwareInfoName1", reading([](SysEx2Device& d) { return d.HardwareInfoName1(1); }), false, "DIN 1",
         "broken", hardwareLine, ""},
        {"HardwareInfoName2", reading([](SysEx2Device& d) { return d.HardwareInfoName2(1); }), false, "DIN 2",
         "broken", hardwareLine, ""},
        {"MIDIPortNameMax", reading([](SysEx2Device& d) { return d.MIDIPortNameMax(); }), false, "24", "0", nullptr,
         "0"},
        {"NotificationClassSupport", reading([](SysEx2Device& d) { return d.NotificationClassSupport(); }), false,
         "1 3 6", "", nullptr, ""},
    };
    // The device integers; the fixture's unit holds each id as its value.
    using IntRead = std::future<int> (QuorvaneDevice::*)();
    // Each id is paired with its member-function pointer. The fixture stores each id as its own
    // value, so the expected text of a row is the id itself.
    const std::pair<int, IntRead> integers[] = {
        {7, &QuorvaneDevice::DevInfoInt7},   {8, &QuorvaneDevice::DevInfoInt8},   {9, &QuorvaneDevice::DevInfoInt9},
        {10, &QuorvaneDevice::DevInfoInt10}, {11, &QuorvaneDevice::DevInfoInt11}, {12, &QuorvaneDevice::DevInfoInt12},
        {13, &QuorvaneDevice::DevInfoInt13}, {14, &QuorvaneDevice::DevInfoInt14}, {15, &QuorvaneDevice::DevInfoInt15},
        {16, &QuorvaneDevice::DevInfoInt16}, {17, &QuorvaneDevice::DevInfoInt17}, {22, &QuorvaneDevice::DevInfoInt22},
        {23, &QuorvaneDevice::DevInfoInt23}, {24, &QuorvaneDevice::DevInfoInt24},
    };
    // Every device integer becomes a kept row whose value is its id. The member pointers belong to
    // QuorvaneDevice, so the device is reached through a cast to that type before the call.
    for (const auto& [id, read] : integers) {
        cases.push_back({"DevInfoInt" + std::to_string(id),
                         reading([read = read](SysEx2Device& d) { return (static_cast<QuorvaneDevice&>(d).*read)(); }),
                         true, std::to_string(id), "0", parmLine, "0"});
    }
    // The table is rebuilt on every call, so each test gets fresh Read objects.
    return cases;
}

// Each test gets a fresh unit and device. The constructor adds to the unit the parameters that the
// rows for names, integers, user data, port names and presets expect.
class IdentityReads : public ::testing::Test {
protected:
    IdentityReads() {
        // The identity string is what DevInfoString2 expects ("rev B").
        unit.setParameterString(deviceInfo, {}, DeviceInfoParm::identityString, "rev B");
        // Ids 7 to 17 and 22 to 24 match the integers table exactly. Each stores its own id as
        // value, so DevInfoInt15 reads 15.
        for (std::uint8_t id : {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 22, 23, 24}) {
            unit.setParameterInt(deviceInfo, {}, id, id, 1);
        }
        unit.setParameterString(deviceInfo, {}, DeviceInfoParm::deviceName, "Stage Left");
        // User data is stored in its encoded wire form, so the device has to decode it to give
        // "-42".
        unit.setParameter(deviceInfo, {}, DeviceInfoParm::userData, encodeUserData(-42));
        unit.setParameterInt(SysEx2DataType::MIDIInfo, {}, MIDIInfoParm::portNameMax, 24, 1);
        unit.setParameter(deviceFeature, {}, DeviceFeatureParm::presetNumber, {3});
        // Preset names are stored under the presetNumber argument: 3 is "Piano", the row for
        // PresetName(), and 5 is "Strings".
        unit.setParameterString(deviceFeature, {{SysEx2Arg::presetNumber, 3}}, DeviceFeatureParm::presetName, "Piano");
        unit.setParameterString(deviceFeature, {{SysEx2Arg::presetNumber, 5}}, DeviceFeatureParm::presetName,
                                "Strings");
    }

    // Counts only GetParmVal requests, so tests measure how many reads reached the unit by taking
    // the difference before and after.
    std::size_t reads() const { return unit.requestsOfType(SysEx2MsgType::GetParmVal).size(); }

    // Declared first, so it is constructed before env and destroyed after it, and it spans
    // everything env does.
    RecordedLog log;
    DeviceAndUnit<> env;
    // These references are bound after env is built because they are declared after it.
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;
};

// Each row is read twice in a row. A kept answer adds one request and any other read adds two, and
// no row may log anything.
TEST_F(IdentityReads, ValuesAndWhatIsAskedAgain) {
    for (const auto& c : readCases()) {
        SCOPED_TRACE(c.name);
        const std::size_t before = reads();
        EXPECT_EQ(c.read(device, unit), c.value);
        EXPECT_EQ(c.read(device, unit), c.value);
        EXPECT_EQ(reads() - before, c.cached ? 1u : 2u);
    }
    EXPECT_TRUE(log.lines().empty());
}

// A failed answer gives the read's failure outcome and keeps nothing: the next read asks again.
TEST_F(IdentityReads, WrongAnswerTypeAndMissingValue) {
    // Per row: a wrong-type reply, then a reply missing the value, then a normal read, all on the
    // same device.
    for (const auto& c : readCases()) {
        SCOPED_TRACE(c.name);
        const std::size_t linesBefore = log.lines().size();
        // Many rows share parmLine, so matches counted before this row are subtracted out to find
        // the one new line.
        const std::size_t sameLineBefore = c.errorLine ? log.matching(LogLevel::ERROR, c.errorLine).size() : 0;
        unit.injectFault(Unit::Fault::wrongReplyType(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
        EXPECT_EQ(c.read(device, unit), c.wrongType);
        if (c.errorLine) {
            const auto lines = log.matching(LogLevel::ERROR, c.errorLine);
            ASSERT_EQ(lines.size(), sameLineBefore + 1);
            // lines.back() is the newest match, the line written for this row's read.
            EXPECT_EQ(lines.back(), std::string(c.errorLine) + " response type=64");
        }
        // At most one new line in total: the error line, and nothing for rows without one.
        EXPECT_EQ(log.lines().size(), linesBefore + (c.errorLine ? 1 : 0));

        unit.injectFault(Unit::Fault::missingId(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
        EXPECT_EQ(c.read(device, unit), c.missing);
        // The count is still what the wrong-type read left, so a missing value writes nothing.
        EXPECT_EQ(log.lines().size(), linesBefore + (c.errorLine ? 1 : 0)) << "a missing value is not logged";

        // Even kept rows must ask again here, which shows that neither failure stored a value.
        const std::size_t before = reads();
        EXPECT_EQ(c.read(device, unit), c.value);
        EXPECT_EQ(reads(), before + 1) << "asked again";
    }
}

// A version record of the wrong length reads as zeros and is not kept. The good record at the end
// is read, kept, and answered from then on.
TEST_F(IdentityReads, VersionRecordsNeedTheirExactLength) {
    struct Case {
        std::uint8_t id;
        const char* bytes;
        Read read;
        const char* expected;
    };
    const Read firmware = reading([](SysEx2Device& d) { return d.FirmwareVersion(); });
    const Read hardware = reading([](SysEx2Device& d) { return d.HardwareVersion(); });
    // Firmware of 3 or 5 bytes and hardware of 1 or 3 bytes read as zeros. The last case is a
    // 4-byte firmware record, read as 2.0.7.3.
    const Case cases[] = {
        {DeviceInfoParm::firmwareVersion, "01 02 03", firmware, "0.0.0.0"},
        {DeviceInfoParm::firmwareVersion, "01 02 03 04 05", firmware, "0.0.0.0"},
        {DeviceInfoParm::hardwareVersion, "01", hardware, "0.0"},
        {DeviceInfoParm::hardwareVersion, "01 02 03", hardware, "0.0"},
        {DeviceInfoParm::firmwareVersion, "02 00 07 03", firmware, "2.0.7.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Each case overwrites the unit's record, so the read shows only this case's bytes.
        unit.setParameter(deviceInfo, {}, c.id, hex(c.bytes));
        const std::size_t before = reads();
        EXPECT_EQ(c.read(device, unit), c.expected);
        EXPECT_EQ(reads(), before + 1) << "a malformed record is not kept; a good one answers from now on";
    }
    // Called without the unit: the kept value is already there and no request is sent.
    EXPECT_EQ(outcome(device.FirmwareVersion()), "2.0.7.3");
}

// Requests that choose their preset or jack by selector name the one the caller meant.
TEST_F(IdentityReads, SelectorsOfPresetAndJackReads) {
    // All four reads are started before any is awaited, and their requests are checked below in
    // this order.
    auto name = device.PresetName(5);
    auto current = device.PresetName();
    auto jack = device.HardwareInfoName2(9);
    auto number = device.PresetNumber();
    EXPECT_EQ(outcome(std::move(name)), "Strings");
    EXPECT_EQ(outcome(std::move(current)), "Piano");
    // The unit has no name for jack 9, so the read gives an empty string.
    EXPECT_EQ(outcome(std::move(jack)), "");
    EXPECT_EQ(outcome(std::move(number)), "3");

    const auto requests = unit.requestsOfType(SysEx2MsgType::GetParmVal);
    ASSERT_EQ(requests.size(), 4u);
    // PresetName(5) sends presetNumber 5, PresetName() sends presetSelector 0,
    // HardwareInfoName2(9) sends hardware type 2 with index 9, and PresetNumber sends no
    // arguments.
    const std::map<int, std::uint8_t> expected[] = {{{SysEx2Arg::presetNumber, 5}},
                                                     {{SysEx2Arg::presetSelector, 0}},
                                                     {{SysEx2Arg::hardwareType, 2}, {SysEx2Arg::hardwareIndex, 9}},
                                                     {}};
    const std::uint8_t ids[] = {DeviceFeatureParm::presetName, DeviceFeatureParm::presetName,
                                HardwareInfoParm::hardwareString, DeviceFeatureParm::presetNumber};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto args = blockOf<const DataBlockArgVal>(*requests[i], DataBlockArgVal::blockType);
        // A request without an arguments block is compared as an empty map, the expectation for
        // PresetNumber.
        EXPECT_EQ((args ? args->args : std::map<int, std::uint8_t>{}), expected[i]);
        const auto list = blockOf<const DataBlockParmList>(*requests[i], DataBlockParmList::blockType);
        ASSERT_TRUE(list);
        // Each request asks for exactly one parameter id.
        EXPECT_EQ(list->ids, std::vector<std::uint8_t>{ids[i]});
    }

    // A selector travels in seven bits: 128 would name preset 0, so nothing is sent.
    for (const int preset : {128, -1}) {
        // Both 128 and -1 are refused before anything is sent, and the future carries the error.
        EXPECT_EQ(outcome(device.PresetName(preset)), "error: PresetName: preset " + std::to_string(preset) +
                                                          " does not fit in a 7-bit SysEx byte; nothing sent");
    }
    EXPECT_EQ(outcome(device.HardwareInfoName1(200)),
              "error: HardwareInfoName1: jack 200 does not fit in a 7-bit SysEx byte; nothing sent");
    // Still the four requests from above, so none of the three refused reads reached the unit.
    EXPECT_EQ(env.requestsBeforeMarker().size(), 4u);
    // Each refusal is also logged as an error: three in total.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "does not fit in a 7-bit SysEx byte").size(), 3u);
}

class UserDataAndName : public IdentityReads {
protected:
    // The writes and commands the unit has seen, in order: "write 65", "write 64", "save".
    std::vector<std::string> writesAndSaves() {
        std::vector<std::string> seen;
        for (const auto& request : env.requestsBeforeMarker()) {
            if (request->msgType == SysEx2MsgType::SetParmVal) {
                const auto values = blockOf<const DataBlockParmVal>(*request, DataBlockParmVal::blockType);
                // The first parameter id in the values block: 65 for user data and 64 for the
                // name. A request without that block is recorded as "write 0".
                seen.push_back("write " + std::to_string(values ? values->values.begin()->first : 0));
            } else if (request->msgType == SysEx2MsgType::SetCmdVal) {
                const auto commands = blockOf<const DataBlockCmdVal>(*request, DataBlockCmdVal::blockType);
                const CmdValEntry& entry = commands->commands.begin()->second;
                // Only a command with cmd 2 and action 2 counts as a save.
                seen.push_back(entry.cmd == 2 && entry.action == 2 ? "save" : "other command");
            }
        }
        return seen;
    }
};

// The wire form is two bytes 00 01 followed by the value sign-extended into nine 7-bit groups,
// most significant first. For example, 128 is 1 * 128 + 0, so its last two groups are 01 00, and
// -1 fills every group with 7F.
TEST_F(UserDataAndName, UserDataRoundTripsWithItsWireForm) {
    struct Case {
        std::int32_t value;
        const char* wire; // nullptr: only the round trip is checked
    };
    const Case cases[] = {
        {5, "00 01 00 00 00 00 00 00 00 00 05"},
        {128, "00 01 00 00 00 00 00 00 00 01 00"},
        {-1, "00 01 7F 7F 7F 7F 7F 7F 7F 7F 7F"},
        {0, "00 01 00 00 00 00 00 00 00 00 00"},
        {123456, nullptr},
        {-123456, nullptr},
        {std::numeric_limits<std::int32_t>::max(), "00 01 00 00 00 00 07 7F 7F 7F 7F"},
        {std::numeric_limits<std::int32_t>::min(), "00 01 7F 7F 7F 7F 78 00 00 00 00"},
    };
    std::vector<std::string> expectedTraffic;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each write is answered true, stored by the unit in the wire form, and read back as the
        // same value.
        EXPECT_EQ(outcome(device.SetDevUserData(c.value)), "true");
        if (c.wire) {
            EXPECT_EQ(unit.parameter(deviceInfo, {}, DeviceInfoParm::userData), hex(c.wire));
        }
        EXPECT_EQ(outcome(device.DevUserData()), std::to_string(c.value));
        expectedTraffic.insert(expectedTraffic.end(), {"write 65", "save"});
    }
    EXPECT_EQ(writesAndSaves(), expectedTraffic) << "each write is followed by its save";
}

TEST_F(UserDataAndName, RefusedWritesAnswerFalseAndStillSave) {
    // The first two SetParmVal requests are refused with error code 4.
    unit.injectFault(Unit::Fault::withErrorCode(4, Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal)).times(2));
    EXPECT_EQ(outcome(device.SetDevUserData(99)), "false");
    EXPECT_EQ(outcome(device.SetDevName("Desk")), "false");
    // A save follows each write even when the write was refused.
    EXPECT_EQ(writesAndSaves(), (std::vector<std::string>{"write 65", "save", "write 64", "save"}));
    EXPECT_EQ(outcome(device.DevUserData()), "-42") << "the unit kept its value";
    EXPECT_EQ(outcome(device.GetDevName()), "Stage Left");

    // The fault covered two writes only, so this third one is accepted.
    EXPECT_EQ(outcome(device.SetDevName("Desk")), "true");
    // GetDevName is not kept, so it asks the unit and sees the new name.
    EXPECT_EQ(outcome(device.GetDevName()), "Desk") << "the name is read anew";
    EXPECT_TRUE(log.matching(LogLevel::ERROR, "").empty()) << "a refused write is answered, not logged";
}

// Two fields drive each case, the model code and the port-information bytes. The other fields
// record whether the model code is read first, the expected answer and the expected printout.
struct CapabilityCase {
    const char* name;
    const char* modelCode;
    const char* portInformation; // DeviceInfo 19
    bool modelCodeReadFirst;
    bool capable;
    const char* printed;
};

// A vx4 model code or an empty one takes the port B path. A lumbrx code takes the port A path,
// which also prints the second byte and then the first byte of the port information in decimal, so
// 11 02 prints 2 then 17.
const CapabilityCase capabilityCases[] = {
    {"port B unit", "vx4-8", "02 00 00", false, true, "firmware port is B\n"},
    {"port B unit, model code read before", "vx4-8", "02 00 00", true, true, "firmware port is B\n"},
    {"port B unit on another port", "vx4-8", "01 00 00", false, false, "firmware port is B\n"},
    {"unit without a model code", "", "02 00 00", false, true, "firmware port is B\n"},
    {"port A model, second value 17", "lumbrx-2D", "11 02 00 00", false, true, "firmware port is A\n2\n17\n"},
    {"port A model, second value 17, model code read before", "lumbrx-1U", "11 02 00 00", true, true,
     "firmware port is A\n2\n17\n"},
    {"port A model, second value 18", "lumbrx-2U", "12 02 00 00", false, false, "firmware port is A\n2\n18\n"},
    {"port A model on another port", "lumbrx-2D", "00 03 00 00", false, false, "firmware port is A\n3\n0\n"},
};

// Each case builds its own log, unit and device, so a kept answer from one case cannot reach the
// next.
TEST(FirmwareCapable, ComputedFromTheModelCodeAndKept) {
    for (const auto& c : capabilityCases) {
        SCOPED_TRACE(c.name);
        RecordedLog log;
        DeviceAndUnit<> env;
        env.unit.setParameterString(deviceInfo, {}, DeviceInfoParm::modelCode, c.modelCode);
        env.unit.setParameter(deviceInfo, {}, DeviceInfoParm::midiPortInfo, hex(c.portInformation));
        // Reading the model code first must not change the answer or the number of requests.
        if (c.modelCodeReadFirst) {
            EXPECT_EQ(outcome(env.device->DevModelCode()), c.modelCode);
        }
        ::testing::internal::CaptureStdout();
        const std::string answer = outcome(env.device->FirmwareCapable());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, textOf(c.capable));
        EXPECT_EQ(printed, c.printed);

        // A zero wait shows the second call is answered from the kept result without a round trip.
        auto again = env.device->FirmwareCapable();
        ASSERT_EQ(again.wait_for(0s), std::future_status::ready) << "kept";
        EXPECT_EQ(again.get(), c.capable);
        // Two requests in total even when DevModelCode ran first: its answer is reused instead of
        // asked again.
        EXPECT_EQ(env.unit.requestsOfType(SysEx2MsgType::GetParmVal).size(), 2u)
            << "the model code and DeviceInfo 19, once each";
    }
}

// When the model code is never answered, FirmwareCapable gives false after warning, asks nothing
// further, and keeps nothing.
TEST(FirmwareCapable, SilentModelCodeAnswersFalseWithoutKeepingIt) {
    RecordedLog log;
    DeviceAndUnit<> env;
    // Only requests for the model-code parameter go unanswered.
    env.unit.injectFault(Unit::Fault::noAnswer(Unit::RequestMatch{}.withParameter(DeviceInfoParm::modelCode)));

    ::testing::internal::CaptureStdout();
    const std::string answer = outcome(env.device->FirmwareCapable());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, "false");
    EXPECT_EQ(printed, "firmware port check failed overall\n");
    EXPECT_EQ(log.matching(LogLevel::WARN, "FirmwareCapable: inner result not ready within 200 ms").size(), 1u);
    // The port-information parameter was never asked for.
    ASSERT_EQ(env.requestsBeforeMarker().size(), 1u) << "only the model code was asked for";

    ::testing::internal::CaptureStdout();
    // The failure was not kept: the second call asks again and, once answered, gives true.
    EXPECT_EQ(outcome(env.device->FirmwareCapable()), "true") << "asked again once the unit answers";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "firmware port is B\n");
}

} // namespace
