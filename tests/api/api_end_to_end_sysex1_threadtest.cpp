// The information handlers end to end against a simulated first-generation unit (see
// ApiEndToEndSysEx1 in ApiEndToEndFixture.h).

#include "ApiEndToEndFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

TEST_F(ApiEndToEndSysEx1, IdentityAndTheConnectionPortAnswer) {
    StandardStreamCapture output;
    const std::vector<std::string> names{"GetProductName",  "GetSerialNumber",    "GetFirmwareVersion",
                                         "GetHardwareVersion", "GetIsBootloader", "GetFirmwareCapable",
                                         "GetDevName",      "GetDevMIDIPortInfo", "GetPresetMax",
                                         "GetPresetName"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        Call(names[i], names[i] == "GetPresetName" ? std::vector<Bridge::ValuePtr>{Int(0)} : std::vector<Bridge::ValuePtr>{},
             static_cast<int>(i));
    }
    ASSERT_EQ(replies.WaitForIndices(names.size()).size(), names.size());
    const auto all = replies.All();
    const auto value = [&](std::size_t i) {
        const auto arguments = all.at(i).second->GetArgumentList();
        EXPECT_EQ(arguments->GetSize(), 2u) << names[i];
        return arguments;
    };
    EXPECT_EQ(value(0)->GetString(1), "Studio Router");
    EXPECT_EQ(value(1)->GetString(1), "0000001A");
    EXPECT_EQ(value(2)->GetString(1), "2.1.13");
    EXPECT_EQ(value(3)->GetString(1), "1.3");
    EXPECT_FALSE(value(4)->GetBool(1));
    EXPECT_FALSE(value(5)->GetBool(1)); // host port 5 is outside 12 < h <= 16 of the model
    EXPECT_EQ(value(6)->GetString(1), "Stage left");
    EXPECT_EQ(value(7)->GetInt(1), 2); // "USB (Device)"
    EXPECT_EQ(value(8)->GetInt(1), 1);
    EXPECT_EQ(value(9)->GetString(1), "");
    EXPECT_EQ(output.text(), "");
}

TEST_F(ApiEndToEndSysEx1, CommandsReachTheUnit) {
    const std::size_t before = unit.received().size();
    Call("SaveGlobal", {}, 1);
    Call("SavePreset", {Int(4)}, 2);
    Call("Reboot", {}, 3);
    ASSERT_EQ(replies.WaitForIndices(3), (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(unit.waitForReceived(before + 3, patience));
    EXPECT_EQ(unit.store().saveRestoreCodes, (std::vector<int>{1, 1}));
    const auto resets = unit.receivedWith(0x4010);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].data, ByteVector{1});
}

TEST_F(ApiEndToEndSysEx1, UnsupportedNamesReplyWithoutAValue) {
    StandardStreamCapture output;
    Call("GetPresetNameMax", {}, 1);
    Call("BackupPresets", {Int(0), String("presets.bin")}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    for (const auto& [browser, reply] : replies.All()) {
        EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    }
    const std::string text = output.text();
    EXPECT_EQ(output.count("__func__ not implemented\n"), 2u) << text;
    EXPECT_EQ(output.count("API call GetPresetNameMax failed"), 1u) << text;
    EXPECT_EQ(output.count("API call BackupPresets failed"), 1u) << text;
}

} // namespace
