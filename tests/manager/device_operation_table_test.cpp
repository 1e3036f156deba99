/*
 * Checks the shape of the static operation table: its row count and gapless numbering, which name
 * appears under more than one number, which rows return nothing, which rows come from providers
 * outside the device classes, and a set of named landmark rows. numbersWhere scans every row with
 * a predicate and collects the matching numbers into a set, so those comparisons ignore row order.
 */
#include "manager/DeviceOperationTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using Quorvane::deviceOperationTable;
using Quorvane::OperationProvider;
using Quorvane::OperationResultKind;

namespace {

std::set<int> numbersWhere(bool (*predicate)(const Quorvane::DeviceOperationInfo&)) {
    std::set<int> numbers;
    for (const auto& op : deviceOperationTable) {
        if (predicate(op)) {
            numbers.insert(op.number);
        }
    }
    return numbers;
}

TEST(DeviceOperationTable, NumbersRunFromOneTo287InOrder) {
    // There are exactly 287 rows and row i carries number i + 1, so number n sits at index n - 1,
    // which the landmark test relies on.
    ASSERT_EQ(std::size(deviceOperationTable), 287u);
    for (std::size_t i = 0; i < std::size(deviceOperationTable); ++i) {
        EXPECT_EQ(deviceOperationTable[i].number, static_cast<int>(i) + 1);
    }
}

TEST(DeviceOperationTable, OnlyPresetNameIsOverloaded) {
    std::map<std::string_view, std::vector<int>> numbersByName;
    for (const auto& op : deviceOperationTable) {
        // Groups numbers by name; only names with more than one number are kept, and PresetName at
        // 48 and 49 is expected to be the only one.
        numbersByName[op.name].push_back(op.number);
    }
    std::map<std::string_view, std::vector<int>> repeated;
    for (const auto& [name, numbers] : numbersByName) {
        if (numbers.size() > 1) {
            repeated[name] = numbers;
        }
    }
    EXPECT_EQ(repeated, (std::map<std::string_view, std::vector<int>>{{"PresetName", {48, 49}}}));
}

TEST(DeviceOperationTable, FireAndForgetOperationsAreExactlyTheCommandsAndSwitches) {
    // Rows whose result kind is Nothing: 1 to 11 plus 168, 188, 209, 210 and 211; adding or
    // removing such a row changes this set.
    std::set<int> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 168, 188, 209, 210, 211};
    EXPECT_EQ(numbersWhere([](const auto& op) { return op.result == OperationResultKind::Nothing; }),
              expected);
}

TEST(DeviceOperationTable, ProvidersOutsideTheDeviceClasses) {
    EXPECT_EQ(numbersWhere([](const auto& op) { return op.provider == OperationProvider::InterfaceDefault; }),
              (std::set<int>{205, 206, 209, 210, 211}));
    // 188 is the only row that DeviceBase provides, while 209 to 211 are among the interface
    // defaults and also return nothing.
    EXPECT_EQ(numbersWhere([](const auto& op) { return op.provider == OperationProvider::DeviceBase; }),
              (std::set<int>{188}));
}

// Other code names operations by their position; a slipped row shifts every later one.
TEST(DeviceOperationTable, LandmarksSitAtTheirNumbers) {
    const std::map<int, std::string_view> landmarks{
        {1, "RebootApp"},          {12, "EthPortConfiguration"},  {18, "GetSerialNumber"},
        {21, "DevModelCode"},       {35, "DevOpMode"},             {69, "PortCount"},
        {95, "SetPortRoute"},       {111, "GetRemapChannelInSysEx1"}, {122, "AMPOpConnectionGet"},
        {142, "PortNameExtra"},     {168, "ClearAll"},             {188, "UpdateFirmware"},
        {205, "AudioGlobalMute"},   {211, "SetProgramNotifications"}, {222, "MixerInputLevel"},
        {238, "GetScene"},          {278, "BackupPresets"},        {285, "AudioMultiChannelData"},
        {287, "SetPanelButtonConfiguration"},
    };
    for (const auto& [number, name] : landmarks) {
        // Indexing at number - 1 is valid because the first test fixes the numbering to start at 1
        // with no gaps.
        EXPECT_EQ(deviceOperationTable[number - 1].name, name) << "operation " << number;
    }
}

} // namespace
