// The USB family against the simulated unit: USB device and host reads, the bounded composite
// counts, the jack number by model, reservations by command and field by field, clearing
// without ever reserving, the refusals of what cannot travel, and the set-ups this generation
// does not have.

#include "sysex2/SysEx2TestSupport.h"

#include "support/StandardStreamCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Fault = Unit::Fault;
using Match = Unit::RequestMatch;
using Requests = std::vector<std::shared_ptr<const SysEx2Message>>;

// The data type used for the jack and attached-device reads in these tests.
constexpr int hardware = SysEx2DataType::HardwareInfo;
// The selectors that address MIDI port 3, the host port these tests read from and reserve on.
const Unit::Selectors hostPort3{{SysEx2Arg::midiPort, 3}};

// True for a SetCmdVal with exactly one command entry whose cmd and action are both 2. The counts
// and order checks below use it to spot that request.
bool isSaveGlobal(const SysEx2Message& m) {
    const auto commands = blockOf<const DataBlockCmdVal>(m, DataBlockCmdVal::blockType);
    return m.msgType == SysEx2MsgType::SetCmdVal && commands && commands->commands.size() == 1u &&
           commands->commands.begin()->second.cmd == 2 && commands->commands.begin()->second.action == 2;
}

// Returns the first command entry of a SetCmdVal when that entry has cmd 6 and action 8. Any other
// request gives null.
const CmdValEntry* reservationCommand(const SysEx2Message& m) {
    const auto commands = blockOf<const DataBlockCmdVal>(m, DataBlockCmdVal::blockType);
    if (m.msgType != SysEx2MsgType::SetCmdVal || !commands || commands->commands.empty()) {
        return nullptr;
    }
    const CmdValEntry& entry = commands->commands.begin()->second;
    // Only the first entry is looked at, so a command with more entries matches only when its
    // first entry is cmd 6 with action 8.
    return entry.cmd == 6 && entry.action == 8 ? &entry : nullptr;
}

// The parameter ids written, in the order sent, with the first byte of each value ("41=1").
std::vector<std::string> fieldWrites(const Requests& requests) {
    // Requests of any other type are skipped. Within one write, the ids come out in the order of
    // the block's value map.
    std::vector<std::string> writes;
    for (const auto& request : requests) {
        if (request->msgType != SysEx2MsgType::SetParmVal) {
            continue;
        }
        const auto values = blockOf<const DataBlockParmVal>(*request, DataBlockParmVal::blockType);
        for (const auto& [id, bytes] : values->values) {
            // Only id 41 shows its first byte. That lets the tests tell writing 1 apart from
            // writing 0, while the other ids are checked by order alone.
            writes.push_back(std::to_string(id) + (id == 41 ? "=" + std::to_string(bytes.at(0)) : ""));
        }
    }
    return writes;
}

// Counts the requests that satisfy the given predicate, such as isSaveGlobal or
// isReservationCommand.
std::size_t countOf(const Requests& requests, bool (*is)(const SysEx2Message&)) {
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const auto& request) { return is(*request); }));
}

bool isReservationCommand(const SysEx2Message& m) { return reservationCommand(m) != nullptr; }

// Returns the request's argument block as a key-to-byte map, or an empty map when the request has
// no such block.
std::map<int, std::uint8_t> argumentsOf(const SysEx2Message& m) {
    const auto args = blockOf<const DataBlockArgVal>(m, DataBlockArgVal::blockType);
    return args ? args->args : std::map<int, std::uint8_t>{};
}

// How an operation ended: its value as text, "out of range", "error" or "late".
template <typename T>
std::string outcomeOf(std::future<T> future) {
    // Waits at most `patience`. A future that is still pending then is reported as "late" without
    // being read.
    if (future.wait_for(patience) != std::future_status::ready) {
        return "late";
    }
    try {
        // Strings are returned as they are. Numbers and bools go through to_string, so true and
        // false appear as "1" and "0".
        if constexpr (std::is_same_v<T, std::string>) {
            return future.get();
        } else {
            return std::to_string(future.get());
        }
    } catch (const std::out_of_range&) {
        return "out of range";
    } catch (const std::exception&) {
        return "error";
    }
}

// Each test gets a new simulated unit with a device attached to it. The api reference reaches the
// same object through the QuorvaneDevice interface, so some calls are made through the interface
// and others through SysEx2Device directly.
class UsbHost : public ::testing::Test {
protected:
    RecordedLog log; // first: outlives every thread below
    DeviceAndUnit<> env;
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;
    QuorvaneDevice& api = device;

    // Reads the unit's copy of a port 3 field. An absent field reads as empty bytes, so it
    // compares equal to ByteVector{}.
    ByteVector stored(std::uint8_t id) { return unit.parameter(portInfo, hostPort3, id).value_or(ByteVector{}); }
    // Reads a field of the attached device with the given index on host jack 1. The selectors
    // match those the device sends for GetUSBHMIDIVName(1, 2) in the request test below.
    ByteVector attached(int index, std::uint8_t id) {
        return unit.parameter(hardware, {{3, 4}, {4, 1}, {8, static_cast<std::uint8_t>(index)}}, id)
            .value_or(ByteVector{});
    }
    // Sets the unit's model code: string parameter 3 of DeviceInfo, with no selectors.
    void setModel(const std::string& model) { unit.setParameterString(SysEx2DataType::DeviceInfo, {}, 3, model); }
    // Makes the unit answer every SetCmdVal carrying command 6 with error code 5, so the
    // reservation command is refused.
    void refuseReservationCommand() {
        unit.injectFault(Fault::withErrorCode(5, Match::ofType(SysEx2MsgType::SetCmdVal).withCommand(6)));
    }
    // Builds a fault that keeps the unit from answering reads of one parameter of one data type.
    // The operation's future then stays pending and shows up as "late".
    Fault holdRead(int dataType, std::uint8_t id) {
        return Fault::holdAnswer(Match::ofType(SysEx2MsgType::GetParmVal).withDataType(dataType).withParameter(id));
    }
};

// The expected values are the simulated unit's contents. A device that is not attached (3) reads
// as an empty name, not as an error.
TEST_F(UsbHost, ReadsOfTheUsbJacksTheAttachedDevicesAndAHostPort) {
    struct Case {
        const char* what;
        std::function<std::string()> read;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"device jack name", [&] { return outcomeOf(api.HardwareInfoName3(1)); }, "USB Device 1"},
        {"device integer 17", [&] { return outcomeOf(api.USBDInfo17(1)); }, "1"},
        {"device integer 18", [&] { return outcomeOf(api.USBDInfo18(1)); }, "16"},
        {"device port count", [&] { return outcomeOf(api.GetUSBDPortCount(1)); }, "8"},
        {"host jack name", [&] { return outcomeOf(api.HardwareInfoName4(1)); }, "USB Host 1"},
        {"host integer 32", [&] { return outcomeOf(api.USBHMIDIInfo32(1)); }, "1"},
        {"host integer 33", [&] { return outcomeOf(api.USBHMIDIInfo33(1)); }, "5"},
        {"attached devices", [&] { return outcomeOf(api.GetUSBHMIDIPortCount(1)); }, "2"},
        {"host integer 35", [&] { return outcomeOf(api.USBHMIDIInfo35(1)); }, "3"},
        {"host integer 36", [&] { return outcomeOf(api.USBHMIDIInfo36(1)); }, "4"},
        {"vendor id of 2", [&] { return outcomeOf(api.USBHMIDIInfo40(1, 2)); }, std::to_string(0x07CF)},
        {"product id of 2", [&] { return outcomeOf(api.USBHMIDIInfo41(1, 2)); }, std::to_string(0x6803)},
        {"vendor of 1", [&] { return outcomeOf(api.GetUSBHMIDIVName(1, 1)); }, "Maker One"},
        {"product of 2", [&] { return outcomeOf(api.GetUSBHMIDIPName(1, 2)); }, "Pads 16"},
        {"serial of 2", [&] { return outcomeOf(api.GetUSBHMIDISerialNum(1, 2)); }, "SN-0002"},
        {"inputs of 1", [&] { return outcomeOf(api.GetUSBHMIDIPortCountIn(1, 1)); }, "2"},
        {"outputs of 1", [&] { return outcomeOf(api.GetUSBHMIDIPortCountOut(1, 1)); }, "4"},
        {"integer 47 of 2", [&] { return outcomeOf(api.USBHMIDIInfo47(1, 2)); }, "2"},
        {"a device not attached", [&] { return outcomeOf(api.GetUSBHMIDIVName(1, 3)); }, ""},
        {"host vendor id", [&] { return outcomeOf(api.USBHostVendorID(3)); }, std::to_string(0x0499)},
        {"host product id", [&] { return outcomeOf(api.USBHostProductID(3)); }, std::to_string(0x1503)},
        {"host vendor", [&] { return outcomeOf(api.USBHostVendorName(3)); }, "Maker One"},
        {"host product", [&] { return outcomeOf(api.USBHostProductName(3)); }, "Keys 61"},
        {"host serial", [&] { return outcomeOf(api.GetUSBHostSerialNumber(3)); }, "SN-0001"},
        {"host port number", [&] { return outcomeOf(api.USBHostPortNumber(3)); }, "1"},
        {"host port count", [&] { return outcomeOf(api.USBHostInfo37And38(3)); }, "4"},
        {"reserved", [&] { return outcomeOf(api.USBHostReserve(3)); }, "0"},
        {"reserved vendor id", [&] { return outcomeOf(api.USBReserveVendorID(3)); }, "0"},
        {"reserved vendor", [&] { return outcomeOf(api.USBReserveVendorName(3)); }, ""},
        {"reserved port number", [&] { return outcomeOf(api.USBReservePortNumber(3)); }, "0"},
    };
    // The label is streamed after the check, so a mismatch names the read that went wrong.
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(), c.expected) << c.what;
    }
}

// Each read is waited on before the next is made, so the three requests are recorded in call
// order.
TEST_F(UsbHost, HardwareReadsNameTheJackAndTheAttachedDeviceOnlyWhenThereIsOne) {
    auto count = api.GetUSBDPortCount(1);
    auto name = api.GetUSBHMIDIVName(1, 2);
    auto reserved = api.USBHostReserve(3);
    valueWithin(count);
    valueWithin(name);
    valueWithin(reserved);
    // Only the requests recorded before the marker are counted.
    const Requests requests = env.requestsBeforeMarker();
    ASSERT_EQ(requests.size(), 3u);
    // The device jack count sends two argument pairs, and the attached device's name adds a third
    // pair for device 2. The host port read sends only its port.
    EXPECT_EQ(argumentsOf(*requests[0]), (std::map<int, std::uint8_t>{{3, 3}, {4, 1}}));
    EXPECT_EQ(argumentsOf(*requests[1]), (std::map<int, std::uint8_t>{{3, 4}, {4, 1}, {8, 2}}));
    EXPECT_EQ(argumentsOf(*requests[2]), (std::map<int, std::uint8_t>{{5, 3}}));
}

// The jack for a USB device port depends on the model. Each case gets a new unit so that no model
// is carried over from an earlier case.
TEST_F(UsbHost, JackNumberFollowsTheModel) {
    struct Case {
        const char* model;
        int port;
        int jack;
    };
    for (const Case& c : {Case{"lumbrx-1U", 17, 1}, Case{"lumbrx-1U", 18, 2}, Case{"lumbrx-2D", 18, 1},
                          Case{"lumbrx-2D", 19, 2}, Case{"lumbrx-2U", 19, 2}, Case{"vx4-8", 30, 1}}) {
        DeviceAndUnit<> fresh;
        fresh.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, 3, c.model);
        QuorvaneDevice& freshApi = *fresh.device;
        auto jack = freshApi.USBDJackNumber(c.port);
        // The answer is ready at once, before any waiting.
        EXPECT_EQ(jack.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(valueWithin(jack), c.jack) << c.model << " port " << c.port;
    }
    // With the model read held, the port-20 call still gives jack 1 instead of failing.
    setModel("lumbrx-1U");
    unit.injectFault(holdRead(SysEx2DataType::DeviceInfo, 3));
    auto late = api.USBDJackNumber(20);
    EXPECT_EQ(valueWithin(late), 1) << "a late model code keeps jack 1";
}

// The answer is the larger of the attached device's input and output counts: 2 inputs and 4
// outputs give 4.
TEST_F(UsbHost, LargerCountIsBoundedAndNeverMadeUp) {
    auto both = api.USBHMIDIPortCountMax(1, 1);
    // Ready at once: both counts are answered before the call returns.
    EXPECT_EQ(both.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(outcomeOf(std::move(both)), "4");

    // With one count held, the other count is answered as it is, not a larger guessed one.
    unit.injectFault(holdRead(hardware, HardwareInfoParm::usbHostPortCountOut));
    EXPECT_EQ(outcomeOf(api.USBHMIDIPortCountMax(1, 1)), "2") << "the output count held: the input's";

    unit.injectFault(holdRead(hardware, HardwareInfoParm::usbHostPortCountIn));
    EXPECT_EQ(outcomeOf(api.USBHMIDIPortCountMax(1, 1)), "4") << "the input count held: the output's";

    // Both counts held: the future fails, and exactly one ERROR line with this text is logged.
    unit.injectFault(holdRead(hardware, HardwareInfoParm::usbHostPortCountIn));
    unit.injectFault(holdRead(hardware, HardwareInfoParm::usbHostPortCountOut));
    EXPECT_EQ(outcomeOf(api.USBHMIDIPortCountMax(1, 1)), "error");
    EXPECT_EQ(log.matching(LogLevel::ERROR, "USBHMIDIPortCountMax: neither count came").size(), 1u);

    // Holding both port fields 37 and 38 also makes the port count fail instead of giving a
    // default.
    unit.injectFault(holdRead(portInfo, MIDIPortInfoParm::usbHostInteger37));
    unit.injectFault(holdRead(portInfo, MIDIPortInfoParm::usbHostInteger38));
    EXPECT_EQ(outcomeOf(api.USBHostInfo37And38(3)), "error");
}

// A host port's details are asked of the unit at every read, never answered from an earlier one:
// the unit's values change between the reads.
TEST_F(UsbHost, HostPortReadsAskTheUnitEveryTime) {
    // Each step first sets one field on the unit, then makes the read. The expected value can only
    // come from a new request.
    struct Step {
        std::uint8_t id;
        ByteVector now;
        std::function<std::string()> read;
        std::string expected;
    };
    // The steps for USBHostInfo37And38 match the larger of the two fields. Field 38 reads 4 at the
    // start, so 37 at 2 gives 4, 37 at 9 gives 9, and 38 at 11 gives 11.
    const std::vector<Step> steps{
        {37, hex("02"), [&] { return outcomeOf(api.USBHostInfo37And38(3)); }, "4"},
        {37, hex("09"), [&] { return outcomeOf(api.USBHostInfo37And38(3)); }, "9"},
        {38, hex("0B"), [&] { return outcomeOf(api.USBHostInfo37And38(3)); }, "11"},
        {47, hex("00"), [&] { return outcomeOf(api.USBReservePortNumber(3)); }, "0"},
        {47, hex("06"), [&] { return outcomeOf(api.USBReservePortNumber(3)); }, "6"},
        {40, hex("01"), [&] { return outcomeOf(api.USBHostPortNumber(3)); }, "1"},
        {40, hex("0C"), [&] { return outcomeOf(api.USBHostPortNumber(3)); }, "12"},
    };
    for (const Step& s : steps) {
        // The unit's value is changed between reads without the device being told.
        unit.setParameter(portInfo, hostPort3, s.id, s.now);
        EXPECT_EQ(s.read(), s.expected) << "parameter " << int(s.id) << " now " << int(s.now.at(0));
    }
}

// SetUSBReservationNew sends only the reservation command.
TEST_F(UsbHost, ReservationCommandCarriesPortJackDeviceAndDevicePort) {
    // Captures standard output, because the call prints a line before it sends.
    StandardStreamCapture output;
    auto reserved = device.SetUSBReservationNew(3, 2, 5);
    EXPECT_TRUE(valueWithin(reserved));
    EXPECT_EQ(output.text(), "made it this far?\n");
    const Requests requests = env.requestsBeforeMarker();
    // Exactly one request: the command alone is not followed by a save.
    ASSERT_EQ(requests.size(), 1u) << "no save follows the command alone";
    const CmdValEntry* command = reservationCommand(*requests[0]);
    ASSERT_NE(command, nullptr);
    // The arguments are port 3, jack 1, device 2 and device port 5, in the same order as the
    // clearing arguments further down.
    EXPECT_EQ(command->args, hex("03 01 02 05"));
}

// When the unit accepts command 6, the reservation takes two requests: the command, then one save.
TEST_F(UsbHost, AUnitThatKnowsTheCommandReservesInOneStepThenSaves) {
    auto reserved = api.SetUSBReservation(3, 1, 1, true);
    // Ready at once, so both requests have been answered before the call returns.
    EXPECT_EQ(reserved.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(valueWithin(reserved));
    const Requests requests = env.requestsBeforeMarker();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(isReservationCommand(*requests[0]));
    EXPECT_TRUE(isSaveGlobal(*requests[1]));
    // The unit itself filled in the reserve flag and copied the product name from attached device
    // 1, because the device wrote no fields.
    EXPECT_EQ(stored(MIDIPortInfoParm::usbHostReserve), hex("01"));
    EXPECT_EQ(stored(MIDIPortInfoParm::reserveProductName), attached(1, HardwareInfoParm::usbHostProductName));
}

// When the command is refused, the device writes each reservation field itself and saves after
// each write.
TEST_F(UsbHost, ARefusedCommandFallsBackToTheFieldsEachSavedThenOneMoreSave) {
    refuseReservationCommand();
    auto reserved = api.SetUSBReservation(3, 2, 1, true);
    EXPECT_EQ(reserved.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(valueWithin(reserved));
    const Requests requests = env.requestsBeforeMarker();
    // 41 is written with 1 first, then 42 to 45 and 47. The serial, 46, comes last.
    EXPECT_EQ(fieldWrites(requests), (std::vector<std::string>{"41=1", "42", "43", "44", "45", "47", "46"}));
    // Seven field writes, each followed by its own save, plus one final save: 8 in all.
    EXPECT_EQ(countOf(requests, isSaveGlobal), 8u) << "one per field and one of its own";
    EXPECT_TRUE(isSaveGlobal(*requests.back()));
    // Each copied field equals the matching field of attached device 2, and the port number field
    // holds 1.
    EXPECT_EQ(stored(MIDIPortInfoParm::reserveVendorId), attached(2, HardwareInfoParm::usbHostInteger40));
    EXPECT_EQ(stored(MIDIPortInfoParm::reserveProductId), attached(2, HardwareInfoParm::usbHostInteger41));
    EXPECT_EQ(stored(MIDIPortInfoParm::reserveVendorName), attached(2, HardwareInfoParm::usbHostVendorName));
    EXPECT_EQ(stored(MIDIPortInfoParm::reserveSerialNumber), attached(2, HardwareInfoParm::usbHostSerialNumber));
    EXPECT_EQ(stored(MIDIPortInfoParm::reservePortNumber), hex("01"));
}

// The vendor name read of the attached device is held, so the copy of field 44 cannot finish.
TEST_F(UsbHost, ALateSourceNameLeavesItsFieldUnwrittenAndTheReservationFalse) {
    refuseReservationCommand();
    unit.injectFault(holdRead(hardware, HardwareInfoParm::usbHostVendorName));
    auto reserved = api.SetUSBReservation(3, 1, 1, true);
    EXPECT_FALSE(valueWithin(reserved));
    const std::vector<std::string> writes = fieldWrites(env.requestsBeforeMarker());
    // Field 44 is never written with an empty value, and the fields after it stop: the serial, 46,
    // is not written either.
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "44"), 0);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "46"), 0) << "the serial is not copied after a failure";
    EXPECT_EQ(stored(MIDIPortInfoParm::reserveVendorName), ByteVector{});
}

// The attached device's vendor (40) or product id (41) is copied to the port's field (42, 43) as
// three 7-bit groups when it fits them, 0 and 0x1FFFFF included; a wider id or a late one writes
// nothing and answers false. The field starts as 05 05 05 so that a copied 0 shows.
TEST_F(UsbHost, AReservedIdIsCopiedOnlyWhenItCameAndFitsThreeGroups) {
    // Each case builds its own device and unit, so a fault held in one case does not reach the
    // next.
    struct Case {
        const char* what;
        std::uint8_t sourceId;
        std::optional<ByteVector> source; // nothing: the read is held
        bool copied;
    };
    // Vendor and product ids both go through the same check. 0x200000 needs a fourth group and is
    // refused.
    const std::vector<Case> cases{
        {"vendor id 0", 40, hex("00 00 00"), true},
        {"product id 0x1FFFFF", 41, hex("7F 7F 7F"), true},
        {"vendor id 0x200000", 40, hex("01 00 00 00"), false},
        {"late vendor id", 40, std::nullopt, false},
        {"late product id", 41, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceAndUnit<> fresh;
        const Unit::Selectors device2{{3, 4}, {4, 1}, {8, 2}};
        // Vendor id 40 is copied to field 42, and product id 41 to field 43.
        const std::uint8_t field = c.sourceId == 40 ? 42 : 43;
        // The field starts out as 05 05 05, which no case copies, so a write of all zeros can be
        // told apart from no write.
        fresh.unit.setParameter(portInfo, hostPort3, field, hex("05 05 05"));
        if (c.source) {
            fresh.unit.setParameter(hardware, device2, c.sourceId, *c.source);
        } else {
            fresh.unit.injectFault(holdRead(hardware, c.sourceId));
        }
        QuorvaneDevice& freshApi = *fresh.device;
        // Both setters copy from attached device 2 to port 3.
        auto copied = c.sourceId == 40 ? freshApi.SetUSBReserveVendorID(3, 2) : freshApi.SetUSBReserveProductID(3, 2);
        EXPECT_EQ(valueWithin(copied), c.copied);
        // A refused copy leaves 05 05 05 in place. The copied bytes match the source exactly,
        // including 00 00 00.
        EXPECT_EQ(fresh.unit.parameter(portInfo, hostPort3, field), c.copied ? *c.source : hex("05 05 05"));
        EXPECT_EQ(fieldWrites(fresh.requestsBeforeMarker()),
                  c.copied ? std::vector<std::string>{std::to_string(field)} : std::vector<std::string>{});
    }
}

// The fallback writes again, and this time the answer to the field 47 write is held.
TEST_F(UsbHost, ALateFieldWriteMakesTheReservationFalse) {
    refuseReservationCommand();
    // Field 47 is written before 46 in the fallback order, so holding its answer stops the serial
    // from being written.
    unit.injectFault(Fault::holdAnswer(Match::ofType(SysEx2MsgType::SetParmVal).withParameter(47)));
    auto reserved = api.SetUSBReservation(3, 1, 1, true);
    EXPECT_FALSE(valueWithin(reserved));
    const std::vector<std::string> writes = fieldWrites(env.requestsBeforeMarker());
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "46"), 0) << "the serial is not copied after a late write";
}

// When the command's answer is held, the device does not go on to write fields itself. It answers
// false with no field writes.
TEST_F(UsbHost, ALateCommandWritesNoField) {
    unit.injectFault(Fault::holdAnswer(Match::ofType(SysEx2MsgType::SetCmdVal).withCommand(6)));
    auto reserved = api.SetUSBReservation(3, 1, 1, true);
    EXPECT_FALSE(valueWithin(reserved));
    EXPECT_TRUE(fieldWrites(env.requestsBeforeMarker()).empty());
}

// ClearUSBReservation always ends with the flag at 0 and one save, whether it uses the command or
// the field.
TEST_F(UsbHost, ClearingNeverReserves) {
    struct Case {
        const char* what;
        std::optional<std::string> model; // nothing: the model code is late
        const char* command;               // "answers", "refuses" or "late"
        std::string output;
        bool usesCommand;
    };
    // Only the lumbrx-2D model uses the command. The firmware-check model, another model and a
    // missing model code all clear by writing field 41.
    const std::vector<Case> cases{
        {"command model", "lumbrx-2D", "answers",
         "get that model number: lumbrx-2D\ncan use the new protocol\nmade it this far?\n", true},
        {"command model refusing it", "lumbrx-2D", "refuses",
         "get that model number: lumbrx-2D\ncan use the new protocol\nmade it this far?\n", true},
        {"command model answering late", "lumbrx-2D", "late",
         "get that model number: lumbrx-2D\ncan use the new protocol\nmade it this far?\n", true},
        {"firmware-check model", "port-keshXM", "answers",
         "get that model number: port-keshXM\nMight be able to use the new protocol. need to do firmware check.\n",
         false},
        {"other model", "vx4-8", "answers", "get that model number: vx4-8\n", false},
        // The unit's own text: a line feed and an escape cannot start a line of their own.
        {"model code forging a line", "vx4\n[ERROR] forged\x1b", "answers",
         "get that model number: vx4\\n[ERROR] forged\\x1B\n", false},
        {"silent model code", std::nullopt, "answers", "", false},
    };
    // Each case uses a new device, unit and capture, so the output and requests belong to that
    // case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceAndUnit<> fresh;
        if (c.model) {
            fresh.unit.setParameterString(SysEx2DataType::DeviceInfo, {}, 3, *c.model);
        } else {
            fresh.unit.injectFault(holdRead(SysEx2DataType::DeviceInfo, 3));
        }
        // The port starts out reserved, so a clear that never ran would leave 01.
        fresh.unit.setParameter(portInfo, hostPort3, MIDIPortInfoParm::usbHostReserve, {0x01});
        const std::string command = c.command;
        // A refused or late command leads to the field write, as a reservation does. A command
        // that answers needs no field write.
        if (command == "refuses") {
            fresh.unit.injectFault(Fault::withErrorCode(5, Match::ofType(SysEx2MsgType::SetCmdVal).withCommand(6)));
        } else if (command == "late") {
            fresh.unit.injectFault(Fault::holdAnswer(Match::ofType(SysEx2MsgType::SetCmdVal).withCommand(6)));
        }
        StandardStreamCapture output;
        QuorvaneDevice& freshApi = *fresh.device;
        auto cleared = freshApi.ClearUSBReservation(3);
        // The clear reports true in every case, including when the command was refused or late.
        EXPECT_TRUE(valueWithin(cleared));
        EXPECT_EQ(output.text(), c.output);
        const Requests requests = fresh.requestsBeforeMarker();
        EXPECT_EQ(countOf(requests, isReservationCommand), c.usesCommand ? 1u : 0u);
        for (const auto& request : requests) {
            if (const CmdValEntry* command = reservationCommand(*request)) {
                EXPECT_EQ(command->args, hex("03 01 00 00")) << "port 3, jack 1, device 0 and its port 0";
            }
        }
        const std::vector<std::string> writes = fieldWrites(requests);
        // The field write is skipped only when the command was used and answered. In every other
        // case 41 is written with 0.
        EXPECT_EQ(writes, (c.usesCommand && command == "answers" ? std::vector<std::string>{}
                                                              : std::vector<std::string>{"41=0"}));
        // Exactly one save in every case, whichever way the clear went.
        EXPECT_EQ(countOf(requests, isSaveGlobal), 1u);
        EXPECT_EQ(fresh.unit.parameter(portInfo, hostPort3, MIDIPortInfoParm::usbHostReserve), hex("00"));
    }
}

// Each call has a value that cannot be sent. Some calls answer false ("0"), and others fail with
// out_of_range. None of them sends a request or prints.
TEST_F(UsbHost, WhatCannotTravelIsRefusedAndNothingIsSent) {
    struct Case {
        const char* what;
        std::function<std::string()> call;
        std::string outcome;
    };
    // For the reservation calls, an out-of-range device or device port gives false, while an
    // out-of-range port throws out_of_range.
    const std::vector<Case> cases{
        {"command: host device 128", [&] { return outcomeOf(device.SetUSBReservationNew(3, 128, 1)); }, "0"},
        {"command: device port 200", [&] { return outcomeOf(device.SetUSBReservationNew(3, 1, 200)); }, "0"},
        {"command: port 200", [&] { return outcomeOf(device.SetUSBReservationNew(200, 1, 1)); }, "out of range"},
        {"reservation: host device -1", [&] { return outcomeOf(api.SetUSBReservation(3, -1, 1, true)); }, "0"},
        {"reservation: device port 128", [&] { return outcomeOf(api.SetUSBReservation(3, 1, 128, true)); }, "0"},
        {"reservation: port 128", [&] { return outcomeOf(api.SetUSBReservation(128, 1, 1, true)); },
         "out of range"},
        {"port number 200", [&] { return outcomeOf(api.SetUSBReservePortNumber(3, 200)); }, "0"},
        {"port number on port 300", [&] { return outcomeOf(api.SetUSBReservePortNumber(300, 1)); },
         "out of range"},
        {"vendor id of device 128", [&] { return outcomeOf(api.SetUSBReserveVendorID(3, 128)); }, "out of range"},
        {"product id on port -1", [&] { return outcomeOf(api.SetUSBReserveProductID(-1, 1)); }, "out of range"},
        {"vendor name of device 200", [&] { return outcomeOf(api.SetUSBReserveVendorName(3, 200)); },
         "out of range"},
        {"serial on port 128", [&] { return outcomeOf(api.SetUSBReserveSerialNumber(128, 1)); }, "out of range"},
        {"reserve port 128", [&] { return outcomeOf(api.SetUSBHostReserve(128)); }, "out of range"},
        {"clear port 128", [&] { return outcomeOf(api.ClearUSBReservation(128)); }, "out of range"},
        {"device jack 200", [&] { return outcomeOf(api.GetUSBDPortCount(200)); }, "out of range"},
        {"host jack -1", [&] { return outcomeOf(api.GetUSBHMIDIPortCount(-1)); }, "out of range"},
        {"attached device 128", [&] { return outcomeOf(api.GetUSBHMIDIVName(1, 128)); }, "out of range"},
        {"counts of device 128", [&] { return outcomeOf(api.USBHMIDIPortCountMax(1, 128)); }, "out of range"},
        {"host port 128", [&] { return outcomeOf(api.USBHostReserve(128)); }, "out of range"},
        {"host count of port 128", [&] { return outcomeOf(api.USBHostInfo37And38(128)); }, "out of range"},
    };
    // A single capture spans every case, so the empty output check covers all of them together.
    StandardStreamCapture output;
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.outcome) << c.what;
    }
    EXPECT_EQ(output.text(), "") << "nothing announced for a command that is not sent";
    // Each refused call logs exactly one ERROR line containing "nothing sent", so the count equals
    // the number of cases.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "nothing sent").size(), cases.size());
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

// These four set-ups answer false at once, each print a line naming itself, and send nothing.
TEST_F(UsbHost, SetUpsOfAnotherModelPrintAndAnswerFalseAtOnce) {
    StandardStreamCapture output;
    std::vector<std::future<bool>> answers;
    answers.push_back(api.SetupTonra4Base());
    answers.push_back(api.SetupTonra4Mode(3));
    answers.push_back(api.SetupTonra2Base());
    answers.push_back(api.SetupTonra2Mode(1));
    // wait_for(0s) checks that every answer was ready before any waiting.
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(answer.get());
    }
    EXPECT_EQ(output.text(), "Quorvane::SysEx2Device::SetupTonra4Base not implemented\n"
                             "Quorvane::SysEx2Device::SetupTonra4Mode not implemented\n"
                             "Quorvane::SysEx2Device::SetupTonra2Base not implemented\n"
                             "Quorvane::SysEx2Device::SetupTonra2Mode not implemented\n");
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

} // namespace
