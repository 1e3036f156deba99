/*
 * Checks the API tables and the handlers they hold. The first tests look at the tables themselves:
 * which names they hold, the order ApiTablesInOrder gives, that each name sits in one table only,
 * exact-name lookup through FindApiHandler, and that BuildApiTable refuses a bad build. The rest
 * run handler rows against a RecordingQuorvaneDevice, a strict mock device or a mock device
 * manager. Each row holds the page arguments, how the device is made to answer, the calls the
 * device should record, the reply value and the text on the standard streams. Most families end by
 * comparing the names their rows covered with the keys of their table, so a table name without a
 * row fails its test.
 */
#include "api/ApiTables.h"
#include "api/FailoverStatusHandlers.h"
#include "manager/DeviceOperationTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <set>
#include <string>
#include <vector>

#include "ApiTestValues.h"
#include "HandlerRows.h"
#include "support/AppLogText.h"
#include "support/CrashReportFolder.h"
#include "support/StandardStreamCapture.h"
#include "support/DeviceManagerTesting.h"
#include "support/MockQuorvaneDevice.h"
#include "support/MockQuorvaneDeviceManager.h"
#include "support/RecordingQuorvaneDevice.h"

using namespace Quorvane::Testing;
using Quorvane::Testing::RecordingQuorvaneDevice;
using Call = RecordingQuorvaneDevice::Call;

namespace {

// The information-table rows built so far, in the table's order.
const std::vector<std::string> infoRowsBuilt{
    "GetFirmwareVersion", "GetHardwareVersion",    "GetPresetMax",         "GetPresetNameMax",
    "SavePreset",         "RestorePreset",         "SaveGlobal",           "GetPresetName",
    "GetIsBootloader",    "UpdateFirmware",        "Reboot",               "GetUSBHostVendorName",
    "GetUSBReserveVendorName", "GetUSBReserveProductName", "GetUSBHostReserve", "SetUSBReservation",
    "ClearUSBReservation", "SetPresetName",        "GetProductName",       "GetDevName",
    "SetDevName",         "DownloadFirmware",      "LoadLocalFirmware",    "BackupPresets",
    "RestorePresets",     "GetFirmwareCapable",
    "GetSerialNumber",    "GetPresetNumber",       "GetCurrentPresetName", "RestoreGlobal",
    "RebootBL",           "FactoryReset",
    "GetPanelButtonConfiguration", "SetPanelButtonConfiguration",
    "GetUSBHostProductName",
};

// The port-table rows built so far.
const std::vector<std::string> portRowsBuilt{
    "GetPortCount",       "GetPortNameOut",          "GetPortNameIn",            "SetPortName",
    "GetPortType",        "GetPortHasInput",         "GetPortHasOutput",         "GetPortConnectFlags",
    "GetDevMIDIPortInfo", "GetPortRoute",            "SetPortRoute",             "GetFilterChannelIn",
    "GetFilterChannelOut", "SetFilterChannelIn",     "SetFilterChannelOut",      "GetFilterSystemIn",
    "GetFilterSystemOut", "SetFilterSystemIn",       "SetFilterSystemOut",       "GetRemapChannelIn",
    "GetRemapChannelOut", "SetRemapChannelIn",       "SetRemapChannelOut",       "GetRemapChannelInSysEx1",
    "GetRemapChannelOutSysEx1", "SetRemapChannelInSysEx1", "SetRemapChannelOutSysEx1",
    // MIDI processors.
    "GetCCProcessorMax",  "GetAMPAlgMax",            "GetAMPOpMax",              "GetAMPOPAMax",
    "GetAMPLUTMax",       "GetCCProcessorIn",        "GetCCProcessorOut",        "SetCCProcessorIn",
    "SetCCProcessorOut",  "GetAMPAlgorithmIn",       "GetAMPAlgorithmOut",       "SetAMPAlgorithmIn",
    "SetAMPAlgorithmOut", "GetAMPLookupTable",       "SetAMPLookupTable",        "GetAMPOpConnection",
    "SetAMPOpConnection", "GetAMPOpMatchHeader",     "SetAMPOpMatchHeader",      "GetAMPOpMatch2x8",
    "SetAMPOpMatch2x8",   "GetAMPOpModifyHeader",    "SetAMPOpModifyHeader",     "GetAMPOpModify2x8",
    "SetAMPOpModify2x8",
    // USB device ports, attached USB devices, USB-host ports.
    "GetUSBDPortCount",   "GetUSBHMIDIPortCount",    "GetUSBHMIDIVName",         "GetUSBHMIDIPName",
    "GetUSBHMIDISerialNum", "GetUSBHMIDIPortCountIn", "GetUSBHMIDIPortCountOut", "GetUSBHostSerialNumber",
    "GetUSBHostPortNumber", "GetUSBReserveSerialNumber", "GetUSBReservePortNumber", "GetUSBDJackNumber",
};

// Names the bridge answers itself: FindApiHandler must find none of them, so a table row can never
// take over one of these names.
const std::vector<std::string> bridgeControlNames{"ScanDevices", "ShowDevTools",  "GetDevices",  "IsConnected",
                                                  "GetFilepath", "RunDiagnostics", "LogJSError", "LogBreadcrumb"};

// Only the names are kept. A set drops order and duplicates, so the comparisons below hold
// whatever order the lists and the tables use.
std::set<std::string> KeysOf(const ApiTable& table) {
    // The set gives an ordered, duplicate-free view for EXPECT_EQ, whose failure message then
    // lists the missing or extra names.
    std::set<std::string> keys;
    for (const auto& entry : table) {
        keys.insert(entry.first);
    }
    return keys;
}

// The info and port tables must match their lists above exactly: an extra name fails just as a
// missing one does. The audio and Ethernet tables get a looser check here and are held exact by
// their own coverage tests.
TEST(ApiTables, HoldTheRowsBuiltSoFar) {
    // Built from the vector so the list above can keep the table's order for readers while the
    // check ignores it.
    EXPECT_EQ(KeysOf(InfoApiTable), std::set<std::string>(infoRowsBuilt.begin(), infoRowsBuilt.end()));
    EXPECT_EQ(KeysOf(PortApiTable), std::set<std::string>(portRowsBuilt.begin(), portRowsBuilt.end()));
    // Only ClearAll is looked for, because the port rows below cover it and add it to the names
    // they expect.
    EXPECT_EQ(KeysOf(AudioApiTable).count("ClearAll"), 1u); // the audio rows: audio_handlers_test.cpp
    // Nineteen is the eighteen names in EthernetRows plus GetEthCurrentIp, whose three reply
    // values have a test of their own.
    EXPECT_EQ(KeysOf(EthernetApiTable).size(), 19u); // the Ethernet rows: EthernetHandlers below
}

// The entries come in a fixed order, and each entry points at the global table itself rather than
// at a copy, so a row added to a table is found through this list too.
TEST(ApiTables, SearchedInTheirFixedOrder) {
    // The entry names are gathered first so a failure shows the whole order at once.
    std::vector<std::string> order;
    for (const auto& entry : ApiTablesInOrder()) {
        order.emplace_back(entry.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Info", "Port", "Audio", "Ethernet"}));
    // Pointer equality: the entry holds the address of InfoApiTable, so the two cannot drift
    // apart.
    EXPECT_EQ(ApiTablesInOrder()[0].table, &InfoApiTable);
    EXPECT_EQ(ApiTablesInOrder()[1].table, &PortApiTable);
    EXPECT_EQ(ApiTablesInOrder()[2].table, &AudioApiTable);
    EXPECT_EQ(ApiTablesInOrder()[3].table, &EthernetApiTable);
}

// The map counts the tables that hold each name. A count above one means a name is ambiguous
// between tables, whatever order the lookup uses.
TEST(ApiTables, EveryNameInExactlyOneTableAndNoneIsAControlName) {
    std::map<std::string, int> tablesHolding;
    for (const auto& entry : ApiTablesInOrder()) {
        for (const auto& [name, handler] : *entry.table) {
            ++tablesHolding[name];
            // An empty std::function here would throw std::bad_function_call when the name is
            // called, so every handler must hold a callable.
            EXPECT_TRUE(handler) << name;
            // The lookup hands back the address of the very handler stored in the table, not a
            // copy and not the first match in another table.
            EXPECT_EQ(FindApiHandler(name), &handler) << name;
        }
    }
    // Checked after the loop so every name is counted across all four tables first.
    for (const auto& [name, count] : tablesHolding) {
        EXPECT_EQ(count, 1) << name;
    }
    // The control names must miss every table.
    for (const auto& control : bridgeControlNames) {
        EXPECT_EQ(FindApiHandler(control), nullptr) << control;
    }
}

// No case folding and no trimming: the name must match byte for byte, and the empty string finds
// nothing.
TEST(ApiTables, LookupIsCaseSensitiveAndMissesUnknownNames) {
    EXPECT_NE(FindApiHandler("GetPresetMax"), nullptr);
    EXPECT_EQ(FindApiHandler("getPresetMax"), nullptr);
    // A single trailing space is enough to miss.
    EXPECT_EQ(FindApiHandler("GetPresetMax "), nullptr);
    EXPECT_EQ(FindApiHandler(""), nullptr);
}

// BuildApiTable takes a list of groups of name and handler pairs. A name repeated across groups,
// or a default-built ApiHandler with no callable, throws std::logic_error. Distinct names give one
// entry each.
TEST(ApiTables, BuildingRefusesANameGivenTwice) {
    // The handler's signature is request, device, reply. The no-op is enough because the table is
    // only built, never called.
    const auto noop = [](ApiRequest, ApiDevice, ApiReply) {};
    // The same name "A" comes in two different groups, so the check runs across the whole build
    // and not only within one group.
    EXPECT_THROW(BuildApiTable({{{"A", noop}}, {{"A", noop}}}), std::logic_error);
    EXPECT_THROW(BuildApiTable({{{"B", ApiHandler()}}}), std::logic_error);
    // Two groups of one name each give a two-entry table.
    EXPECT_EQ(BuildApiTable({{{"A", noop}}, {{"B", noop}}}).size(), 2u);
}

// ---- The rows against the recording device

using Row = HandlerRow;

// Each row gives the API name, makers for the page arguments, an arranger that tells the recording
// device how to answer, the calls the device must record, the value the reply must carry (nullptr
// for no value) and the exact text on the standard streams.
std::vector<Row> InfoRows() {
    using Mode = QuorvaneDevice::DeviceMode;
    // FirmwareVersion {1,4,0,2} gives "1.4.0b2" and {1,4,0,0} gives "1.4.0", so a zero fourth
    // field adds no suffix. Presets outside 0-127, strings, doubles and missing arguments are
    // refused before any call. Reboot reaches RebootApp and FactoryReset reaches EraseRebootApp.
    // GetPresetName and GetCurrentPresetName share the PresetName operation, with and without an
    // argument. SetUSBReservation forwards its three integers and appends true.
    return {
        {"GetFirmwareVersion", {}, Answer("FirmwareVersion", QuorvaneDevice::DevFirmwareVersion{1, 4, 0, 2}),
         {{22, "FirmwareVersion", ""}}, String("1.4.0b2"), ""},
        {"GetFirmwareVersion", {}, Answer("FirmwareVersion", QuorvaneDevice::DevFirmwareVersion{1, 4, 0, 0}),
         {{22, "FirmwareVersion", ""}}, String("1.4.0"), ""},
        {"GetHardwareVersion", {}, Answer("HardwareVersion", QuorvaneDevice::DevHardwareVersion{1, 0}),
         {{23, "HardwareVersion", ""}}, String("1.0"), ""},
        {"GetPresetMax", {}, Answer("GetPresetMax", 16), {{38, "GetPresetMax", ""}}, Int(16), ""},
        {"GetPresetNameMax", {}, Answer("GetPresetNameMax", 24), {{39, "GetPresetNameMax", ""}}, Int(24), ""},
        {"SavePreset", {I(3)}, nothing, {{8, "SavePreset", "3"}}, nullptr, ""},
        {"SavePreset", {I(0)}, nothing, {{8, "SavePreset", "0"}}, nullptr, ""},
        {"SavePreset", {I(127)}, nothing, {{8, "SavePreset", "127"}}, nullptr, ""},
        // A preset outside 0-127, or no integer, is refused: nothing reaches the device.
        {"SavePreset", {I(128)}, nothing, {}, nullptr,
         "API call SavePreset failed: preset 128 is not in 0-127; nothing sent\n"},
        {"SavePreset", {I(256)}, nothing, {}, nullptr,
         "API call SavePreset failed: preset 256 is not in 0-127; nothing sent\n"},
        {"SavePreset", {S("3")}, nothing, {}, nullptr,
         "API call SavePreset failed: the preset is not an integer (received 5); nothing sent\n"},
        {"SavePreset", {}, nothing, {}, nullptr,
         "API call SavePreset failed: the preset is not an integer (received 0); nothing sent\n"},
        {"RestorePreset", {I(5)}, nothing, {{11, "RestorePreset", "5"}}, nullptr, ""},
        {"RestorePreset", {I(-1)}, nothing, {}, nullptr,
         "API call RestorePreset failed: preset -1 is not in 0-127; nothing sent\n"},
        {"RestorePreset", {D(3.0)}, nothing, {}, nullptr,
         "API call RestorePreset failed: the preset is not an integer (received 4); nothing sent\n"},
        {"SaveGlobal", {}, nothing, {{7, "SaveGlobal", ""}}, nullptr, ""},
        {"GetPresetName", {I(2)}, Answer("PresetName", std::string("Two")), {{48, "PresetName", "2"}},
         String("Two"), ""},
        {"GetIsBootloader", {}, Answer("DevOpMode", Mode::Bootloader), {{35, "DevOpMode", ""}}, Bool(true), ""},
        {"GetIsBootloader", {}, Answer("DevOpMode", Mode::Application), {{35, "DevOpMode", ""}}, Bool(false), ""},
        {"GetFirmwareCapable", {}, Answer("FirmwareCapable", true), {{37, "FirmwareCapable", ""}}, Bool(true), ""},
        {"GetFirmwareCapable", {}, Answer("FirmwareCapable", false), {{37, "FirmwareCapable", ""}}, Bool(false), ""},
        {"GetSerialNumber", {}, Answer("GetSerialNumber", std::string("0000001A")), {{18, "GetSerialNumber", ""}},
         String("0000001A"), ""},
        {"Reboot", {}, nothing, {{1, "RebootApp", ""}}, nullptr, ""},
        {"GetUSBHostVendorName", {I(2)}, Answer("USBHostVendorName", std::string("Maker")),
         {{147, "USBHostVendorName", "2"}}, String("Maker"), ""},
        {"GetUSBReserveVendorName", {I(1)}, Answer("USBReserveVendorName", std::string("V")),
         {{155, "USBReserveVendorName", "1"}}, String("V"), ""},
        {"GetUSBReserveProductName", {I(1)}, Answer("USBReserveProductName", std::string("P")),
         {{156, "USBReserveProductName", "1"}}, String("P"), ""},
        {"GetUSBHostReserve", {I(3)}, Answer("USBHostReserve", true), {{152, "USBHostReserve", "3"}}, Bool(true),
         ""},
        {"SetUSBReservation", {I(1), I(2), I(3)}, Answer("SetUSBReservation", true),
         {{166, "SetUSBReservation", "1, 2, 3, true"}}, Bool(true), ""},
        {"ClearUSBReservation", {I(4)}, Answer("ClearUSBReservation", false), {{167, "ClearUSBReservation", "4"}},
         Bool(false), ""},
        {"SetPresetName", {S("Mine")}, Answer("SetPresetName", true), {{50, "SetPresetName", "\"Mine\""}},
         Bool(true), ""},
        {"GetProductName", {}, Answer("GetProductName", std::string("Unit 8")), {{19, "GetProductName", ""}},
         String("Unit 8"), ""},
        {"GetDevName", {}, Answer("GetDevName", std::string("Stage")), {{43, "GetDevName", ""}}, String("Stage"),
         ""},
        {"SetDevName", {S("Desk")}, Answer("SetDevName", true), {{44, "SetDevName", "\"Desk\""}}, Bool(true), ""},
        {"BackupPresets", {I(0), S("/home/u/b.syx")}, Answer("BackupPresets", true),
         {{278, "BackupPresets", "0, \"/home/u/b.syx\""}}, Bool(true), ""},
        {"RestorePresets", {S("/home/u/b.syx")}, Answer("RestorePresets", false),
         {{279, "RestorePresets", "\"/home/u/b.syx\""}}, Bool(false), ""},
        {"GetSerialNumber", {}, Answer("GetSerialNumber", std::string("0ABCDEF12")), {{18, "GetSerialNumber", ""}},
         String("0ABCDEF12"), ""},
        {"GetPresetNumber", {}, Answer("PresetNumber", 5), {{47, "PresetNumber", ""}}, Int(5), ""},
        {"GetCurrentPresetName", {}, Answer("PresetName", std::string("Live")), {{49, "PresetName", ""}},
         String("Live"), ""},
        {"RestoreGlobal", {}, nothing, {{10, "RestoreGlobal", ""}}, nullptr, ""},
        {"FactoryReset", {}, nothing, {{3, "EraseRebootApp", ""}}, nullptr, ""},
        {"GetUSBHostProductName", {I(3)}, Answer("USBHostProductName", std::string("Keys 61")),
         {{148, "USBHostProductName", "3"}}, String("Keys 61"), ""},
    };
}

// The firmware rows reach the device manager or write a breadcrumb, the panel-button rows go with
// the control rows: tested on their own.
const std::set<std::string> rowsTestedElsewhere{"UpdateFirmware", "DownloadFirmware", "LoadLocalFirmware",
                                                "RebootBL", "GetPanelButtonConfiguration",
                                                "SetPanelButtonConfiguration"};

// covered starts with the names tested on their own, so the final comparison asks the rows for
// every other info name and for nothing outside the table.
TEST(InfoHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered = rowsTestedElsewhere;
    for (const auto& row : InfoRows()) {
        // The trace names the row in any failure, which matters because several rows share a name.
        SCOPED_TRACE(row.api);
        covered.insert(row.api);
        // RunHandlerRow runs one row against a fresh recording device and checks its calls, reply
        // and output.
        RunHandlerRow(row);
    }
    // A row whose name is not in the table also breaks this equality, just as a table name without
    // a row does.
    EXPECT_EQ(covered, KeysOf(InfoApiTable));
}

// The fixture supplies Breadcrumbs(), read below after each handler has run.
class InfoFirmwareHandlers : public CrashReportFiles {};

// The device is made to throw a std::system_error as the upload starts. The handler has already
// left its breadcrumb by then, so the output holds both lines: the breadcrumb first, then the
// failure.
TEST_F(InfoFirmwareHandlers, UpdateFirmwareLeavesABreadcrumbBeforeStartingTheUpload) {
    // A fresh recording device, so Calls() holds only this handler's call.
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    // The upload thread cannot start: the breadcrumb is there all the same.
    device->ThrowOnCall("UpdateFirmware", std::make_exception_ptr(std::system_error(
                                              std::make_error_code(std::errc::resource_unavailable_try_again),
                                              "no thread")));
    // Reply() gives a message whose argument list holds only the call's index until the handler
    // adds a value.
    auto reply = Reply();
    // The capture is created before the call so it takes both the breadcrumb line and the failure
    // line.
    StandardStreamCapture output;
    (*FindApiHandler("UpdateFirmware"))(Request("UpdateFirmware", {String("/fw/unit 2.mid")}), device, reply);
    // The device records the call before it throws, so the call is there even though the operation
    // failed.
    EXPECT_EQ(device->Calls(), (std::vector<Call>{{188, "UpdateFirmware", "\"/fw/unit 2.mid\""}}));
    // One argument only: the failure leaves no value after the index.
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    // WithoutTimeStamps shows the stamp as T. The failure text is built from the same error code
    // because the wording of its message depends on the platform.
    EXPECT_EQ(WithoutTimeStamps(output.text()), "[T] [CRUMB] [INFO] firmware: UpdateFirmware: /fw/unit 2.mid\n"
                                                "API call UpdateFirmware failed: no thread: " +
                                                    std::make_error_code(std::errc::resource_unavailable_try_again)
                                                        .message() +
                                                    "\n");
    // The breadcrumb record is a JSON array of one entry, in category firmware, carrying the
    // operation and the path given by the page.
    EXPECT_EQ(Breadcrumbs(), "[{\"type\":\"default\",\"message\":\"UpdateFirmware: /fw/unit 2.mid\","
                             "\"timestamp\":\"T\",\"category\":\"firmware\"}]\n");
}

// RebootBL sends its own operation, replies with no value and writes one breadcrumb naming only
// the operation.
TEST_F(InfoFirmwareHandlers, RebootToTheBootloaderLeavesABreadcrumbFirst) {
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    // A fresh reply, so its size shows whether the handler added a value.
    auto reply = Reply();
    StandardStreamCapture output;
    (*FindApiHandler("RebootBL"))(Request("RebootBL", {}), device, reply);
    // The call's argument text is empty because the operation takes no argument.
    EXPECT_EQ(device->Calls(), (std::vector<Call>{{2, "RebootBL", ""}}));
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    // The console line and the breadcrumb file carry the same text.
    EXPECT_EQ(WithoutTimeStamps(output.text()), "[T] [CRUMB] [INFO] firmware: RebootBL\n");
    EXPECT_EQ(Breadcrumbs(), "[{\"type\":\"default\",\"message\":\"RebootBL\","
                             "\"timestamp\":\"T\",\"category\":\"firmware\"}]\n");
}

// The two firmware paths through the device manager: the handler hands the device and the
// page's text to the process-wide manager and replies with its answer, true (taken) or false
// (refused), each passed through as it came.
TEST_F(InfoFirmwareHandlers, DownloadAndLocalFirmwareReplyWithTheDeviceManagersAnswer) {
    // The URL and the path are passed through unchanged, and the mock's argument matchers check
    // exact equality.
    const std::string url = "https://updates.example/unit.mid";
    const std::string path = "/home/u/unit.mid";
    // The two replies' values when the manager answers the download and the local file so.
    const auto replies = [&](bool downloadAnswer, bool loadAnswer) {
        // A strict mock makes any manager call other than the two expected ones fail the test.
        auto manager = std::make_shared<::testing::StrictMock<MockQuorvaneDeviceManager>>();
        // The handlers below find this mock as the process-wide manager during this call of the
        // lambda.
        Quorvane::Testing::ScopedDeviceManagerInstance installed(manager);
        auto device = std::make_shared<RecordingQuorvaneDevice>();
        // Converted to ApiDevice first, so the matcher compares against the same pointer type the
        // handler passes on.
        const ApiDevice asDevice = device;
        // WillOnce: each firmware path must reach the manager exactly once per call of the lambda.
        EXPECT_CALL(*manager, DownloadFirmware(asDevice, url)).WillOnce([=](auto, auto) {
            // readyFuture gives an already-finished future, so the handler's reply is filled
            // before it returns.
            return Quorvane::readyFuture(downloadAnswer);
        });
        EXPECT_CALL(*manager, LoadLocalFirmware(asDevice, path)).WillOnce([=](auto, auto) {
            return Quorvane::readyFuture(loadAnswer);
        });
        auto downloadReply = Reply();
        auto loadReply = Reply();
        (*FindApiHandler("DownloadFirmware"))(Request("DownloadFirmware", {String(url)}), device, downloadReply);
        (*FindApiHandler("LoadLocalFirmware"))(Request("LoadLocalFirmware", {String(path)}), device, loadReply);
        // The recording device sees no call: both firmware paths go through the manager only.
        EXPECT_TRUE(device->Calls().empty());
        std::vector<bool> values;
        for (const auto& reply : {downloadReply, loadReply}) {
            // Two arguments: the call's index at 0 and the manager's answer at 1.
            EXPECT_EQ(reply->GetArgumentList()->GetSize(), 2u);
            // Guarded so a short reply cannot be read past its end. The vector then comes back
            // short and the comparison at the call site fails.
            if (reply->GetArgumentList()->GetSize() == 2u) {
                values.push_back(reply->GetArgumentList()->GetValue(1)->GetBool());
            }
        }
        return values;
    };

    // The capture covers only the first run, whose output is checked below.
    StandardStreamCapture output;
    // With answers true and false the replies come back true and false, in that order.
    EXPECT_EQ(replies(true, false), (std::vector<bool>{true, false}));
    // One breadcrumb line only: DownloadFirmware writes one with its URL, while LoadLocalFirmware
    // writes none.
    EXPECT_EQ(WithoutTimeStamps(output.text()),
              "[T] [CRUMB] [INFO] firmware: DownloadFirmware: https://updates.example/unit.mid\n");
    EXPECT_EQ(Breadcrumbs(), "[{\"type\":\"default\",\"message\":\"DownloadFirmware: https://updates.example/unit.mid\","
                             "\"timestamp\":\"T\",\"category\":\"firmware\"}]\n");
    // The answers are swapped, so replies that merely echoed a fixed value would fail.
    EXPECT_EQ(replies(false, true), (std::vector<bool>{false, true}));
}

// A call the guard ends (here: no manager to hand it to) replies without a value.
TEST_F(InfoFirmwareHandlers, NoDeviceManagerIsReportedByTheGuard) {
    // Installing nullptr leaves no manager at all for the handlers to find.
    Quorvane::Testing::ScopedDeviceManagerInstance none(nullptr);
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    // Both names take the same path when no manager is installed.
    for (const std::string name : {"DownloadFirmware", "LoadLocalFirmware"}) {
        SCOPED_TRACE(name);
        auto reply = Reply();
        // A fresh capture for each name, so each check sees only that handler's output.
        StandardStreamCapture output;
        (*FindApiHandler(name))(Request(name, {String("/fw.mid")}), device, reply);
        // EndsWith rather than equality, because the DownloadFirmware breadcrumb line may come
        // before the failure line.
        EXPECT_THAT(output.text(), ::testing::EndsWith("API call " + name +
                                                       " failed: No device manager factory is installed\n"));
        // Only the index: the guard ends the call without a value.
        EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    }
}

// ---- The port table and ClearAll against the recording device

std::function<void(RecordingQuorvaneDevice&)> Throw(const char* operation, const char* text) {
    // The returned arranger makes the recording device throw a std::runtime_error with this text
    // on the named operation. The GetRemapChannelIn row shows the call is still recorded and the
    // handler's failure line repeats the text.
    return [=](RecordingQuorvaneDevice& device) {
        device.ThrowOnCall(operation, std::make_exception_ptr(std::runtime_error(text)));
    };
}

// The port rows. filters(...) makes a page array whose entries are keyed by position, and the
// lambdas that return Dictionary(...) build page records. Both are made only when the row runs.
std::vector<Row> PortRows() {
    using CF = QuorvaneDevice::ChannelFilters;
    using SF = QuorvaneDevice::SystemFilters;
    using Remap = QuorvaneDevice::ChannelRemap;
    using RemapSysEx1 = QuorvaneDevice::ChannelRemapSysEx1;
    // The kinds are copied: the braced list's array ends with the row's full expression, and the
    // returned maker runs later.
    const auto filters = [](std::initializer_list<int> list) {
        // Keys come from the dictionary's size before each insert: filters({2, 12}) gives "0"→2
        // and "1"→12, which the device records as "[2, 12]".
        return [kinds = std::vector<int>(list)] {
            // The array starts empty, so filters({}) reaches the device as "[]".
            auto value = PageArray({});
            for (int kind : kinds) {
                value->GetDictionary()->SetInt(std::to_string(value->GetDictionary()->GetSize()), kind);
            }
            return value;
        };
    };
    // Used twice: once as the device's throw and once inside the failure line expected from it.
    const char* sysEx1Text = "SysEx1 function called for SysEx2 device";
    // A missing port name is sent as "" with a reader line. GetDevMIDIPortInfo drops its page
    // argument. A string in a filter list is dropped ("[1, 4]") with a reader line, but inside a
    // SysEx1 filters list it becomes 0 with no line. A missing SysEx1 channel is sent as 0. A
    // third argument that is no record, or a record without "filters", prints its reader line and
    // sends nothing. ClearAll comes from the audio table.
    return {
        {"GetPortCount", {}, Answer("PortCount", 6), {{69, "PortCount", ""}}, Int(6), ""},
        {"GetPortNameOut", {I(2)}, Answer("GetPortNameOut", std::string("USB 1")), {{72, "GetPortNameOut", "2"}},
         String("USB 1"), ""},
        {"GetPortNameIn", {I(3)}, Answer("GetPortNameIn", std::string("Host")), {{71, "GetPortNameIn", "3"}},
         String("Host"), ""},
        {"SetPortName", {I(1), S("Keys")}, Answer("SetPortName", true), {{73, "SetPortName", "1, \"Keys\""}},
         Bool(true), ""},
        {"SetPortName", {I(1)}, Answer("SetPortName", false), {{73, "SetPortName", "1, \"\""}}, Bool(false),
         "GetStringArgument: Looking for string, received 0\n"},
        {"GetPortType", {I(4)}, Answer("GetPortType", 4), {{76, "GetPortType", "4"}}, Int(4), ""},
        {"GetPortHasInput", {I(6)}, Answer("GetPortHasInput", true), {{78, "GetPortHasInput", "6"}}, Bool(true), ""},
        {"GetPortHasOutput", {I(6)}, Answer("GetPortHasOutput", false), {{79, "GetPortHasOutput", "6"}},
         Bool(false), ""},
        {"GetPortConnectFlags", {I(4)}, Answer("GetPortConnectFlags", 3), {{80, "GetPortConnectFlags", "4"}}, Int(3),
         ""},
        {"GetDevMIDIPortInfo", {I(9)}, Answer("DevMIDIPortInfo", 2), {{36, "DevMIDIPortInfo", ""}}, Int(2), ""},
        {"GetPortRoute", {I(1)}, Answer("GetPortRoute", std::vector<int>{}), {{96, "GetPortRoute", "1"}}, List({}),
         ""},
        {"GetPortRoute", {I(1)}, Answer("GetPortRoute", std::vector<int>{2, 5}), {{96, "GetPortRoute", "1"}},
         List({Int(2), Int(5)}), ""},
        {"SetPortRoute", {I(1), filters({2, 12})}, Answer("SetPortRoute", true),
         {{95, "SetPortRoute", "1, [2, 12]"}}, Bool(true), ""},
        {"GetFilterChannelIn", {I(1), I(10)}, Answer("FilterChannelIn", std::vector<CF>{CF{1}, CF{3}}),
         {{101, "FilterChannelIn", "1, 10"}}, List({Int(1), Int(3)}), ""},
        {"GetFilterChannelOut", {I(2), I(16)}, Answer("FilterChannelOut", std::vector<CF>{}),
         {{102, "FilterChannelOut", "2, 16"}}, List({}), ""},
        {"SetFilterChannelIn", {I(3), I(10), filters({1, 3})}, Answer("SetFilterChannelIn", true),
         {{103, "SetFilterChannelIn", "3, 10, [1, 3]"}}, Bool(true), ""},
        {"SetFilterChannelOut", {I(3), I(1), [] { return PageArray({Int(1), String("x"), Int(4)}); }},
         Answer("SetFilterChannelOut", false), {{104, "SetFilterChannelOut", "3, 1, [1, 4]"}}, Bool(false),
         "GetVectorOfIntsArgument: Looking for int, received 5\n"},
        {"GetFilterSystemIn", {I(2)}, Answer("FilterSystemIn", std::vector<SF>{SF{0}, SF{8}}),
         {{105, "FilterSystemIn", "2"}}, List({Int(0), Int(8)}), ""},
        {"GetFilterSystemOut", {I(2)}, Answer("FilterSystemOut", std::vector<SF>{SF{11}}),
         {{106, "FilterSystemOut", "2"}}, List({Int(11)}), ""},
        {"SetFilterSystemIn", {I(2), filters({})}, Answer("SetFilterSystemIn", true),
         {{107, "SetFilterSystemIn", "2, []"}}, Bool(true), ""},
        {"SetFilterSystemOut", {I(2), filters({0, 8, 11})}, Answer("SetFilterSystemOut", true),
         {{108, "SetFilterSystemOut", "2, [0, 8, 11]"}}, Bool(true), ""},
        {"GetRemapChannelIn", {I(1), I(5)}, Answer("RemapChannelIn", Remap{{CF{0}, 5}, {CF{2}, 7}}),
         {{109, "RemapChannelIn", "1, 5"}}, Dictionary({{"0", Int(5)}, {"2", Int(7)}}), ""},
        {"GetRemapChannelOut", {I(1), I(5)}, Answer("RemapChannelOut", Remap{}), {{110, "RemapChannelOut", "1, 5"}},
         Dictionary({}), ""},
        {"GetRemapChannelIn", {I(1), I(5)},
         Throw("RemapChannelIn", "SysEx2 remap called for SysEx1 device"), {{109, "RemapChannelIn", "1, 5"}},
         nullptr, "API call GetRemapChannelIn failed: SysEx2 remap called for SysEx1 device\n"},
        {"SetRemapChannelIn", {I(1), I(5), [] { return Dictionary({{"0", Int(9)}, {"6", Int(9)}}); }},
         Answer("SetRemapChannelIn", true), {{113, "SetRemapChannelIn", "1, 5, {0: 9, 6: 9}"}}, Bool(true), ""},
        {"SetRemapChannelOut", {I(1), I(5), [] { return Dictionary({{"1", Int(2)}}); }},
         Answer("SetRemapChannelOut", false), {{114, "SetRemapChannelOut", "1, 5, {1: 2}"}}, Bool(false), ""},
        {"GetRemapChannelInSysEx1", {I(1), I(1)}, Answer("GetRemapChannelInSysEx1", RemapSysEx1{{}, 7}),
         {{111, "GetRemapChannelInSysEx1", "1, 1"}},
         Dictionary({{"filters", List({})}, {"channel", Int(7)}}), ""},
        {"GetRemapChannelOutSysEx1", {I(1), I(1)},
         Answer("GetRemapChannelOutSysEx1", RemapSysEx1{{CF{1}, CF{3}}, 9}),
         {{112, "GetRemapChannelOutSysEx1", "1, 1"}},
         Dictionary({{"filters", List({Int(1), Int(3)})}, {"channel", Int(9)}}), ""},
        {"GetRemapChannelInSysEx1", {I(1), I(1)}, Throw("GetRemapChannelInSysEx1", sysEx1Text),
         {{111, "GetRemapChannelInSysEx1", "1, 1"}}, nullptr,
         std::string("API call GetRemapChannelInSysEx1 failed: ") + sysEx1Text + "\n"},
        {"SetRemapChannelOutSysEx1",
         {I(2), I(5), [] { return Dictionary({{"filters", PageArray({Int(1), Int(3)})}, {"channel", Int(9)}}); }},
         Answer("SetRemapChannelOutSysEx1", true), {{116, "SetRemapChannelOutSysEx1", "2, 5, ([1, 3], 9)"}},
         Bool(true), ""},
        {"SetRemapChannelInSysEx1",
         {I(2), I(5), [] { return Dictionary({{"filters", PageArray({Int(2), String("x")})}, {"channel", Int(4)}}); }},
         Answer("SetRemapChannelInSysEx1", true), {{115, "SetRemapChannelInSysEx1", "2, 5, ([2, 0], 4)"}},
         Bool(true), ""},
        {"SetRemapChannelInSysEx1", {I(2), I(5), [] { return Dictionary({{"filters", PageArray({})}}); }},
         Answer("SetRemapChannelInSysEx1", false), {{115, "SetRemapChannelInSysEx1", "2, 5, ([], 0)"}},
         Bool(false), ""},
        {"SetRemapChannelInSysEx1", {I(2), I(5), I(3)}, nothing, {}, nullptr,
         "GetDictionaryArgument: Looking for dictionary, received 3\n"},
        {"SetRemapChannelInSysEx1", {I(2), I(5)}, nothing, {}, nullptr,
         "GetDictionaryArgument: Looking for dictionary, received 0\n"},
        {"SetRemapChannelOutSysEx1", {I(2), I(5), [] { return Dictionary({{"channel", Int(4)}}); }}, nothing, {},
         nullptr, "RemapSysEx1: Looking for \"filters\" list, received 0\n"},
        {"ClearAll", {}, nothing, {{168, "ClearAll", ""}}, nullptr, ""},
    };
}

// The MIDI processor's rows: counts, CC processors, algorithms, lookup tables and the records of
// the AMP operations, which cross as dictionaries of exact keys.
std::vector<Row> ProcessorRows() {
    using CC = QuorvaneDevice::CCProcessorConfig;
    using Connection = QuorvaneDevice::AMPOpConnection;
    using MatchHeader = QuorvaneDevice::AMPOpMatchHeader;
    using ModifyHeader = QuorvaneDevice::AMPOpModifyHeader;
    using Stage = QuorvaneDevice::AMPOp2x8;
    // A page object built when the row runs; the entries are kept, not the list that named them.
    const auto page = [](std::initializer_list<std::pair<std::string, Bridge::ValuePtr>> entries) {
        // The entries are copied into the maker, so the braced list may end before the row runs.
        return [kept = std::vector<std::pair<std::string, Bridge::ValuePtr>>(entries)] {
            // Each run builds a new dictionary, so no row shares a page value with another.
            auto dictionary = Bridge::DictionaryValue::Create();
            for (const auto& [key, value] : kept) {
                dictionary->SetValue(key, value);
            }
            // The dictionary is wrapped in a Value, as the page sends it.
            auto object = Bridge::Value::Create();
            object->SetDictionary(dictionary);
            return object;
        };
    };
    // Twelve distinct fields, 1 to 12, so each reply key shows which field it was read from.
    const Stage numbered{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Every row that passes an integer where a record belongs expects this same line.
    const char* notADictionary = "GetDictionaryArgument: Looking for dictionary, received 3\n";
    // Keys missing from a page are sent as 0, and unknown keys such as "x" are ignored. So are
    // values of the wrong kind, like the double 2.5 or the string "2", which become 0 with no
    // reader line. An index-keyed PageArray holds no field names, so every field is 0. From
    // numbered, the match form gives flags, lutId, lutMatchVal, minIn and maxIn (1 to 5). The
    // modify form skips lutMatchVal, so its minIn is 4. Match setters ignore minOut and modify
    // setters ignore lutMatchVal.
    return {
        {"GetCCProcessorMax", {}, Answer("CCProcessorMax", 8), {{121, "CCProcessorMax", ""}}, Int(8), ""},
        {"GetAMPAlgMax", {}, Answer("GetAMPAlgMax", 4), {{138, "GetAMPAlgMax", ""}}, Int(4), ""},
        {"GetAMPOpMax", {}, Answer("GetAMPOpMax", 16), {{139, "GetAMPOpMax", ""}}, Int(16), ""},
        {"GetAMPOPAMax", {}, Answer("GetAMPOPAMax", 32), {{140, "GetAMPOPAMax", ""}}, Int(32), ""},
        {"GetAMPLUTMax", {}, Answer("GetAMPLUTMax", 2), {{141, "GetAMPLUTMax", ""}}, Int(2), ""},
        // CC processors.
        {"GetCCProcessorIn", {I(1), I(2)}, Answer("CCProcessorIn", CC{3, 65535, 7, 9}),
         {{117, "CCProcessorIn", "1, 2"}},
         Dictionary({{"mode", Int(3)}, {"channelMask", Int(65535)}, {"ccid1", Int(7)}, {"ccid2", Int(9)}}), ""},
        {"GetCCProcessorOut", {I(4), I(1)}, Answer("CCProcessorOut", CC{}), {{118, "CCProcessorOut", "4, 1"}},
         Dictionary({{"mode", Int(0)}, {"channelMask", Int(0)}, {"ccid1", Int(0)}, {"ccid2", Int(0)}}), ""},
        {"SetCCProcessorOut", {I(3), I(2), page({{"mode", Int(1)}, {"ccid1", Int(7)}})},
         Answer("SetCCProcessorOut", true), {{120, "SetCCProcessorOut", "3, 2, {1, 0, 7, 0}"}}, Bool(true), ""},
        {"SetCCProcessorIn", {I(1), I(2), [] { return PageArray({Int(1), Int(2), Int(3), Int(4)}); }},
         Answer("SetCCProcessorIn", true), {{119, "SetCCProcessorIn", "1, 2, {0, 0, 0, 0}"}}, Bool(true), ""},
        {"SetCCProcessorIn", {I(1), I(2), page({{"mode", Double(2.5)}, {"channelMask", Int(65535)}})},
         Answer("SetCCProcessorIn", false), {{119, "SetCCProcessorIn", "1, 2, {0, 65535, 0, 0}"}}, Bool(false), ""},
        {"SetCCProcessorIn", {I(1), I(2), I(5)}, nothing, {}, nullptr, notADictionary},
        // Algorithms.
        {"GetAMPAlgorithmIn", {I(2)}, Answer("GetAMPAlgorithmIn", 3), {{134, "GetAMPAlgorithmIn", "2"}}, Int(3), ""},
        {"GetAMPAlgorithmOut", {I(2)}, Answer("GetAMPAlgorithmOut", 0), {{135, "GetAMPAlgorithmOut", "2"}}, Int(0),
         ""},
        {"SetAMPAlgorithmIn", {I(2), I(3)}, Answer("SetAMPAlgorithmIn", true), {{136, "SetAMPAlgorithmIn", "2, 3"}},
         Bool(true), ""},
        {"SetAMPAlgorithmOut", {I(2), I(1)}, Answer("SetAMPAlgorithmOut", false),
         {{137, "SetAMPAlgorithmOut", "2, 1"}}, Bool(false), ""},
        // Lookup tables.
        {"GetAMPLookupTable", {I(1), I(0)}, Answer("AMPLookupTableGet", std::vector<int>{}),
         {{132, "AMPLookupTableGet", "1, 0"}}, List({}), ""},
        {"GetAMPLookupTable", {I(1), I(1)}, Answer("AMPLookupTableGet", std::vector<int>{5, 127}),
         {{132, "AMPLookupTableGet", "1, 1"}}, List({Int(5), Int(127)}), ""},
        {"SetAMPLookupTable", {I(2), I(1), [] { return PageArray({Int(5), Int(127)}); }},
         Answer("AMPLookupTableSet", true), {{133, "AMPLookupTableSet", "2, 1, [5, 127]"}}, Bool(true), ""},
        // Operation connection and headers.
        {"GetAMPOpConnection", {I(4)}, Answer("AMPOpConnectionGet", Connection{2, 1, 3, 4, 5, 6, 7, 8, 9}),
         {{122, "AMPOpConnectionGet", "4"}},
         Dictionary({{"algorithmId", Int(2)}, {"flags", Int(1)}, {"inputPin", Int(3)}, {"outputPin", Int(4)},
                     {"channel", Int(5)}, {"outputOrder", Int(6)}, {"yExit", Int(7)}, {"nExit", Int(8)},
                     {"mExit", Int(9)}}),
         ""},
        {"SetAMPOpConnection", {I(4), page({{"algorithmId", Int(2)}})}, Answer("AMPOpConnectionSet", true),
         {{123, "AMPOpConnectionSet", "4, {2, 0, 0, 0, 0, 0, 0, 0, 0}"}}, Bool(true), ""},
        {"SetAMPOpConnection", {I(4), I(7)}, nothing, {}, nullptr, notADictionary},
        {"GetAMPOpMatchHeader", {I(4)}, Answer("AMPOpMatchHeaderGet", MatchHeader{1, 2, 65535}),
         {{124, "AMPOpMatchHeaderGet", "4"}},
         Dictionary({{"flags", Int(1)}, {"eventTypeMask", Int(2)}, {"channelMask", Int(65535)}}), ""},
        {"SetAMPOpMatchHeader", {I(4), page({{"flags", Int(1)}, {"channelMask", Int(65535)}, {"x", Int(3)}})},
         Answer("AMPOpMatchHeaderSet", true), {{125, "AMPOpMatchHeaderSet", "4, {1, 0, 65535}"}}, Bool(true), ""},
        {"GetAMPOpModifyHeader", {I(4)}, Answer("AMPOpModifyHeaderGet", ModifyHeader{1, 2, 3, 4, 5}),
         {{128, "AMPOpModifyHeaderGet", "4"}},
         Dictionary({{"flags", Int(1)}, {"inEventTypeMask", Int(2)}, {"inChannelMask", Int(3)},
                     {"outEventType", Int(4)}, {"outChannelMask", Int(5)}}),
         ""},
        {"SetAMPOpModifyHeader", {I(4), page({{"inChannelMask", Int(3)}, {"outEventType", String("2")}})},
         Answer("AMPOpModifyHeaderSet", false), {{129, "AMPOpModifyHeaderSet", "4, {0, 0, 3, 0, 0}"}}, Bool(false),
         ""},
        // Stages: five keys in the match form, eleven in the modify form, never "lutMatchVal" there.
        {"GetAMPOpMatch2x8", {I(4), I(3)}, Answer("AMPOpMatch2x8Get", numbered), {{126, "AMPOpMatch2x8Get", "4, 3"}},
         Dictionary({{"flags", Int(1)}, {"lutId", Int(2)}, {"lutMatchVal", Int(3)}, {"minIn", Int(4)},
                     {"maxIn", Int(5)}}),
         ""},
        {"SetAMPOpMatch2x8",
         {I(4), I(2), page({{"flags", Int(1)}, {"lutId", Int(4)}, {"minIn", Int(10)}, {"maxIn", Int(20)},
                            {"minOut", Int(5)}})},
         Answer("AMPOpMatch2x8Set", true), {{127, "AMPOpMatch2x8Set", "4, 2, {1, 4, 0, 10, 20, 0, 0, 0, 0, 0, 0, 0}"}},
         Bool(true), ""},
        {"GetAMPOpModify2x8", {I(4), I(2)}, Answer("AMPOpModify2x8Get", numbered),
         {{130, "AMPOpModify2x8Get", "4, 2"}},
         Dictionary({{"flags", Int(1)}, {"lutId", Int(2)}, {"minIn", Int(4)}, {"maxIn", Int(5)}, {"minOut", Int(6)},
                     {"maxOut", Int(7)}, {"minDefaultMode", Int(8)}, {"minDefaultVal", Int(9)},
                     {"maxDefaultMode", Int(10)}, {"maxDefaultVal", Int(11)}, {"modifyDefaultVal", Int(12)}}),
         ""},
        {"SetAMPOpModify2x8", {I(4), I(3), page({{"lutMatchVal", Int(9)}, {"flags", Int(1)}, {"modifyDefaultVal", Int(12)}})},
         Answer("AMPOpModify2x8Set", true), {{131, "AMPOpModify2x8Set", "4, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}"}},
         Bool(true), ""},
        {"SetAMPOpModify2x8", {I(4), I(3), I(1)}, nothing, {}, nullptr, notADictionary},
    };
}

// The USB rows: the jack is always 1; the page's argument is the attached device or the MIDI port.
std::vector<Row> UsbHostRows() {
    // GetUSBDPortCount sends 1 with no page argument, and GetUSBHMIDIPortCount sends 1 in place of
    // the page's 7. The host serial, host port and reserve rows pass only the page's number.
    // GetUSBDJackNumber passes 19 as given. A string where a number belongs gives a reader line,
    // and 0 is sent.
    return {
        {"GetUSBDPortCount", {}, Answer("GetUSBDPortCount", 2), {{59, "GetUSBDPortCount", "1"}}, Int(2), ""},
        {"GetUSBHMIDIPortCount", {I(7)}, Answer("GetUSBHMIDIPortCount", 2), {{83, "GetUSBHMIDIPortCount", "1"}},
         Int(2), ""},
        {"GetUSBHMIDIVName", {I(3)}, Answer("GetUSBHMIDIVName", std::string("Maker")),
         {{88, "GetUSBHMIDIVName", "1, 3"}}, String("Maker"), ""},
        {"GetUSBHMIDIPName", {I(2)}, Answer("GetUSBHMIDIPName", std::string("Keys")),
         {{89, "GetUSBHMIDIPName", "1, 2"}}, String("Keys"), ""},
        {"GetUSBHMIDISerialNum", {I(1)}, Answer("GetUSBHMIDISerialNum", std::string("SN")),
         {{90, "GetUSBHMIDISerialNum", "1, 1"}}, String("SN"), ""},
        {"GetUSBHMIDIPortCountIn", {I(2)}, Answer("GetUSBHMIDIPortCountIn", 1),
         {{91, "GetUSBHMIDIPortCountIn", "1, 2"}}, Int(1), ""},
        {"GetUSBHMIDIPortCountOut", {I(2)}, Answer("GetUSBHMIDIPortCountOut", 4),
         {{92, "GetUSBHMIDIPortCountOut", "1, 2"}}, Int(4), ""},
        {"GetUSBHostSerialNumber", {I(3)}, Answer("GetUSBHostSerialNumber", std::string("SN-1")),
         {{149, "GetUSBHostSerialNumber", "3"}}, String("SN-1"), ""},
        {"GetUSBHostPortNumber", {I(3)}, Answer("USBHostPortNumber", 2), {{151, "USBHostPortNumber", "3"}}, Int(2),
         ""},
        {"GetUSBReserveSerialNumber", {I(5)}, Answer("GetUSBReserveSerialNumber", std::string("")),
         {{157, "GetUSBReserveSerialNumber", "5"}}, String(""), ""},
        {"GetUSBReservePortNumber", {I(5)}, Answer("USBReservePortNumber", 1), {{158, "USBReservePortNumber", "5"}},
         Int(1), ""},
        {"GetUSBDJackNumber", {I(19)}, Answer("USBDJackNumber", 2), {{144, "USBDJackNumber", "19"}}, Int(2), ""},
        {"GetUSBHMIDIVName", {S("3")}, Answer("GetUSBHMIDIVName", std::string("Maker")),
         {{88, "GetUSBHMIDIVName", "1, 0"}}, String("Maker"), "GetIntArgument: Looking for int, received 5\n"},
    };
}

// The three port-side row lists are run as one, because all of them belong to the port table and
// the coverage is checked once.
TEST(PortHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered;
    std::vector<Row> rows = PortRows();
    // The rows are moved, since their makers hold copied state and are not needed again.
    for (Row& row : ProcessorRows()) {
        rows.push_back(std::move(row));
    }
    for (Row& row : UsbHostRows()) {
        rows.push_back(std::move(row));
    }
    for (const auto& row : rows) {
        // The expected output joins the name in the trace, telling apart rows that share a name.
        SCOPED_TRACE(row.api + " " + row.expectedOutput);
        covered.insert(row.api);
        RunHandlerRow(row);
    }
    // ClearAll is added because its row lives here while the name sits in the audio table.
    std::set<std::string> expected = KeysOf(PortApiTable);
    expected.insert("ClearAll");
    EXPECT_EQ(covered, expected);
}

// ---- The Ethernet table against the recording device

std::vector<Row> EthernetRows() {
    // GetStringArgument's line for a missing string argument.
    const char* oneReaderLine = "GetStringArgument: Looking for string, received 0\n";
    // SetEthCurrentIp sends its address, mask and gateway together as one list to SetEthStaticIP.
    // The other rows forward their page arguments in order, and booleans are sent as true or
    // false.
    return {
        {"GetEthDynamicAddressing", {I(1)}, Answer("EthDynamicAddressing", true), {{15, "EthDynamicAddressing", "1"}},
         Bool(true), ""},
        {"SetEthDynamicAddressing", {I(1), B(false)}, Answer("SetEthDynamicAddressing", true),
         {{17, "SetEthDynamicAddressing", "1, false"}}, Bool(true), ""},
        {"SetEthCurrentIp", {I(1), S("10.0.0.2"), S("255.0.0.0"), S("10.0.0.1")}, Answer("SetEthStaticIP", true),
         {{16, "SetEthStaticIP", "1, [\"10.0.0.2\", \"255.0.0.0\", \"10.0.0.1\"]"}}, Bool(true), ""},
        // The device refuses the empty strings by throwing before it sends anything.
        {"SetEthCurrentIp", {I(1), S("10.0.0.2")}, Throw("SetEthStaticIP", "invalid stoi argument"),
         {{16, "SetEthStaticIP", "1, [\"10.0.0.2\", \"\", \"\"]"}}, nullptr,
         std::string(oneReaderLine) + oneReaderLine + "API call SetEthCurrentIp failed: invalid stoi argument\n"},
        {"GetEthSesnFlags", {I(4)}, Answer("EthSesnFlags", 5), {{173, "EthSesnFlags", "4"}}, Int(5), ""},
        {"SetEthSesnFlags", {I(4), B(true), B(false), B(true)}, Answer("SetEthSesnFlags", true),
         {{174, "SetEthSesnFlags", "4, true, false, true"}}, Bool(true), ""},
        {"GetEthPortNumber", {I(4)}, Answer("EthPortNumber", 5004), {{175, "EthPortNumber", "4"}}, Int(5004), ""},
        {"GetEthSesnName", {I(4)}, Answer("GetEthSesnName", std::string("Stage")), {{176, "GetEthSesnName", "4"}},
         String("Stage"), ""},
        {"SetEthSesnName", {I(4), S("Desk")}, Answer("SetEthSesnName", true),
         {{177, "SetEthSesnName", "4, \"Desk\""}}, Bool(true), ""},
        {"GetEthSesnNameN", {I(4)}, Answer("GetEthSesnNameN", std::string("N")), {{178, "GetEthSesnNameN", "4"}},
         String("N"), ""},
        {"GetEthIPAddressX", {I(4)}, Answer("EthIPAddressX", std::string("192.168.1.30")),
         {{179, "EthIPAddressX", "4"}}, String("192.168.1.30"), ""},
        {"GetEthPortNumberX", {I(4)}, Answer("EthPortNumberX", 5006), {{180, "EthPortNumberX", "4"}}, Int(5006), ""},
        {"GetEthSesnNameX", {I(4)}, Answer("EthSesnNameX", std::string("Laptop")), {{181, "EthSesnNameX", "4"}},
         String("Laptop"), ""},
        {"GetEthIPAddressR", {I(4)}, Answer("EthIPAddressR", std::string("10.0.0.9")), {{182, "EthIPAddressR", "4"}},
         String("10.0.0.9"), ""},
        {"SetEthIPAddressR", {I(4), S("10.0.0.9")}, Answer("SetEthIPAddressR", false),
         {{183, "SetEthIPAddressR", "4, \"10.0.0.9\""}}, Bool(false), ""},
        {"GetEthPortNumberR", {I(4)}, Answer("EthPortNumberR", 5008), {{184, "EthPortNumberR", "4"}}, Int(5008), ""},
        {"SetEthPortNumberR", {I(4), I(5004)}, Answer("SetEthPortNumberR", true),
         {{185, "SetEthPortNumberR", "4, 5004"}}, Bool(true), ""},
        {"GetEthSesnNameR", {I(4)}, Answer("EthSesnNameR", std::string("Remote")), {{186, "EthSesnNameR", "4"}},
         String("Remote"), ""},
        {"SetEthSesnNameR", {I(4), S("Studio")}, Answer("SetEthSesnNameR", true),
         {{187, "SetEthSesnNameR", "4, \"Studio\""}}, Bool(true), ""},
    };
}

// GetEthCurrentIp is counted in advance, so together the two tests cover every Ethernet name.
TEST(EthernetHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered{"GetEthCurrentIp"}; // three reply values: tested below
    for (const auto& row : EthernetRows()) {
        SCOPED_TRACE(row.api + " " + row.expectedOutput);
        covered.insert(row.api);
        RunHandlerRow(row);
    }
    // Nineteen names in all, matching the count checked on the table.
    EXPECT_EQ(covered, KeysOf(EthernetApiTable));
}

// Address, mask and gateway at indices 1 to 3; only the strings the device gave; none when late.
TEST(EthernetHandlers, CurrentAddressSettingsFillOneReplyIndexEach) {
    using Strings = std::vector<std::string>;
    // arrange sets up the device's answer, and expected lists the strings the reply must carry.
    struct Case {
        std::function<void(RecordingQuorvaneDevice&)> arrange;
        Strings expected;
    };
    // Three cases: a full answer, an empty answer and no answer at all. Each is sent to the device
    // as the same call.
    for (const Case& c : {Case{Answer("EthCurrentIp", Strings{"192.168.1.20", "255.255.255.0", "192.168.1.1"}),
                               {"192.168.1.20", "255.255.255.0", "192.168.1.1"}},
                          Case{Answer("EthCurrentIp", Strings{}), {}},
                          Case{[](RecordingQuorvaneDevice& d) { d.AnswerNever("EthCurrentIp"); }, {}}}) {
        // A fresh device for each case, so Calls() holds one call.
        auto device = std::make_shared<RecordingQuorvaneDevice>();
        c.arrange(*device);
        auto reply = Reply();
        StandardStreamCapture output;
        (*FindApiHandler("GetEthCurrentIp"))(Request("GetEthCurrentIp", {Int(1)}), device, reply);
        EXPECT_EQ(device->Calls(), (std::vector<Call>{{14, "EthCurrentIp", "1"}}));
        const auto arguments = reply->GetArgumentList();
        // One reply argument per string plus the index: three, zero and zero values. A missing
        // string is left out, not filled with "".
        ASSERT_EQ(arguments->GetSize(), c.expected.size() + 1);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Index i+1, because index 0 holds the call's index.
            EXPECT_TRUE(arguments->GetValue(i + 1)->IsEqual(*String(c.expected[i]))) << i;
        }
        // No line even when the device never answers, so a late answer leaves no trace in the
        // output.
        EXPECT_EQ(output.text(), "");
    }
}

} // namespace

// ---- Control inputs, events, scenes, gobs, keyboard groups, USB HID and panel buttons

namespace {

using Event = QuorvaneDevice::SystemEventBlock;
using Gob = QuorvaneDevice::MidiGobBlock;
using Panel = QuorvaneDevice::PanelButtonConfig;

// Makes a page-argument maker for a boolean, in the manner of I() for integers.
std::function<Bridge::ValuePtr()> Bl(bool b) {
    return [=] { return Bool(b); };
}

// Fields left unset keep Event's own defaults. The GetControlEvent row expects these as 0 for the
// ports and modes and 1 for the preset, scene, mixer and automation numbers.
Event SampleEvent() {
    Event event;
    event.port2 = 2;
    event.failoverArm = 3;
    event.failoverAlarmClear = true;
    event.sceneChangeMode = 1;
    event.midiPanic = true;
    event.midiGobNumber = 9;
    event.automation4Number = 4;
    return event;
}

// The 21 integer keys. Together with failoverAlarmClear and midiPanic they make the 23 keys
// checked below.
const char* const eventIntKeys[] = {
    "port1", "port2", "port3", "port4", "failoverArm", "presetLoadMode", "presetLoadNumber", "sceneChangeMode",
    "sceneChangeNumber", "keyboardReportNumber", "mixerChangeMode", "mixerChangeNumber", "midiGobNumber",
    "automation1Mode", "automation1Number", "automation2Mode", "automation2Number", "automation3Mode",
    "automation3Number", "automation4Mode", "automation4Number"};

// A MidiGob and a panel configuration, each with only some fields set, so the reply dictionaries
// show the defaults for the rest.
std::vector<Row> ControlRows() {
    Gob gob;
    // Comma expressions assign the fields in sequence; channel4 = 16 shows the last group is read
    // as well.
    gob.route1 = 3, gob.type1 = 1, gob.value1 = 5, gob.channel1 = 2, gob.channel4 = 16;
    Panel panel;
    panel.momentary = true, panel.enabled = true, panel.status = true, panel.inactiveColor = 1, panel.activeColor = 2;
    // A missing bool is sent as false and a missing int as 0, each with a reader line, and the
    // handler still replies. GetScene drops its page argument.
    return {
        {"GetControlEnable", {I(2)}, Answer("GetControlEnable", true), {{63, "GetControlEnable", "2"}}, Bool(true), ""},
        {"GetControlInput", {I(1)}, Answer("GetControlInput", false), {{62, "GetControlInput", "1"}}, Bool(false), ""},
        {"GetControlInvert", {I(5)}, Answer("GetControlInvert", true), {{61, "GetControlInvert", "5"}}, Bool(true), ""},
        {"GetControlMomentary", {I(6)}, Answer("GetControlMomentary", true), {{60, "GetControlMomentary", "6"}},
         Bool(true), ""},
        {"GetControlState", {I(3)}, Answer("GetControlState", false), {{64, "GetControlState", "3"}}, Bool(false), ""},
        {"SetControlEnable", {I(2), Bl(true)}, Answer("SetControlEnable", true), {{68, "SetControlEnable", "2, true"}},
         Bool(true), ""},
        {"SetControlInput", {I(2), Bl(false)}, Answer("SetControlInput", true), {{67, "SetControlInput", "2, false"}},
         Bool(true), ""},
        {"SetControlInvert", {I(4), Bl(true)}, Answer("SetControlInvert", false), {{66, "SetControlInvert", "4, true"}},
         Bool(false), ""},
        {"SetControlMomentary", {I(7)}, Answer("SetControlMomentary", true),
         {{65, "SetControlMomentary", "7, false"}}, Bool(true), "GetBoolArgument: Looking for bool, received 0\n"},
        {"GetControlEvent", {I(2)}, Answer("ControlEvent", SampleEvent()), {{51, "ControlEvent", "2"}},
         Dictionary({{"port1", Int(0)}, {"port2", Int(2)}, {"port3", Int(0)}, {"port4", Int(0)},
                     {"failoverArm", Int(3)}, {"failoverAlarmClear", Bool(true)}, {"presetLoadMode", Int(0)},
                     {"presetLoadNumber", Int(1)}, {"sceneChangeMode", Int(1)}, {"sceneChangeNumber", Int(1)},
                     {"keyboardReportNumber", Int(0)}, {"mixerChangeMode", Int(0)}, {"mixerChangeNumber", Int(1)},
                     {"midiPanic", Bool(true)}, {"midiGobNumber", Int(9)}, {"automation1Mode", Int(0)},
                     {"automation1Number", Int(1)}, {"automation2Mode", Int(0)}, {"automation2Number", Int(1)},
                     {"automation3Mode", Int(0)}, {"automation3Number", Int(1)}, {"automation4Mode", Int(0)},
                     {"automation4Number", Int(4)}}),
         ""},
        {"GetMidiGob", {I(4)}, Answer("MidiGob", gob), {{169, "MidiGob", "4"}},
         Dictionary({{"route1", Int(3)}, {"type1", Int(1)}, {"value1", Int(5)}, {"channel1", Int(2)},
                     {"route2", Int(0)}, {"type2", Int(0)}, {"value2", Int(0)}, {"channel2", Int(0)},
                     {"route3", Int(0)}, {"type3", Int(0)}, {"value3", Int(0)}, {"channel3", Int(0)},
                     {"route4", Int(0)}, {"type4", Int(0)}, {"value4", Int(0)}, {"channel4", Int(16)}}),
         ""},
        {"SetupKeyboardGroups", {I(2)}, Answer("SetupKeyboardGroups", true), {{171, "SetupKeyboardGroups", "2"}},
         Bool(true), ""},
        {"SetUSBHID", {I(1), Bl(true)}, Answer("SetUSBHID", true), {{172, "SetUSBHID", "1, true"}}, Bool(true), ""},
        {"GetScene", {I(9)}, Answer("GetScene", 2), {{238, "GetScene", ""}}, Int(2), ""},
        {"SetScene", {I(2)}, Answer("SetScene", true), {{240, "SetScene", "2"}}, Bool(true), ""},
        {"SetScene", {}, Answer("SetScene", false), {{240, "SetScene", "0"}}, Bool(false),
         "GetIntArgument: Looking for int, received 0\n"},
        {"GetPanelButtonConfiguration", {I(2)}, Answer("PanelButtonConfiguration", panel),
         {{286, "PanelButtonConfiguration", "2"}},
         Dictionary({{"momentary", Bool(true)}, {"enabled", Bool(true)}, {"status", Bool(true)},
                     {"inactiveColor", Int(1)}, {"activeColor", Int(2)}}),
         ""},
    };
}

// Every control row must reply with a value, so an accidental nullptr expectation fails early.
TEST(ControlHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    for (const auto& row : ControlRows()) {
        SCOPED_TRACE(row.api);
        // Asserted before running, so a row without a reply value stops the test at once.
        ASSERT_NE(row.expectedReply, nullptr) << "every row of this table replies with a value";
        RunHandlerRow(row);
    }
    // These names live in the audio table. SetControlEvent and SetMidiGob have no rows here and
    // are exercised by DictionarySetters.
    for (const char* name : {"GetControlEnable", "GetControlEvent", "SetControlEvent", "GetMidiGob", "SetMidiGob",
                             "SetupKeyboardGroups", "SetUSBHID", "GetScene", "SetScene", "GetControlMomentary"}) {
        EXPECT_EQ(KeysOf(AudioApiTable).count(name), 1u) << name;
    }
}

// A default Event still gives all 23 keys, each of its fixed kind, so a page can rely on the
// record's shape whatever the values.
TEST(ControlHandlers, AnEventAnswerHasTwentyThreeKeysOfTwoKinds) {
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    device->AnswerWith("ControlEvent", Event{});
    auto reply = Reply();
    (*FindApiHandler("GetControlEvent"))(Request("GetControlEvent", {Int(1)}), device, reply);
    // Index 1, after the call's index.
    const auto event = reply->GetArgumentList()->GetValue(1)->GetDictionary();
    ASSERT_NE(event, nullptr);
    // 21 integer keys plus 2 boolean keys.
    EXPECT_EQ(event->GetSize(), 23u);
    for (const char* key : eventIntKeys) {
        EXPECT_EQ(event->GetType(key), Bridge::ValueType::Int) << key;
    }
    EXPECT_EQ(event->GetType("failoverAlarmClear"), Bridge::ValueType::Bool);
    EXPECT_EQ(event->GetType("midiPanic"), Bridge::ValueType::Bool);
}

// The dictionary setters: what reaches the device for each page dictionary.
class DictionarySetters : public ::testing::Test {
protected:
    // A strict mock fails on any call not expected, which the last test relies on to show nothing
    // reached the device.
    std::shared_ptr<::testing::StrictMock<MockQuorvaneDevice>> device =
        std::make_shared<::testing::StrictMock<MockQuorvaneDevice>>();
    // One reply per test, so a test that reads it after several runs sees all their arguments.
    Bridge::ProcessMessagePtr reply = Reply();

    // Looks up the handler and calls it with the fixture's device and reply.
    void Run(const std::string& api, std::vector<Bridge::ValuePtr> arguments) {
        (*FindApiHandler(api))(Request(api, std::move(arguments)), device, reply);
    }
};

// Each key is read only as its own kind: a number where a bool belongs, or a bool where a number
// belongs, reads as false or 0. Keys the page leaves out read as zero, not as Event's defaults.
TEST_F(DictionarySetters, EventKeysAreReadByTheirKind) {
    struct Case {
        const char* name;
        Bridge::ValuePtr dictionary;
        std::function<void(const Event&)> check;
    };
    // Each case pairs a page dictionary with the checks on the Event the device receives.
    const Case cases[] = {
        {"empty: all zeros", Dictionary({}),
         [](const Event& e) {
             EXPECT_EQ(e.presetLoadNumber, 0);
             EXPECT_EQ(e.automation4Number, 0);
             EXPECT_FALSE(e.midiPanic);
             EXPECT_FALSE(e.failoverAlarmClear);
         }},
        {"midiPanic as a number", Dictionary({{"midiPanic", Int(1)}, {"midiGobNumber", Int(12)}}),
         [](const Event& e) {
             // Int(1) is not taken as true.
             EXPECT_FALSE(e.midiPanic);
             EXPECT_EQ(e.midiGobNumber, 12);
         }},
        {"failoverArm as a boolean", Dictionary({{"failoverArm", Bool(true)}, {"failoverAlarmClear", Bool(true)}}),
         [](const Event& e) {
             // Bool(true) is not taken as 1.
             EXPECT_EQ(e.failoverArm, 0);
             EXPECT_TRUE(e.failoverAlarmClear);
         }},
        {"every key", Dictionary({{"sceneChangeMode", Int(3)}, {"automation2Number", Int(5)}, {"port4", Int(7)}}),
         [](const Event& e) {
             EXPECT_EQ(e.sceneChangeMode, 3);
             EXPECT_EQ(e.automation2Number, 5);
             EXPECT_EQ(e.port4, 7);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event passed;
        // The expectation is set anew for each case and checks the event number 6 given by the
        // page.
        EXPECT_CALL(*device, SetControlEvent(6, ::testing::_)).WillOnce([&](int, Event event) {
            passed = event;
            return Quorvane::readyFuture(true);
        });
        // The dictionary is the second page argument, after the event number.
        Run("SetControlEvent", {Int(6), c.dictionary});
        ::testing::Mock::VerifyAndClearExpectations(device.get());
        // Checked after the expectations are cleared, on the copy taken inside the mock.
        c.check(passed);
    }
}

// Every gob field is an integer, so a bool reads as 0. A page string in place of the record prints
// the reader line and calls nothing, which the strict mock enforces.
TEST_F(DictionarySetters, GobKeysAreIntegersAndAStringCallsNothing) {
    Gob passed;
    EXPECT_CALL(*device, SetMidiGob(3, ::testing::_)).WillOnce([&](int, Gob gob) {
        passed = gob;
        return Quorvane::readyFuture(true);
    });
    // value1 is given as a bool to show the kind check.
    Run("SetMidiGob", {Int(3), Dictionary({{"route2", Int(4)}, {"channel4", Int(16)}, {"value1", Bool(true)}})});
    EXPECT_EQ(passed.route2, 4);
    EXPECT_EQ(passed.channel4, 16);
    // The bool came out as 0, not as 1.
    EXPECT_EQ(passed.value1, 0);
    // The fixture's reply holds the index and the device's answer.
    ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u);

    StandardStreamCapture output;
    // A separate reply, because the fixture's reply already holds a value from the first run.
    auto unanswered = Reply();
    (*FindApiHandler("SetMidiGob"))(Request("SetMidiGob", {Int(3), String("gob")}), device, unanswered);
    // Index only: no value without a record.
    EXPECT_EQ(unanswered->GetArgumentList()->GetSize(), 1u);
    EXPECT_EQ(output.text(), "GetDictionaryArgument: Looking for dictionary, received 5\n");
}

// The status field always reaches the device as false, whatever the page gives. enabled must be a
// bool, and Int(1) reads as false.
TEST_F(DictionarySetters, PanelButtonsNeverSendTheStatus) {
    struct Case {
        const char* name;
        Bridge::ValuePtr dictionary;
        Panel expected;
    };
    // The expected status is false in every case, and only the other four fields are compared
    // against it.
    const Case cases[] = {
        {"momentary alone", Dictionary({{"momentary", Bool(true)}}), Panel{true, false, false, 0, 0}},
        {"status true", Dictionary({{"status", Bool(true)}, {"enabled", Bool(true)}, {"inactiveColor", Int(1)}}),
         Panel{false, true, false, 1, 0}},
        {"enabled as a number", Dictionary({{"enabled", Int(1)}, {"activeColor", Int(2)}}),
         Panel{false, false, false, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from all true and 9, so a field the handler failed to write would still show true
        // or 9.
        Panel passed{true, true, true, 9, 9};
        EXPECT_CALL(*device, SetPanelButtonConfiguration(2, ::testing::_)).WillOnce([&](int, const Panel& config) {
            passed = config;
            return Quorvane::readyFuture(true);
        });
        Run("SetPanelButtonConfiguration", {Int(2), c.dictionary});
        ::testing::Mock::VerifyAndClearExpectations(device.get());
        EXPECT_EQ(passed.momentary, c.expected.momentary);
        EXPECT_EQ(passed.enabled, c.expected.enabled);
        // false even in the "status true" case.
        EXPECT_FALSE(passed.status);
        EXPECT_EQ(passed.inactiveColor, c.expected.inactiveColor);
        EXPECT_EQ(passed.activeColor, c.expected.activeColor);
    }
}

// The button is read before the dictionary, so both reader lines appear in that order. Without the
// button, nothing reaches the device.
TEST_F(DictionarySetters, PanelButtonReadsTheButtonBeforeTheDictionaryAndSendsNothingWithout) {
    StandardStreamCapture output;
    Run("SetPanelButtonConfiguration", {}); // the strict device takes no call
    // Index only.
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    EXPECT_EQ(output.text(), "GetIntArgument: Looking for int, received 0\n"
                             "GetDictionaryArgument: Looking for dictionary, received 0\n");
}

} // namespace

// ---- The failover status rows of the audio table

namespace {

// B wraps a bool in a page-argument maker, in the manner of Bl above.
std::vector<Row> FailoverStatusRows() {
    const auto B = [](bool b) { return std::function<Bridge::ValuePtr()>([=] { return Bool(b); }); };
    // A number where a bool belongs sends false with a reader line. The two notification setters
    // are given no device answer here and still reply true, with or without their argument.
    return {
        {"GetFailoverArmed", {}, Answer("FailoverArmed", true), {{276, "FailoverArmed", ""}}, Bool(true), ""},
        {"SetFailoverArmed", {B(true)}, Answer("SetFailoverArmed", true), {{277, "SetFailoverArmed", "true"}},
         Bool(true), ""},
        // The number 1 is no bool: the reader's line, and false goes to the device.
        {"SetFailoverArmed", {I(1)}, Answer("SetFailoverArmed", true), {{277, "SetFailoverArmed", "false"}},
         Bool(true), "GetBoolArgument: Looking for bool, received 3\n"},
        {"ClearFailoverAlarm", {}, Answer("ClearFailoverAlarm", false), {{275, "ClearFailoverAlarm", ""}},
         Bool(false), ""},
        {"GetFailoverAlarm", {}, Answer("FailoverAlarm", true), {{274, "FailoverAlarm", ""}}, Bool(true), ""},
        {"SetFailoverNotifications", {B(true)}, nothing, {{210, "SetFailoverNotifications", "true"}}, Bool(true), ""},
        {"SetFailoverNotifications", {}, nothing, {{210, "SetFailoverNotifications", "false"}}, Bool(true),
         "GetBoolArgument: Looking for bool, received 0\n"},
        {"SetProgramNotifications", {B(false)}, nothing, {{211, "SetProgramNotifications", "false"}}, Bool(true), ""},
        {"SetProgramNotifications", {}, nothing, {{211, "SetProgramNotifications", "false"}}, Bool(true),
         "GetBoolArgument: Looking for bool, received 0\n"},
    };
}

// These rows are run here directly rather than through RunHandlerRow, so each can also be checked
// to sit in the audio table and to reply with exactly one value.
TEST(FailoverStatusHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered;
    for (const auto& row : FailoverStatusRows()) {
        // Every row here expects exactly one call, so index 0 is present.
        SCOPED_TRACE(row.api + " " + row.expectedCalls[0].arguments);
        covered.insert(row.api);
        const ApiHandler* handler = FindApiHandler(row.api);
        ASSERT_NE(handler, nullptr);
        // The failover rows are found through the audio table.
        EXPECT_EQ(AudioApiTable.count(row.api), 1u);
        auto device = std::make_shared<RecordingQuorvaneDevice>();
        // Sets how the device answers before the handler runs.
        row.arrange(*device);
        auto reply = Reply();
        StandardStreamCapture output;
        (*handler)(RequestOf(row), device, reply);
        EXPECT_EQ(device->Calls(), row.expectedCalls);
        // Asserted so the value at index 1 can be read safely.
        ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u);
        EXPECT_TRUE(reply->GetArgumentList()->GetValue(1)->IsEqual(*row.expectedReply));
        EXPECT_EQ(output.text(), row.expectedOutput);
    }
    // The names come from the failover handler rows themselves rather than from the audio table,
    // which also holds other families.
    std::set<std::string> inTable;
    for (const auto& [name, handler] : FailoverStatusHandlerRows()) {
        inTable.insert(name);
    }
    // Every failover handler must have at least one row here, and every row must name one of them.
    EXPECT_EQ(covered, inTable);
}

} // namespace
