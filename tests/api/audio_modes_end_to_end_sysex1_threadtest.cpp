// The audio-mode handlers end to end against simulated first-generation audio units (see
// ApiEndToEndSysEx1 in ApiEndToEndFixture.h): the two-port model (product 8, "qvsound-02") and a
// four-port model (product 7, "qvsound-04"), both starting outside their base layout at rate
// code 6 (24 bits at rate 6 in force).

#include "ApiEndToEndFixture.h"
#include "support/SimulatedAudioModeLayouts.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

using Calls = std::vector<std::tuple<std::string, std::vector<Bridge::ValuePtr>, Bridge::ValuePtr>>;

template <AudioModel model>
class AudioModesEndToEnd : public ApiEndToEndSysEx1 {
protected:
    AudioModesEndToEnd() : ApiEndToEndSysEx1(productOf(model)) {}

    // The calls one at a time, in order; each answer must carry its expected value.
    void Expect(const Calls& calls) {
        const std::size_t before = replies.All().size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(std::get<0>(calls[i]) + " #" + std::to_string(i + 1));
            const std::size_t index = before + i + 1;
            Call(std::get<0>(calls[i]), std::get<1>(calls[i]), static_cast<int>(index));
            ASSERT_EQ(replies.WaitForIndices(index).size(), index);
            const auto arguments = replies.All().at(index - 1).second->GetArgumentList();
            ASSERT_EQ(arguments->GetSize(), 2u);
            EXPECT_TRUE(arguments->GetValue(1)->IsEqual(*std::get<2>(calls[i])));
        }
    }
};

using TwoPortModesEndToEnd = AudioModesEndToEnd<AudioModel::TwoPort>;
using FourPortModesEndToEnd = AudioModesEndToEnd<AudioModel::FourPort>;

TEST_F(TwoPortModesEndToEnd, BaseThenModesAndRefusedModes) {
    Expect({
        {"GetTonra2Mode", {}, Int(-1)},
        {"SetupTonra2Base", {}, Bool(true)},
        {"GetTonra2Mode", {}, Int(0)},
        {"SetupTonra2Mode", {Int(2)}, Bool(true)},
        {"GetTonra2Mode", {}, Int(2)},
        {"SetupTonra2Mode", {Int(3)}, Bool(true)},
        {"GetTonra2Mode", {}, Int(3)},
        // A missing mode reads as 0: refused like any mode outside 1-4, the routing kept.
        {"SetupTonra2Mode", {}, Bool(false)},
        {"SetupTonra2Mode", {Int(5)}, Bool(false)},
        {"GetTonra2Mode", {}, Int(3)},
    });
    EXPECT_EQ(log.count(LogLevel::ERROR, "Input not within range."), 2u);
}

TEST_F(FourPortModesEndToEnd, ModesAtBothRates) {
    Expect({
        {"GetTonra4Mode", {}, Int(-1)},
        {"SetupTonra4Base", {}, Bool(true)},
        {"SetupTonra4Mode", {Int(4)}, Bool(true)}, // the preset mixers 1 and 2 feed outputs 1 and 2
        {"GetTonra4Mode", {}, Int(4)},
    });
    unit.changeStore([](auto& store) { applyLayout(store, rateRow(highRateCode)); });
    Expect({
        {"GetTonra4Mode", {}, Int(-1)},
        {"SetupTonra4Base", {}, Bool(true)},
        {"SetupTonra4Mode", {Int(3)}, Bool(true)},
        {"GetTonra4Mode", {}, Int(3)},
    });
}

} // namespace
