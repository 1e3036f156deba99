// The Ethernet handlers end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h): addressing of interface 1 and the session of network port 4.

#include "ApiEndToEndFixture.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HexBytes.h"
#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

TEST_F(ApiEndToEnd, CurrentAddressSettingsArriveAtThreeReplyIndices) {
    StandardStreamCapture output;
    Call("GetEthCurrentIp", {Int(1)}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    const auto arguments = replies.All()[0].second->GetArgumentList();
    ASSERT_EQ(arguments->GetSize(), 4u);
    EXPECT_EQ(arguments->GetString(1), "192.168.1.20");
    EXPECT_EQ(arguments->GetString(2), "255.255.255.0");
    EXPECT_EQ(arguments->GetString(3), "192.168.1.1");
    EXPECT_EQ(output.text(), "");
}

TEST_F(ApiEndToEnd, StaticAddressSettingsReachTheUnitAsFifteenBytes) {
    StandardStreamCapture output;
    Call("SetEthCurrentIp", {Int(1), String("192.168.1.20"), String("255.255.255.0"), String("192.168.1.1")}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    const auto arguments = replies.All()[0].second->GetArgumentList();
    ASSERT_EQ(arguments->GetSize(), 2u);
    EXPECT_TRUE(arguments->GetBool(1));
    const SimulatedSysEx2Unit::Selectors jack{{SysEx2Arg::hardwareType, 5}, {SysEx2Arg::hardwareIndex, 1}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::HardwareInfo, jack, HardwareInfoParm::ethernetStaticAddresses),
              hex("0C 05 20 02 14  0F 7F 7F 7E 00  0C 05 20 02 01"));
    EXPECT_EQ(output.text(), "");
}

TEST_F(ApiEndToEnd, RemoteSessionNameIsWrittenAndReadBack) {
    StandardStreamCapture output;
    Call("SetEthSesnNameR", {Int(4), String("Studio")}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    Call("GetEthSesnNameR", {Int(4)}, 2);
    // The connected peer's name (the X set, three ids below) stays the unit's own.
    Call("GetEthSesnNameX", {Int(4)}, 3);
    ASSERT_EQ(replies.WaitForIndices(3), (std::vector<int>{1, 2, 3}));
    const auto all = replies.All();
    ASSERT_EQ(all[0].second->GetArgumentList()->GetSize(), 2u);
    EXPECT_TRUE(all[0].second->GetArgumentList()->GetBool(1));
    ASSERT_EQ(all[1].second->GetArgumentList()->GetSize(), 2u);
    EXPECT_EQ(all[1].second->GetArgumentList()->GetString(1), "Studio");
    ASSERT_EQ(all[2].second->GetArgumentList()->GetSize(), 2u);
    EXPECT_EQ(all[2].second->GetArgumentList()->GetString(1), "Laptop");
    EXPECT_EQ(output.text(), "");
}

} // namespace
