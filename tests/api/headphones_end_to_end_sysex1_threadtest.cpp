// The headphone status and set-up handlers end to end against a simulated first-generation unit
// with the headphone feature (product 11, "sound-0012"; see ApiEndToEndSysEx1), started from the
// layouts of SimulatedSysEx1HeadphoneLayouts.h: the page's round trip from a unit out of its base
// to the outputs, headphones and outputs again, at a low and at a high rate.

#include "ApiEndToEndFixture.h"
#include "CallsInOrder.h"

#include "support/SimulatedSysEx1HeadphoneLayouts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

class SysEx1HeadphonesEndToEnd : public ApiEndToEndSysEx1 {
protected:
    SysEx1HeadphonesEndToEnd() : ApiEndToEndSysEx1(11) {}

    void StartAs(HeadphoneStart start) {
        unit.changeStore([start](SimulatedSysEx1Unit::Store& store) { applyHeadphoneStart(store, start); });
    }

    void Expect(const std::vector<ExpectedCall>& calls) {
        ExpectCallsInOrder(
            replies, [this](const std::string& name, std::vector<Bridge::ValuePtr> arguments, int index) {
                Call(name, std::move(arguments), index);
            },
            calls);
    }
};

TEST_F(SysEx1HeadphonesEndToEnd, LowRateRoundTrip) {
    StartAs({HeadphoneLayout::NotBase, 6, 2});
    Expect({
        {"GetHeadphoneSetupStatus", {}, Int(1)},
        {"SetupBase", {}, Bool(true)},
        {"GetHeadphoneSetupStatus", {}, Int(2)},
        {"SetupHeadphones", {}, Bool(true)},
        {"GetHeadphoneSetupStatus", {}, Int(3)},
        {"SetupOutputs", {}, Bool(true)},
        {"GetHeadphoneSetupStatus", {}, Int(2)},
    });
    const auto store = unit.store();
    EXPECT_EQ(store.audio.patchbays.at(3).at(11).inputAudioPort, 2);
    EXPECT_EQ(store.audio.patchbays.at(3).at(11).inputChannel, 12);
    EXPECT_EQ(store.mixer.inputs.at({3, 10}).sourcePort, 2); // the headphones' inputs stay
    EXPECT_EQ(store.saves(), 4); // base (after its outputs), headphones, outputs
}

TEST_F(SysEx1HeadphonesEndToEnd, HighRateHasNoHeadphonesSetUp) {
    StartAs({HeadphoneLayout::Base, 7, 1});
    Expect({
        {"GetHeadphoneSetupStatus", {}, Int(0)},
        {"SetupHeadphones", {}, Bool(false)},
        {"SetupOutputs", {}, Bool(true)},
        {"GetHeadphoneSetupStatus", {}, Int(2)},
    });
    EXPECT_TRUE(unit.receivedWith(0x4057).empty());
    EXPECT_EQ(unit.store().saves(), 0);
}

} // namespace
