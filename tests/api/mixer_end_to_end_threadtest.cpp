// The mixer and meter handlers end to end against a simulated second-generation unit of the
// model whose mixer is on audio port 5 (see ApiEndToEndFixture.h).

#include "ApiEndToEndFixture.h"

#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

class MixerEndToEnd : public ApiEndToEnd {
protected:
    void SetUp() override {
        unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2D");
        ApiEndToEnd::SetUp();
    }

    Bridge::ValuePtr ValueAt(std::size_t i) {
        const auto all = replies.All();
        const auto& arguments = all.at(i).second->GetArgumentList();
        return arguments->GetSize() == 2 ? arguments->GetValue(1) : nullptr;
    }

    std::size_t meterReads() const {
        std::size_t reads = 0;
        for (const auto& request : unit.requestsOfType(SysEx2MsgType::GetParmVal)) {
            reads += request->dataType == SysEx2DataType::AudioPortInfo ? 1 : 0;
        }
        return reads;
    }
};

TEST_F(MixerEndToEnd, ALevelSetIsReadBackAndSitsInThePort5Record) {
    Call("SetMixerInputLevel", {Int(3), Int(1), Int(3), Int(-10)}, 1);
    Call("GetMixerInputLevel", {Int(3), Int(1), Int(3)}, 2);
    // The neighbouring input keeps its +2 dB.
    Call("GetMixerInputLevel", {Int(3), Int(1), Int(2)}, 3);
    ASSERT_EQ(replies.WaitForIndices(3), (std::vector<int>{1, 2, 3}));
    const auto written = ValueAt(0);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->GetBool());
    const auto level = ValueAt(1);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetDouble(), -10.0);
    const auto neighbour = ValueAt(2);
    ASSERT_NE(neighbour, nullptr);
    EXPECT_EQ(neighbour->GetDouble(), 2.0);
    // The level entry (tag 16) changed in place; every other entry of the record is as it was.
    EXPECT_EQ(unit.parameter(SysEx2DataType::AudioChannelInfo, {{16, 5}, {17, 3}}, AudioChannelInfoParm::inputRecord),
              (ByteVector{0x01, 0x00, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x06, 0x00, 0x10, 0x7F, 0x6C, 0x00, 0x13, 0x00,
                          0x00, 0x18}));
}

TEST_F(MixerEndToEnd, PushedMetersAnswerTheDestinationMeters) {
    // The unit takes requests in order: once the read after the switch is answered, the
    // registration is in place.
    Call("SetMeterNotifications", {Bool(true)}, 1);
    Call("GetMixerInputSolo", {Int(3), Int(1), Int(1)}, 5);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 5}));
    ASSERT_EQ(unit.registrations().count(SysEx2NotificationClass::audioMeters), 1u);
    unit.changeOnUnit(SysEx2DataType::AudioPortInfo, {{16, 5}, {18, 1}}, AudioPortInfoParm::destinationMeters,
                      {0x20, 0x00, 0x10, 0x00});
    unit.changeOnUnit(SysEx2DataType::AudioPortInfo, {{16, 5}, {18, 2}}, AudioPortInfoParm::destinationMeters,
                      {0x08, 0x00, 0x04, 0x00});
    // The unit's later answer comes after its pushes, and the device takes them in order.
    Call("GetMixerInputMute", {Int(3), Int(1), Int(1)}, 2);
    ASSERT_EQ(replies.WaitForIndices(3), (std::vector<int>{1, 5, 2}));
    const std::size_t before = meterReads();
    Call("GetAudioPortDestinationMeters", {Int(5)}, 3);
    ASSERT_EQ(replies.WaitForIndices(4), (std::vector<int>{1, 5, 2, 3}));
    const auto meters = ValueAt(3);
    ASSERT_NE(meters, nullptr);
    const auto list = meters->GetList();
    ASSERT_NE(list, nullptr);
    const std::vector<double> expected{0.0, -12.04, -6.02, -18.06};
    ASSERT_EQ(list->GetSize(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(list->GetDouble(i), expected[i], 0.005) << i;
    }
    EXPECT_EQ(meterReads(), before) << "answered from the pushed meters";

    Call("SetMeterNotifications", {Bool(false)}, 4);
    Call("GetMixerInputSolo", {Int(3), Int(1), Int(1)}, 6);
    ASSERT_EQ(replies.WaitForIndices(6).size(), 6u);
    EXPECT_EQ(unit.registrations().count(SysEx2NotificationClass::audioMeters), 0u);
}

} // namespace
