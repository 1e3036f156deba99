// The port handlers end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h): the page's calls change what the unit holds and read it back.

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

SimulatedSysEx2Unit::Selectors PortSelector(int port) {
    return {{SysEx2Arg::midiPort, static_cast<std::uint8_t>(port)}};
}

TEST_F(ApiEndToEnd, RenamedPortShowsItsNewName) {
    // The rename waits for three answers in turn, on the fixture's clock that stands still.
    StandardStreamCapture output;
    Call("SetPortName", {Int(2), String("Desk")}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    Call("GetPortNameIn", {Int(2)}, 2);
    Call("GetPortNameOut", {Int(2)}, 3);
    ASSERT_EQ(replies.WaitForIndices(3), (std::vector<int>{1, 2, 3}));
    const auto all = replies.All();
    ASSERT_EQ(all[0].second->GetArgumentList()->GetSize(), 2u);
    EXPECT_TRUE(all[0].second->GetArgumentList()->GetBool(1));
    EXPECT_EQ(all[1].second->GetArgumentList()->GetString(1), "Desk");
    EXPECT_EQ(all[2].second->GetArgumentList()->GetString(1), "Desk");
    // Port 2 is the one the computer sees: its two further name parameters changed as well.
    for (std::uint8_t id : {MIDIPortInfoParm::portName, MIDIPortInfoParm::portString31}) {
        EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, PortSelector(2), id), hex("44 65 73 6B"));
    }
    EXPECT_EQ(output.text(), "");
}

TEST_F(ApiEndToEnd, RouteAndRemapAreWrittenAndReadBack) {
    StandardStreamCapture output;
    Call("SetPortRoute", {Int(1), PageArray({Int(2), Int(6)})}, 1);
    Call("GetPortRoute", {Int(1)}, 2);
    Call("SetRemapChannelOut", {Int(3), Int(10), Dictionary({{"0", Int(5)}, {"2", Int(7)}})}, 3);
    Call("GetRemapChannelOut", {Int(3), Int(10)}, 4);
    ASSERT_EQ(replies.WaitForIndices(4), (std::vector<int>{1, 2, 3, 4}));
    const auto all = replies.All();
    for (const auto& [browser, reply] : all) {
        ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u);
    }
    EXPECT_TRUE(all[0].second->GetArgumentList()->GetBool(1));
    EXPECT_TRUE(all[1].second->GetArgumentList()->GetValue(1)->IsEqual(*List({Int(2), Int(6)})));
    EXPECT_TRUE(all[2].second->GetArgumentList()->GetBool(1));
    EXPECT_TRUE(all[3].second->GetArgumentList()->GetValue(1)->IsEqual(*Dictionary({{"0", Int(5)}, {"2", Int(7)}})));

    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, PortSelector(1), MIDIPortInfoParm::routeBitmap),
              hex("02 02")) << "six ports: two bytes";
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, PortSelector(3), MIDIPortInfoParm::featureFlagsOut),
              hex("07"));
    EXPECT_EQ(output.text(), "");
}

} // namespace
