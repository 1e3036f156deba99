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
#include "support/AppLogText.h"
#include "support/CrashReportFolder.h"
#include "support/StandardStreamCapture.h"
#include "support/DeviceManagerTesting.h"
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
};

const std::vector<std::string> bridgeControlNames{"ScanDevices", "ShowDevTools",  "GetDevices",  "IsConnected",
                                                  "GetFilepath", "RunDiagnostics", "LogJSError", "LogBreadcrumb"};

std::set<std::string> KeysOf(const ApiTable& table) {
    std::set<std::string> keys;
    for (const auto& entry : table) {
        keys.insert(entry.first);
    }
    return keys;
}

TEST(ApiTables, HoldTheRowsBuiltSoFar) {
    EXPECT_EQ(KeysOf(InfoApiTable), std::set<std::string>(infoRowsBuilt.begin(), infoRowsBuilt.end()));
    EXPECT_EQ(KeysOf(PortApiTable), std::set<std::string>(portRowsBuilt.begin(), portRowsBuilt.end()));
    EXPECT_EQ(KeysOf(AudioApiTable).count("ClearAll"), 1u); // the audio rows: audio_handlers_test.cpp
    EXPECT_TRUE(EthernetApiTable.empty());
}

TEST(ApiTables, SearchedInTheirFixedOrder) {
    std::vector<std::string> order;
    for (const auto& entry : ApiTablesInOrder()) {
        order.emplace_back(entry.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Info", "Port", "Audio", "Ethernet"}));
    EXPECT_EQ(ApiTablesInOrder()[0].table, &InfoApiTable);
    EXPECT_EQ(ApiTablesInOrder()[1].table, &PortApiTable);
    EXPECT_EQ(ApiTablesInOrder()[2].table, &AudioApiTable);
    EXPECT_EQ(ApiTablesInOrder()[3].table, &EthernetApiTable);
}

TEST(ApiTables, EveryNameInExactlyOneTableAndNoneIsAControlName) {
    std::map<std::string, int> tablesHolding;
    for (const auto& entry : ApiTablesInOrder()) {
        for (const auto& [name, handler] : *entry.table) {
            ++tablesHolding[name];
            EXPECT_TRUE(handler) << name;
            EXPECT_EQ(FindApiHandler(name), &handler) << name;
        }
    }
    for (const auto& [name, count] : tablesHolding) {
        EXPECT_EQ(count, 1) << name;
    }
    for (const auto& control : bridgeControlNames) {
        EXPECT_EQ(FindApiHandler(control), nullptr) << control;
    }
}

TEST(ApiTables, LookupIsCaseSensitiveAndMissesUnknownNames) {
    EXPECT_NE(FindApiHandler("GetPresetMax"), nullptr);
    EXPECT_EQ(FindApiHandler("getPresetMax"), nullptr);
    EXPECT_EQ(FindApiHandler("GetPresetMax "), nullptr);
    EXPECT_EQ(FindApiHandler(""), nullptr);
}

TEST(ApiTables, BuildingRefusesANameGivenTwice) {
    const auto noop = [](ApiRequest, ApiDevice, ApiReply) {};
    EXPECT_THROW(BuildApiTable({{{"A", noop}}, {{"A", noop}}}), std::logic_error);
    EXPECT_THROW(BuildApiTable({{{"B", ApiHandler()}}}), std::logic_error);
    EXPECT_EQ(BuildApiTable({{{"A", noop}}, {{"B", noop}}}).size(), 2u);
}

// ---- The rows against the recording device

struct Row {
    std::string api;
    std::vector<std::function<Bridge::ValuePtr()>> pageArguments;
    std::function<void(RecordingQuorvaneDevice&)> arrange;
    std::vector<Call> expectedCalls;
    Bridge::ValuePtr expectedReply; // null: the reply carries no value
    std::string expectedOutput;     // lines on standard output
};

template <typename T>
std::function<void(RecordingQuorvaneDevice&)> Answer(const char* operation, T value) {
    return [=](RecordingQuorvaneDevice& device) { device.AnswerWith(operation, value); };
}

const std::function<void(RecordingQuorvaneDevice&)> nothing = [](RecordingQuorvaneDevice&) {};

std::function<Bridge::ValuePtr()> I(int i) {
    return [=] { return Int(i); };
}
std::function<Bridge::ValuePtr()> S(std::string s) {
    return [=] { return String(s); };
}

std::vector<Row> InfoRows() {
    using Mode = QuorvaneDevice::DeviceMode;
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
        {"SavePreset", {I(256)}, nothing, {{8, "SavePreset", "0"}}, nullptr, ""},
        {"SavePreset", {S("3")}, nothing, {{8, "SavePreset", "0"}}, nullptr,
         "GetIntArgument: Looking for int, received 5\n"},
        {"RestorePreset", {I(-1)}, nothing, {{11, "RestorePreset", "255"}}, nullptr, ""},
        {"SaveGlobal", {}, nothing, {{7, "SaveGlobal", ""}}, nullptr, ""},
        {"GetPresetName", {I(2)}, Answer("PresetName", std::string("Two")), {{48, "PresetName", "2"}},
         String("Two"), ""},
        {"GetIsBootloader", {}, Answer("DevOpMode", Mode::Bootloader), {{35, "DevOpMode", ""}}, Bool(true), ""},
        {"GetIsBootloader", {}, Answer("DevOpMode", Mode::Application), {{35, "DevOpMode", ""}}, Bool(false), ""},
        {"GetFirmwareCapable", {}, Answer("FirmwareCapable", true), {{37, "FirmwareCapable", ""}}, Bool(true), ""},
        {"GetFirmwareCapable", {}, Answer("FirmwareCapable", false), {{37, "FirmwareCapable", ""}}, Bool(false), ""},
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
    };
}

Bridge::ProcessMessagePtr RequestOf(const Row& row) {
    std::vector<Bridge::ValuePtr> arguments;
    for (const auto& make : row.pageArguments) {
        arguments.push_back(make());
    }
    return Request(row.api, arguments);
}

// The firmware rows reach the device manager or write a breadcrumb: tested on their own.
const std::set<std::string> rowsTestedElsewhere{"UpdateFirmware", "DownloadFirmware", "LoadLocalFirmware",
                                                "RebootBL"};

TEST(InfoHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered = rowsTestedElsewhere;
    for (const auto& row : InfoRows()) {
        SCOPED_TRACE(row.api);
        covered.insert(row.api);
        const ApiHandler* handler = FindApiHandler(row.api);
        ASSERT_NE(handler, nullptr);
        auto device = std::make_shared<RecordingQuorvaneDevice>();
        row.arrange(*device);
        auto reply = Reply();
        StandardStreamCapture output;
        (*handler)(RequestOf(row), device, reply);
        EXPECT_EQ(device->Calls(), row.expectedCalls);
        if (row.expectedReply) {
            ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u);
            EXPECT_TRUE(reply->GetArgumentList()->GetValue(1)->IsEqual(*row.expectedReply));
        } else {
            EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
        }
        EXPECT_EQ(output.text(), row.expectedOutput);
    }
    EXPECT_EQ(covered, KeysOf(InfoApiTable));
}

// A device class that has not built the operation yet: the waiting rows print the failure line
// and reply without a value.
TEST(InfoHandlers, OperationsNotBuiltYetAnswerTheirFailure) {
    for (const auto& row : InfoRows()) {
        if (!row.expectedReply) {
            continue;
        }
        SCOPED_TRACE(row.api);
        auto device = std::make_shared<RecordingQuorvaneDevice>();
        auto reply = Reply();
        StandardStreamCapture output;
        (*FindApiHandler(row.api))(RequestOf(row), device, reply);
        EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
        EXPECT_EQ(output.text(), "API call " + row.api + " failed: " + row.expectedCalls[0].operation +
                                     " is not available yet on this device\n");
    }
}

class InfoFirmwareHandlers : public CrashReportFiles {};

TEST_F(InfoFirmwareHandlers, UpdateFirmwareLeavesABreadcrumbBeforeStartingTheUpload) {
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    // The upload thread cannot start: the breadcrumb is there all the same.
    device->ThrowOnCall("UpdateFirmware", std::make_exception_ptr(std::system_error(
                                              std::make_error_code(std::errc::resource_unavailable_try_again),
                                              "no thread")));
    auto reply = Reply();
    StandardStreamCapture output;
    (*FindApiHandler("UpdateFirmware"))(Request("UpdateFirmware", {String("/fw/unit 2.mid")}), device, reply);
    EXPECT_EQ(device->Calls(), (std::vector<Call>{{188, "UpdateFirmware", "\"/fw/unit 2.mid\""}}));
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    EXPECT_EQ(WithoutTimeStamps(output.text()), "[T] [CRUMB] [INFO] firmware: UpdateFirmware: /fw/unit 2.mid\n"
                                                "API call UpdateFirmware failed: no thread: " +
                                                    std::make_error_code(std::errc::resource_unavailable_try_again)
                                                        .message() +
                                                    "\n");
    EXPECT_EQ(Breadcrumbs(), "[{\"type\":\"default\",\"message\":\"UpdateFirmware: /fw/unit 2.mid\","
                             "\"timestamp\":\"T\",\"category\":\"firmware\"}]\n");
}

TEST_F(InfoFirmwareHandlers, RebootToTheBootloaderLeavesABreadcrumbFirst) {
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    auto reply = Reply();
    StandardStreamCapture output;
    (*FindApiHandler("RebootBL"))(Request("RebootBL", {}), device, reply);
    EXPECT_EQ(device->Calls(), (std::vector<Call>{{2, "RebootBL", ""}}));
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    EXPECT_EQ(WithoutTimeStamps(output.text()), "[T] [CRUMB] [INFO] firmware: RebootBL\n");
    EXPECT_EQ(Breadcrumbs(), "[{\"type\":\"default\",\"message\":\"RebootBL\","
                             "\"timestamp\":\"T\",\"category\":\"firmware\"}]\n");
}

// The two firmware paths through the device manager: the handler hands the device and the
// page's text to the process-wide manager and drops the answer; the page polls instead.
TEST_F(InfoFirmwareHandlers, DownloadAndLocalFirmwareGoToTheDeviceManager) {
    auto manager = std::make_shared<::testing::StrictMock<MockQuorvaneDeviceManager>>();
    Quorvane::Testing::ScopedDeviceManagerInstance installed(manager);
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    const ApiDevice asDevice = device;
    EXPECT_CALL(*manager, DownloadFirmware(asDevice, std::string("https://updates.example/unit.mid")))
        .WillOnce([](auto, auto) { return Quorvane::readyFuture(true); });
    EXPECT_CALL(*manager, LoadLocalFirmware(asDevice, std::string("/home/u/unit.mid")))
        .WillOnce([](auto, auto) { return Quorvane::readyFuture(false); });

    auto downloadReply = Reply();
    auto loadReply = Reply();
    StandardStreamCapture output;
    (*FindApiHandler("DownloadFirmware"))(Request("DownloadFirmware", {String("https://updates.example/unit.mid")}),
                                          device, downloadReply);
    (*FindApiHandler("LoadLocalFirmware"))(Request("LoadLocalFirmware", {String("/home/u/unit.mid")}), device,
                                           loadReply);
    EXPECT_EQ(WithoutTimeStamps(output.text()),
              "[T] [CRUMB] [INFO] firmware: DownloadFirmware: https://updates.example/unit.mid\n");
    EXPECT_EQ(Breadcrumbs(), "[{\"type\":\"default\",\"message\":\"DownloadFirmware: https://updates.example/unit.mid\","
                             "\"timestamp\":\"T\",\"category\":\"firmware\"}]\n");
    EXPECT_EQ(downloadReply->GetArgumentList()->GetSize(), 1u);
    EXPECT_EQ(loadReply->GetArgumentList()->GetSize(), 1u);
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(InfoFirmwareHandlers, NoDeviceManagerIsReportedByTheGuard) {
    Quorvane::Testing::ScopedDeviceManagerInstance none(nullptr);
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    auto reply = Reply();
    StandardStreamCapture output;
    (*FindApiHandler("LoadLocalFirmware"))(Request("LoadLocalFirmware", {String("/fw.mid")}), device, reply);
    EXPECT_EQ(output.text(), "API call LoadLocalFirmware failed: No device manager factory is installed\n");
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
}

// ---- The port table and ClearAll against the recording device

std::function<void(RecordingQuorvaneDevice&)> Throw(const char* operation, const char* text) {
    return [=](RecordingQuorvaneDevice& device) {
        device.ThrowOnCall(operation, std::make_exception_ptr(std::runtime_error(text)));
    };
}

std::vector<Row> PortRows() {
    using CF = QuorvaneDevice::ChannelFilters;
    using SF = QuorvaneDevice::SystemFilters;
    using Remap = QuorvaneDevice::ChannelRemap;
    using RemapSysEx1 = QuorvaneDevice::ChannelRemapSysEx1;
    const auto filters = [](std::initializer_list<int> kinds) {
        return [=] {
            auto value = PageArray({});
            for (int kind : kinds) {
                value->GetDictionary()->SetInt(std::to_string(value->GetDictionary()->GetSize()), kind);
            }
            return value;
        };
    };
    const char* sysEx1Text = "SysEx1 function called for SysEx2 device";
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

TEST(PortHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered;
    for (const auto& row : PortRows()) {
        SCOPED_TRACE(row.api + " " + row.expectedOutput);
        covered.insert(row.api);
        const ApiHandler* handler = FindApiHandler(row.api);
        ASSERT_NE(handler, nullptr);
        auto device = std::make_shared<RecordingQuorvaneDevice>();
        row.arrange(*device);
        auto reply = Reply();
        StandardStreamCapture output;
        (*handler)(RequestOf(row), device, reply);
        EXPECT_EQ(device->Calls(), row.expectedCalls);
        if (row.expectedReply) {
            ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u);
            EXPECT_TRUE(reply->GetArgumentList()->GetValue(1)->IsEqual(*row.expectedReply));
        } else {
            EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
        }
        EXPECT_EQ(output.text(), row.expectedOutput);
    }
    std::set<std::string> expected = KeysOf(PortApiTable);
    expected.insert("ClearAll");
    EXPECT_EQ(covered, expected);
}

} // namespace

// ---- The failover status rows of the audio table

namespace {

std::vector<Row> FailoverStatusRows() {
    const auto B = [](bool b) { return std::function<Bridge::ValuePtr()>([=] { return Bool(b); }); };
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

TEST(FailoverStatusHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered;
    for (const auto& row : FailoverStatusRows()) {
        SCOPED_TRACE(row.api + " " + row.expectedCalls[0].arguments);
        covered.insert(row.api);
        const ApiHandler* handler = FindApiHandler(row.api);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(AudioApiTable.count(row.api), 1u);
        auto device = std::make_shared<RecordingQuorvaneDevice>();
        row.arrange(*device);
        auto reply = Reply();
        StandardStreamCapture output;
        (*handler)(RequestOf(row), device, reply);
        EXPECT_EQ(device->Calls(), row.expectedCalls);
        ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u);
        EXPECT_TRUE(reply->GetArgumentList()->GetValue(1)->IsEqual(*row.expectedReply));
        EXPECT_EQ(output.text(), row.expectedOutput);
    }
    std::set<std::string> inTable;
    for (const auto& [name, handler] : FailoverStatusHandlerRows()) {
        inTable.insert(name);
    }
    EXPECT_EQ(covered, inTable);
}

} // namespace
