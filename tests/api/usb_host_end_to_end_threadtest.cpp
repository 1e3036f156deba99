// The USB handlers end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h): the devices attached to the host jack, and a reservation of USB-host
// port 3 made, read back and cleared.

#include "ApiEndToEndFixture.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

TEST_F(ApiEndToEnd, AttachedDevicesAreCountedAndNamed) {
    StandardStreamCapture output;
    Call("GetUSBHMIDIPortCount", {}, 1);
    Call("GetUSBHMIDIVName", {Int(1)}, 2);
    Call("GetUSBHMIDIPName", {Int(2)}, 3);
    Call("GetUSBHMIDISerialNum", {Int(2)}, 4);
    Call("GetUSBHMIDIPortCountOut", {Int(1)}, 5);
    ASSERT_EQ(replies.WaitForIndices(5), (std::vector<int>{1, 2, 3, 4, 5}));
    const auto all = replies.All();
    for (const auto& [index, reply] : all) {
        ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u) << index;
    }
    EXPECT_EQ(all[0].second->GetArgumentList()->GetInt(1), 2);
    EXPECT_EQ(all[1].second->GetArgumentList()->GetString(1), "Maker One");
    EXPECT_EQ(all[2].second->GetArgumentList()->GetString(1), "Pads 16");
    EXPECT_EQ(all[3].second->GetArgumentList()->GetString(1), "SN-0002");
    EXPECT_EQ(all[4].second->GetArgumentList()->GetInt(1), 4);
    EXPECT_EQ(output.text(), "");
}

TEST_F(ApiEndToEnd, AReservationIsMadeReadBackAndCleared) {
    StandardStreamCapture output;
    Call("SetUSBReservation", {Int(3), Int(1), Int(2)}, 1);
    Call("GetUSBHostReserve", {Int(3)}, 2);
    Call("GetUSBReserveVendorName", {Int(3)}, 3);
    Call("GetUSBReservePortNumber", {Int(3)}, 4);
    Call("ClearUSBReservation", {Int(3)}, 5);
    Call("GetUSBHostReserve", {Int(3)}, 6);
    ASSERT_EQ(replies.WaitForIndices(6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    const auto all = replies.All();
    for (const auto& [index, reply] : all) {
        ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u) << index;
    }
    EXPECT_TRUE(all[0].second->GetArgumentList()->GetBool(1));
    EXPECT_TRUE(all[1].second->GetArgumentList()->GetBool(1));
    EXPECT_EQ(all[2].second->GetArgumentList()->GetString(1), "Maker One");
    EXPECT_EQ(all[3].second->GetArgumentList()->GetInt(1), 2);
    EXPECT_TRUE(all[4].second->GetArgumentList()->GetBool(1));
    EXPECT_FALSE(all[5].second->GetArgumentList()->GetBool(1));
    EXPECT_EQ(output.text(), "made it this far?\nget that model number: vx4-8\n");
}

TEST_F(ApiEndToEnd, TheUsbDevicePortCountAsksJackOneOfTypeThreeWithoutASecondSelector) {
    Call("GetUSBDPortCount", {}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    ASSERT_EQ(replies.All()[0].second->GetArgumentList()->GetSize(), 2u);
    EXPECT_EQ(replies.All()[0].second->GetArgumentList()->GetInt(1), 8);
    std::vector<std::map<int, std::uint8_t>> asked;
    for (const auto& request : unit.requestsOfType(SysEx2MsgType::GetParmVal)) {
        if (request->dataType != SysEx2DataType::HardwareInfo) {
            continue;
        }
        const auto found = request->blocks.find(DataBlockArgVal::blockType);
        ASSERT_NE(found, request->blocks.end());
        asked.push_back(std::dynamic_pointer_cast<DataBlockArgVal>(found->second)->args);
    }
    EXPECT_EQ(asked, (std::vector<std::map<int, std::uint8_t>>{{{3, 3}, {4, 1}}}));
}

} // namespace
