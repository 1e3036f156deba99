// The audio mode of a first-generation audio model in the real window: the audio view of a
// two-port unit whose routing is no known layout shows that, and offers the base set-up rather
// than a mode. Its rate codes are its own: only rates the page has seen it run at are offered.
// A sample-rate change brings the model's own steps: the two-port model's base
// set-up for the new rate, then preset 0 stored and a restart, only when the set-up answered;
// on the model with the headphone set-up, the outputs set-up before and after the change, and
// no change when the one before does not answer.

#include "PageWindow.h"

#include "support/SimulatedAudioModeLayouts.h"
#include "support/SimulatedSysEx1HeadphoneLayouts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Quorvane::Testing;
using Quorvane::ByteVector;
using Fault = SimulatedSysEx1Unit::Fault;

// Command words as sent.
constexpr std::uint16_t setAudioGlobalParm = 0x4041; // the format write
constexpr std::uint16_t setPatchbayParm = 0x404F;
constexpr std::uint16_t setMixerConfig = 0x4051; // the base set-up's first write

// The audio view of the first unit, its format controls ready.
class FirstGenerationRateChange : public PageWindow {
protected:
    // The page offers a first-generation unit only the rates it has seen the unit run at: the
    // audio view shows the unit at `seenRate` first, then opens again with the unit at `startRate`.
    template <typename ApplyRate>
    ::testing::AssertionResult OpenAudioViewAfterSeeing(SimulatedSysEx1Unit& unit, int seenRate, int startRate,
                                                        ApplyRate applyRate) {
        unit.changeStore([&](SimulatedSysEx1Unit::Store& store) { applyRate(store, seenRate); });
        if (!OpenFirstUnitSection("audio") ||
            !WaitFor("document.querySelector('#sampleRateShown')?.textContent === 'Sample rate: rate code " +
                     std::to_string(seenRate) + "' && document.querySelector('#bitDepth')?.textContent === 'Bit depth: format code 24'")) {
            return ::testing::AssertionFailure() << Script("return document.querySelector('main').innerHTML;");
        }
        unit.changeStore([&](SimulatedSysEx1Unit::Store& store) { applyRate(store, startRate); });
        if (!Click("header a[href$='/mixer']") || !WaitFor("location.pathname.endsWith('/mixer')") ||
            !Click("header a[href$='/audio']") || !WaitFor("location.pathname.endsWith('/audio')")) {
            return ::testing::AssertionFailure() << "the audio view did not open again";
        }
        return FormatIdle() ? ::testing::AssertionSuccess()
                            : ::testing::AssertionFailure() << Script("return document.querySelector('main').innerHTML;");
    }

    bool FormatIdle() {
        return WaitFor("document.querySelector('#sampleRate') !== null && !document.querySelector('#sampleRate').disabled");
    }

    // Chooses a rate code as the user does, then waits for the view's report of the change.
    std::string ChooseRate(int code) {
        Script("const s = document.querySelector('#sampleRate'); s.value = '" + std::to_string(code) +
               "'; s.dispatchEvent(new Event('change', {bubbles: true})); return '';");
        if (!WaitFor("document.querySelector('#format [role=status]')?.textContent !== '' && "
                     "!document.querySelector('#sampleRate').disabled")) {
            return "no report";
        }
        return Script("return document.querySelector('#format [role=status]').textContent;");
    }

    // The command words of every request the unit received, in order.
    static std::vector<std::uint16_t> CommandsReceived(const SimulatedSysEx1Unit& unit) {
        std::vector<std::uint16_t> commands;
        for (const auto& message : unit.received()) {
            commands.push_back(SimulatedSysEx1Unit::sentCommand(message.command));
        }
        return commands;
    }
};

TEST_F(PageWindow, AudioModeOfAFirstGenerationUnitShowsWhatTheUnitAnswered) {
    AddFirstGenerationUnit(8, 0x2C);
    ASSERT_TRUE(OpenFirstUnitSection("audio"));

    ASSERT_TRUE(WaitFor("document.querySelector('#audioMode') !== null"))
        << Script("return document.querySelector('main').innerHTML;");
    // The simulated unit starts in no known layout: the finder answers -1.
    ASSERT_TRUE(WaitFor("document.querySelector('#audioModeShown')?.textContent === "
                        "'Not a known layout: the base set-up is needed'"))
        << Script("return document.querySelector('#audioMode').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelector('#audioModeChoice'));"), "null");
    EXPECT_EQ(Script("return document.querySelector('#audioMode button')?.textContent ?? '';"),
              "Make the base set-up");
    // The rate is the unit's own code; no other rate is offered before the unit was seen at one.
    EXPECT_TRUE(WaitFor("document.querySelector('#sampleRateShown')?.textContent === 'Sample rate: rate code 6'"))
        << Script("return document.querySelector('#format').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelector('#sampleRate'));"), "null");
    EXPECT_EQ(Script("return String(document.querySelector('#sampleRateSteps'));"), "null");
    Screenshot("page-audio-mode-first-generation");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

TEST_F(FirstGenerationRateChange, TwoPortModelMakesItsOwnBaseAndRestartsOnlyAfterItAnswered) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(8, 0x2C); // "qvsound-02"
    ASSERT_TRUE(OpenAudioViewAfterSeeing(unit, lowRateCode, highRateCode, [](auto& store, int rate) {
        applyLayout(store, baseLayoutRow(AudioModel::TwoPort, rate));
    }));
    ASSERT_TRUE(WaitFor("document.querySelector('#sampleRate').value === '7'"));
    EXPECT_EQ(Script("return [...document.querySelectorAll('#sampleRate option')].map(o => o.textContent).join(',');"),
              "rate code 6,rate code 7");
    EXPECT_TRUE(WaitFor("document.querySelector('#sampleRateSteps') !== null"));

    // To 48 kHz: the two-port base for a low rate (the four-port one would give mixers 1 and 2
    // inputs and USB 8 / 8), stored as preset 0, then the restart.
    EXPECT_EQ(ChooseRate(lowRateCode), "Sample rate set; base set-up made and stored as preset 0; the unit restarts.")
        << Script("return document.querySelector('main').innerHTML;");
    auto store = unit.store();
    EXPECT_EQ(store.mixer.ports, (std::vector<std::array<int, 3>>{{1, 0, 0}, {2, 0, 0}, {3, 8, 6}}));
    EXPECT_EQ(store.audio.ports.at(1).outputChannelCount, 6);
    EXPECT_EQ(store.audio.ports.at(1).inputChannelCount, 8);
    // One store after the format write (the rate's own), one for preset 0.
    EXPECT_EQ(store.saves(), 2);
    ASSERT_EQ(unit.receivedWith(SimulatedSysEx1Unit::resetCommand).size(), 1u);
    EXPECT_EQ(unit.receivedWith(SimulatedSysEx1Unit::resetCommand)[0].data, ByteVector{0x01});
    EXPECT_TRUE(WaitFor("document.querySelector('#sampleRate').value === '6'"));

    // Back to 88.2 kHz with the set-up's first write unanswered: the rate is set, nothing is
    // stored and the unit is not restarted.
    unit.injectFault(Fault::noAnswer({setMixerConfig}));
    const std::string report = ChooseRate(highRateCode);
    EXPECT_EQ(report.rfind("Sample rate set, but the unit ", 0), 0u) << report;
    EXPECT_NE(report.find("the base set-up; nothing was stored and the unit was not restarted."), std::string::npos)
        << report;
    EXPECT_EQ(unit.store().saves(), 3); // the format write's own store only
    EXPECT_EQ(unit.receivedWith(SimulatedSysEx1Unit::resetCommand).size(), 1u);
    Screenshot("page-audio-rate-change-base");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

TEST_F(FirstGenerationRateChange, HeadphoneModelSetsTheOutputsUpAroundTheChange) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(11, 0x2E); // "sound-0012"
    ASSERT_TRUE(OpenAudioViewAfterSeeing(unit, highRateCode, lowRateCode, [](auto& store, int rate) {
        applyHeadphoneStart(store, {HeadphoneLayout::Base, rate, 1});
    }));
    ASSERT_TRUE(WaitFor("document.querySelector('#sampleRate').value === '6'"));

    EXPECT_EQ(ChooseRate(highRateCode), "Sample rate set; the outputs are set up for it.")
        << Script("return document.querySelector('main').innerHTML;");
    // Block 3 was written before the format write and again after it.
    const auto commands = CommandsReceived(unit);
    const auto format = std::find(commands.begin(), commands.end(), setAudioGlobalParm);
    ASSERT_NE(format, commands.end());
    EXPECT_NE(std::find(commands.begin(), format, setPatchbayParm), format);
    EXPECT_NE(std::find(format, commands.end(), setPatchbayParm), commands.end());
    EXPECT_TRUE(WaitFor("document.querySelector('#sampleRate').value === '7'"));

    // The outputs set-up before the change goes unanswered: the format is left as it is.
    unit.injectFault(Fault::noAnswer({setPatchbayParm}));
    const std::string report = ChooseRate(lowRateCode);
    EXPECT_EQ(report.rfind("Nothing was changed: the ", 0), 0u) << report;
    EXPECT_EQ(unit.receivedWith(setAudioGlobalParm).size(), 1u);
    EXPECT_TRUE(WaitFor("document.querySelector('#sampleRate').value === '7'"));
    Screenshot("page-audio-rate-change-outputs");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
