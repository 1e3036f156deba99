// The audio handlers end to end against a simulated first-generation audio unit (product 8,
// model code "qvsound-02"; see ApiEndToEndSysEx1 in ApiEndToEndFixture.h). The unit offers 24
// bits at rates 5 to 8 and 16 bits at 5 and 6, with 24 bits at rate 6 in force.

#include "ApiEndToEndFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

class SysEx1AudioEndToEnd : public ApiEndToEndSysEx1 {
protected:
    SysEx1AudioEndToEnd() : ApiEndToEndSysEx1(8) {}

    // The calls in order; each answer must carry a value equal to its expected one (any value
    // for nullptr). Answers that carry a value are returned.
    std::vector<Bridge::ValuePtr> Expect(
        const std::vector<std::tuple<std::string, std::vector<Bridge::ValuePtr>, Bridge::ValuePtr>>& calls) {
        std::vector<Bridge::ValuePtr> values;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            Call(std::get<0>(calls[i]), std::get<1>(calls[i]), static_cast<int>(i + 1));
        }
        EXPECT_EQ(replies.WaitForIndices(calls.size()).size(), calls.size());
        const auto all = replies.All();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(std::get<0>(calls[i]) + " #" + std::to_string(i + 1));
            const auto arguments = all.at(i).second->GetArgumentList();
            values.push_back(arguments->GetSize() == 2 ? arguments->GetValue(1) : nullptr);
            EXPECT_NE(values.back(), nullptr);
            if (values.back() && std::get<2>(calls[i])) {
                EXPECT_TRUE(values.back()->IsEqual(*std::get<2>(calls[i])));
            }
        }
        return values;
    }
};

TEST_F(SysEx1AudioEndToEnd, FormatAndClockSwitchBlocksAndSave) {
    Expect({
        {"GetAudioSampleRate", {}, Int(6)},
        {"SetAudioSampleRate", {Int(7)}, Bool(true)},
        {"GetAudioSampleRate", {}, Int(7)},
        {"SetAudioSampleRate", {Int(5)}, Bool(true)},
        {"SetAudioBitDepth", {Int(16)}, Bool(true)},
        {"SetAudioBitDepth", {Int(32)}, Bool(false)},
        {"GetAudioClockSource", {}, Int(1)},
        {"SetAudioClockSource", {Int(2)}, Bool(true)},
        {"GetAudioClockSource", {}, Int(2)},
    });
    const auto store = unit.store();
    EXPECT_EQ(store.audio.currentBlock, 5); // 16 bits at rate 5
    EXPECT_EQ(store.audio.clockSource, 2);
    EXPECT_EQ(store.saves(), 4); // three format writes and one clock write
}

TEST_F(SysEx1AudioEndToEnd, ChannelControlsAndMeters) {
    const auto values = Expect({
        {"SetVolumeLevel", {Int(1), Int(0), Int(3), Int(-12)}, Bool(true)},
        {"GetVolumeLevel", {Int(1), Int(0), Int(3)}, Double(-12.0)},
        {"GetMuteStatus", {Int(1), Int(1), Int(2)}, Bool(false)},
        {"SetMuteStatus", {Int(1), Int(1), Int(2), Bool(true)}, Bool(true)},
        {"GetMuteStatus", {Int(1), Int(1), Int(2)}, Bool(true)},
        {"SetPhantomPowerStatus", {Int(1), Int(0), Int(1), Bool(true)}, Bool(true)},
        {"GetPhantomPowerStatus", {Int(1), Int(0), Int(1)}, Bool(true)},
        {"GetAudioPortSourceMeters", {Int(2)}, nullptr},
        {"GetAudioPortDestinationMeters", {Int(2)}, List({Double(0.0), Double(0.0)})},
        {"GetAudioGlobalMute", {}, Int(-1)}, // the interface default
    });
    EXPECT_EQ(unit.store().audio.controls.at({1, 0, 3}).volume, -12 * 256);
    // Raw 1024 and 2048: an eighth and a quarter of full scale.
    ASSERT_EQ(values.size(), 10u);
    ASSERT_NE(values[7], nullptr);
    const auto meters = values[7]->GetList();
    ASSERT_EQ(meters->GetSize(), 2u);
    EXPECT_NEAR(meters->GetDouble(0), -18.0618, 1e-4);
    EXPECT_NEAR(meters->GetDouble(1), -12.0412, 1e-4);
}

} // namespace
