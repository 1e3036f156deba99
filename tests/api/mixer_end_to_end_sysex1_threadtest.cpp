// The mixer handlers end to end against a simulated first-generation audio unit (product 8,
// model code "qvsound-02"; see ApiEndToEndSysEx1 in ApiEndToEndFixture.h). Its mixers 1-3 have
// inputs 1-10 and outputs 1-6: input n of every mix at -n dB, muted with pan -64 when odd, soloed
// and linked with pan 64 when even; output n at -n dB, muted when odd, soloed when even; and meters
// of eight inputs (raw 1024 x n) and one output (raw 8192) on outputs 1 and 2.

#include "ApiEndToEndFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

// The commands of an output's control value: read and write.
constexpr std::uint16_t getOutputControl = 0x405E;
constexpr std::uint16_t setOutputControl = 0x405F;

class SysEx1MixerEndToEnd : public ApiEndToEndSysEx1 {
protected:
    SysEx1MixerEndToEnd() : ApiEndToEndSysEx1(8) {}

    // The calls in order, one at a time so the unit sees them in this order; each answer must
    // carry a value equal to its expected one (any value for nullptr). Returns the answers'
    // values (nullptr where an answer carries none).
    std::vector<Bridge::ValuePtr> Expect(
        const std::vector<std::tuple<std::string, std::vector<Bridge::ValuePtr>, Bridge::ValuePtr>>& calls) {
        std::vector<Bridge::ValuePtr> values;
        const std::size_t before = replies.All().size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(std::get<0>(calls[i]) + " #" + std::to_string(i + 1));
            const std::size_t index = before + i + 1;
            Call(std::get<0>(calls[i]), std::get<1>(calls[i]), static_cast<int>(index));
            EXPECT_EQ(replies.WaitForIndices(index).size(), index);
            const auto arguments = replies.All().at(index - 1).second->GetArgumentList();
            values.push_back(arguments->GetSize() == 2 ? arguments->GetValue(1) : nullptr);
            EXPECT_NE(values.back(), nullptr);
            if (values.back() && std::get<2>(calls[i])) {
                EXPECT_TRUE(values.back()->IsEqual(*std::get<2>(calls[i])));
            }
        }
        return values;
    }

    // The doubles of a list value.
    static std::vector<double> Doubles(const Bridge::ValuePtr& value) {
        std::vector<double> doubles;
        if (!value) {
            return doubles;
        }
        const auto list = value->GetList();
        for (std::size_t i = 0; i < list->GetSize(); ++i) {
            doubles.push_back(list->GetDouble(i));
        }
        return doubles;
    }

    static double MeterDb(double raw) { return 20.0 * std::log10(raw / 8192.0); }
};

TEST_F(SysEx1MixerEndToEnd, InputChannelsReadAndWritesReadBack) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.mixer.inputControls.at({1, 1, 1}).level = 1536; });
    // Arguments: mixer, output, input (and the value).
    Expect({
        {"GetMixerInputLevel", {Int(1), Int(1), Int(1)}, Double(6.0)},
        {"GetMixerInputLevel", {Int(3), Int(2), Int(4)}, Double(-4.0)},
        {"SetMixerInputLevel", {Int(2), Int(1), Int(2), Int(-12)}, Bool(true)},
        {"GetMixerInputLevel", {Int(2), Int(1), Int(2)}, Double(-12.0)},
        {"SetMixerInputLevel", {Int(2), Int(1), Int(3), Int(7)}, Bool(true)}, // written as 6 dB
        {"GetMixerInputLevel", {Int(2), Int(1), Int(3)}, Double(6.0)},
        {"GetMixerInputMute", {Int(1), Int(2), Int(3)}, Bool(true)},
        {"SetMixerInputMute", {Int(1), Int(2), Int(3), Bool(false)}, Bool(true)},
        {"GetMixerInputMute", {Int(1), Int(2), Int(3)}, Bool(false)},
        {"GetMixerInputSolo", {Int(1), Int(2), Int(3)}, Bool(false)},
        {"SetMixerInputSolo", {Int(1), Int(2), Int(3), Bool(true)}, Bool(true)},
        {"GetMixerInputSolo", {Int(1), Int(2), Int(3)}, Bool(true)},
        {"GetMixerInputStereo", {Int(1), Int(2), Int(3)}, Bool(false)},
        {"SetMixerInputStereo", {Int(1), Int(2), Int(3), Bool(true)}, Bool(true)},
        {"GetMixerInputStereo", {Int(1), Int(2), Int(3)}, Bool(true)},
        {"GetMixerInputPan", {Int(1), Int(2), Int(3)}, Int(-64)},
        {"SetMixerInputPan", {Int(1), Int(2), Int(3), Int(200)}, Bool(true)},
        {"GetMixerInputPan", {Int(1), Int(2), Int(3)}, Int(127)},
    });
    const auto store = unit.store();
    EXPECT_EQ(store.mixer.inputControls.at({2, 1, 2}).level, -12 * 256);
    EXPECT_EQ(store.mixer.inputControls.at({2, 1, 3}).level, 1536);
    const auto& changed = store.mixer.inputControls.at({1, 2, 3});
    EXPECT_FALSE(changed.mute);
    EXPECT_TRUE(changed.solo);
    EXPECT_TRUE(changed.stereo);
    EXPECT_TRUE(changed.option08) << "carried as read";
    EXPECT_EQ(changed.pan, 127);
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Input too high, setting to 6"));
}

TEST_F(SysEx1MixerEndToEnd, OutputOneOfAMixer) {
    Expect({
        {"GetMixerOutputLevel", {Int(3)}, Double(-1.0)}, // mixer 3, output 1
        {"SetMixerOutputLevel", {Int(2), Int(-6)}, Bool(true)},
        {"GetMixerOutputLevel", {Int(2)}, Double(-6.0)},
        {"GetMixerOutputMute", {Int(2)}, Bool(true)},
        {"SetMixerOutputMute", {Int(2), Bool(false)}, Bool(true)},
        {"GetMixerOutputMute", {Int(2)}, Bool(false)},
    });
    const auto store = unit.store();
    EXPECT_EQ(store.mixer.outputControls.at({2, 1}).level, -6 * 256);
    EXPECT_FALSE(store.mixer.outputControls.at({2, 1}).mute);
    EXPECT_FALSE(store.mixer.outputControls.at({2, 1}).solo) << "carried as read";
    EXPECT_EQ(store.mixer.outputControls.at({2, 2}).level, -512); // other outputs untouched
}

TEST_F(SysEx1MixerEndToEnd, OutputLevelAboveZeroIsRefusedWithoutARequest) {
    Expect({
        {"SetMixerOutputLevel", {Int(1), Int(1)}, Bool(false)},
        {"SetMixerOutputLevel", {Int(1), Int(-130)}, Bool(false)},
    });
    EXPECT_TRUE(unit.receivedWith(getOutputControl).empty());
    EXPECT_TRUE(unit.receivedWith(setOutputControl).empty());
    EXPECT_EQ(log.count(LogLevel::ERROR, "Input not within range."), 2u);
    EXPECT_EQ(unit.store().mixer.outputControls.at({1, 1}).level, -256);
}

TEST_F(SysEx1MixerEndToEnd, MetersOfAMixer) {
    const auto values = Expect({
        {"GetMixerMeterValue", {Int(3), Int(1), Int(2)}, List({Double(0.0)})},
        {"GetMixerMeterValue", {Int(3), Int(2), Int(1)}, nullptr},
        {"GetMixerMeters", {Int(3)}, nullptr},
    });
    ASSERT_EQ(values.size(), 3u);
    std::vector<double> inputs;
    for (int input = 1; input <= 8; ++input) {
        inputs.push_back(MeterDb(1024.0 * input));
    }
    // Inputs of output 1 and 2 in pairs, then output 1's and output 2's level.
    std::vector<double> pairs;
    for (const double meter : inputs) {
        pairs.push_back(meter);
        pairs.push_back(meter);
    }
    pairs.push_back(0.0);
    pairs.push_back(0.0);
    const auto single = Doubles(values[1]);
    ASSERT_EQ(single.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_DOUBLE_EQ(single[i], inputs[i]) << i;
    }
    const auto meters = Doubles(values[2]);
    ASSERT_EQ(meters.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_DOUBLE_EQ(meters[i], pairs[i]) << i;
    }
}

TEST_F(SysEx1MixerEndToEnd, AMixerOutputThatDoesNotFitItsByteAnswersWithoutAValue) {
    Call("GetMixerInputLevel", {Int(1), Int(129), Int(1)}, 1);
    Call("SetMixerInputMute", {Int(1), Int(129), Int(1), Bool(false)}, 2);
    const auto answered = replies.WaitForIndices(2);
    ASSERT_EQ(answered.size(), 2u);
    for (const auto& answer : replies.All()) {
        EXPECT_EQ(answer.second->GetArgumentList()->GetSize(), 1u);
    }
    // Output 129 must not become output 1: nothing reached the unit.
    EXPECT_TRUE(unit.receivedWith(0x405C).empty());
    EXPECT_TRUE(unit.receivedWith(0x405D).empty());
    EXPECT_TRUE(unit.store().mixer.inputControls.at({1, 1, 1}).mute);
}

} // namespace
