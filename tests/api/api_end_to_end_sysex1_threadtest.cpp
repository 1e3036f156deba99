// The information, command and MIDI port handlers end to end against a simulated
// first-generation unit (see ApiEndToEndSysEx1 in ApiEndToEndFixture.h).

#include "ApiEndToEndFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

// Each name is sent with its position as the operation index, so reply i belongs to names[i]. Only
// GetPresetName takes an argument, preset 0.
TEST_F(ApiEndToEndSysEx1, IdentityAndTheConnectionPortAnswer) {
    StandardStreamCapture output;
    const std::vector<std::string> names{"GetProductName",  "GetSerialNumber",    "GetFirmwareVersion",
                                         "GetHardwareVersion", "GetIsBootloader", "GetFirmwareCapable",
                                         "GetDevName",      "GetDevMIDIPortInfo", "GetPresetMax",
                                         "GetPresetName"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The ternary gives GetPresetName its integer argument and every other call an empty list.
        // The cast turns the loop position into the operation index.
        Call(names[i], names[i] == "GetPresetName" ? std::vector<Bridge::ValuePtr>{Int(0)} : std::vector<Bridge::ValuePtr>{},
             static_cast<int>(i));
    }
    // WaitForIndices returns the indices that arrived, so comparing sizes checks that all ten
    // replies came.
    ASSERT_EQ(replies.WaitForIndices(names.size()).size(), names.size());
    const auto all = replies.All();
    // Every reply must carry the operation index plus one value. The failure message names the
    // call, and the argument list is returned for the value checks below.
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
    // The preset name is empty, yet it still comes back as a value, so the reply has two
    // arguments.
    EXPECT_EQ(value(9)->GetString(1), "");
    // None of these calls failed, so nothing was printed.
    EXPECT_EQ(output.text(), "");
}

TEST_F(ApiEndToEndSysEx1, CommandsReachTheUnit) {
    // The device makes its own reads, so counting starts from what the unit had already taken
    // before these calls.
    const std::size_t before = unit.received().size();
    Call("SaveGlobal", {}, 1);
    Call("SavePreset", {Int(4)}, 2);
    Call("Reboot", {}, 3);
    // Replies can come back before the unit has handled the commands, so the loop below waits on
    // the unit itself.
    ASSERT_EQ(replies.WaitForIndices(3), (std::vector<int>{1, 2, 3}));
    // The device's own reads may come between the three: wait until the reset is among what
    // the unit took (it takes in order, so both saves were handled before it).
    for (std::size_t seen = before + 3; unit.receivedWith(0x4010).empty(); ++seen) {
        // Each pass waits for one more message than the last. The loop stops once a message with
        // code 0x4010 has been taken.
        ASSERT_TRUE(unit.waitForReceived(seen, patience)) << "no reset reached the unit";
    }
    // Both saves leave a code of 1 in the store, and the preset number does not show in these
    // codes.
    EXPECT_EQ(unit.store().saveRestoreCodes, (std::vector<int>{1, 1}));
    const auto resets = unit.receivedWith(0x4010);
    ASSERT_EQ(resets.size(), 1u);
    // Exactly one reset arrived, and its data is the single byte 1.
    EXPECT_EQ(resets[0].data, ByteVector{1});
}

// Names this unit does not support still get a reply, holding only the operation index, plus two
// printed lines per call.
TEST_F(ApiEndToEndSysEx1, UnsupportedNamesReplyWithoutAValue) {
    StandardStreamCapture output;
    Call("GetPresetNameMax", {}, 1);
    Call("BackupPresets", {Int(0), String("presets.bin")}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    for (const auto& [browser, reply] : replies.All()) {
        EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    }
    const std::string text = output.text();
    // The literal text "__func__ not implemented" is printed once per call, hence the count of
    // two.
    EXPECT_EQ(output.count("__func__ not implemented\n"), 2u) << text;
    EXPECT_EQ(output.count("API call GetPresetNameMax failed"), 1u) << text;
    EXPECT_EQ(output.count("API call BackupPresets failed"), 1u) << text;
}

} // namespace

namespace {

// The steps go out in order. Each getter that follows a setter expects the value just written, so
// the unit must handle the calls in the order they were sent.
TEST_F(ApiEndToEndSysEx1, PortHandlersAnswerAndWritesReadBack) {
    StandardStreamCapture output;
    struct Step {
        std::string name;
        std::vector<Bridge::ValuePtr> arguments;
        Bridge::ValuePtr expected;
    };
    // Arguments sent as PageArray come back as List. A remap goes in as a dictionary of filters
    // and channel and comes back in the same shape.
    const std::vector<Step> steps{
        {"GetPortCount", {}, Int(16)},
        {"GetPortNameIn", {Int(3)}, String("DIN 3")},
        {"GetPortNameOut", {Int(10)}, String("Host 10")},
        {"GetPortType", {Int(9)}, Int(3)},
        {"GetPortConnectFlags", {Int(13)}, Int(1)},
        {"GetPortHasInput", {Int(1)}, Bool(true)},
        {"SetPortName", {Int(2), String("Drums")}, Bool(true)},
        {"GetPortNameIn", {Int(2)}, String("Drums")},
        {"SetPortRoute", {Int(1), PageArray({Int(2), Int(6), Int(16)})}, Bool(true)},
        {"GetPortRoute", {Int(1)}, List({Int(2), Int(6), Int(16)})},
        {"SetFilterChannelIn", {Int(1), Int(3), PageArray({Int(1), Int(3), Int(6)})}, Bool(true)},
        {"GetFilterChannelIn", {Int(1), Int(3)}, List({Int(1), Int(3), Int(6)})},
        {"SetFilterSystemOut", {Int(2), PageArray({Int(11), Int(3)})}, Bool(true)},
        {"GetFilterSystemOut", {Int(2)}, List({Int(11), Int(3)})},
        {"SetRemapChannelOutSysEx1",
         {Int(1), Int(10), Dictionary({{"filters", PageArray({Int(2), Int(3)})}, {"channel", Int(12)}})},
         Bool(true)},
        {"GetRemapChannelOutSysEx1", {Int(1), Int(10)},
         Dictionary({{"filters", List({Int(2), Int(3)})}, {"channel", Int(12)}})},
        {"SetDevName", {String("Rack B")}, Bool(true)},
        {"GetDevName", {}, String("Rack B")},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Call(steps[i].name, steps[i].arguments, static_cast<int>(i));
    }
    ASSERT_EQ(replies.WaitForIndices(steps.size()).size(), steps.size());
    const auto all = replies.All();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        const auto arguments = all.at(i).second->GetArgumentList();
        ASSERT_EQ(arguments->GetSize(), 2u);
        // The index at position 0 matches the loop position, so the replies are stored in call
        // order.
        EXPECT_EQ(arguments->GetInt(0), static_cast<int>(i));
        // IsEqual compares the values structurally, which lets a List, or a Dictionary holding a
        // List, match the expected value.
        EXPECT_TRUE(arguments->GetValue(1)->IsEqual(*steps[i].expected));
    }
    // The checks on the store confirm the writes landed in the unit's own byte encoding, not just
    // that they read back through the API.
    const auto store = unit.store();
    EXPECT_EQ(store.ports.at(1).routes, (ByteVector{0x02, 0x02, 0x00, 0x08}));
    EXPECT_EQ(store.filters.at({1, 1}).channelFilters[2], 0x25);
    EXPECT_EQ(store.filters.at({2, 2}).systemFilters, 0x0021);
    EXPECT_EQ(store.remaps.at({1, 2}).channelRemaps[18], 0x06);
    EXPECT_EQ(store.remaps.at({1, 2}).channelRemaps[19], 11);
    EXPECT_EQ(store.info.at(16), "Rack B");
    EXPECT_EQ(output.text(), "");
}

// On this unit the second-generation remap names fail. Each prints the generic failure line and a
// line of its own, and the remap text differs from the general one.
TEST_F(ApiEndToEndSysEx1, SecondGenerationRemapNamesPrintTheirFailure) {
    StandardStreamCapture output;
    Call("GetRemapChannelIn", {Int(1), Int(1)}, 1);
    Call("SetRemapChannelOut", {Int(1), Int(1), Dictionary({{"0", Int(5)}})}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    for (const auto& [browser, reply] : replies.All()) {
        EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    }
    const std::string text = output.text();
    EXPECT_EQ(output.count("API call GetRemapChannelIn failed"), 1u) << text;
    EXPECT_EQ(output.count("SysEx2 remap called for SysEx1 device"), 1u) << text;
    EXPECT_EQ(output.count("API call SetRemapChannelOut failed"), 1u) << text;
    EXPECT_EQ(output.count("SysEx2 function called for SysEx1 device"), 1u) << text;
}

TEST_F(ApiEndToEndSysEx1, ClearAllRepliesWithoutAValueOnceTheUnitIsClear) {
    // Nonzero values are planted first, so the clear has something to undo. Only ports 1 and 2 are
    // left in the store.
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        std::erase_if(store.ports, [](const auto& port) { return port.first > 2; });
        store.ports[2].routes = {0x03, 0x00};
        store.filters[{2, 2}].systemFilters = 0x0011;
        store.filters[{1, 1}].channelFilters[15] = 0x3F;
        store.remaps[{2, 1}].channelRemaps[0] = 0x01;
        store.remaps[{2, 1}].channelRemaps[1] = 0x05;
    });
    Call("ClearAll", {}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    // ClearAll replies with the operation index alone.
    EXPECT_EQ(replies.All().at(0).second->GetArgumentList()->GetSize(), 1u);
    const auto store = unit.store();
    EXPECT_EQ(store.ports.at(2).routes, (ByteVector{0, 0}));
    EXPECT_EQ(store.filters.at({2, 2}).systemFilters, 0);
    // All 16 channel filter bytes and all 32 remap bytes must be zero.
    EXPECT_EQ(store.filters.at({1, 1}).channelFilters, ByteVector(16, 0));
    EXPECT_EQ(store.remaps.at({2, 1}).channelRemaps, ByteVector(32, 0));
}

} // namespace
