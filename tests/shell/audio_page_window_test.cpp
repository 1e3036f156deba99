// The audio view in the real window against a simulated second-generation unit: the format's
// sample rate reaches the unit and is saved, a muted input shows muted after the refresh, and a
// port meter follows the meters the unit pushes while the view is shown.

#include "PageWindow.h"

#include "foundation/DataBlock.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

const SimulatedSysEx2Unit::Selectors rateSelectors{{SysEx2Arg::audioInfoSelector, 0x7F}};

// True when a save of the global settings reached the unit after a write of the sample rate.
bool SavedAfterRateWrite(const SimulatedSysEx2Unit& unit) {
    bool rateWritten = false;
    for (const auto& seen : unit.requests()) {
        const auto& request = seen.message;
        if (!request) continue;
        if (request->msgType == SysEx2MsgType::SetParmVal && request->dataType == SysEx2DataType::AudioInfo) {
            rateWritten = true;
        }
        if (!rateWritten || request->msgType != SysEx2MsgType::SetCmdVal) continue;
        for (const auto& [key, block] : request->blocks) {
            const auto commands = std::dynamic_pointer_cast<DataBlockCmdVal>(block);
            if (!commands) continue;
            for (const auto& [number, entry] : commands->commands) {
                if (entry.cmd == SysEx2Command::saveGlobal.command && entry.action == SysEx2Command::saveGlobal.action) {
                    return true;
                }
            }
        }
    }
    return false;
}

TEST_F(PageWindow, AudioViewSetsTheRateAndMutesAnInput) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2U");
    unit.setParameter(SysEx2DataType::AudioInfo, rateSelectors, AudioInfoParm::sampleRate, {0x04}); // 96 kHz
    ASSERT_TRUE(OpenFirstUnitSection("audio"));

    // The unit's rate, then 48 kHz chosen: code 2 reaches the unit, and a save follows.
    ASSERT_TRUE(WaitFor("document.querySelector('#sampleRate')?.value === '8'")) << Script("return document.body.innerHTML;");
    Script("const s = document.querySelector('#sampleRate'); s.value = '6';"
           "s.dispatchEvent(new Event('change', {bubbles: true})); return '';");
    ASSERT_TRUE(WaitFor("document.querySelector('#format [role=status]')?.textContent === 'Sample rate set.'"));
    EXPECT_TRUE(WaitFor("document.querySelector('#sampleRate')?.value === '6'"));
    EXPECT_EQ(unit.parameter(SysEx2DataType::AudioInfo, rateSelectors, AudioInfoParm::sampleRate), ByteVector{0x02});
    EXPECT_TRUE(RunLoopUntil([&] { return SavedAfterRateWrite(unit); }));

    // Audio port 4's inputs and outputs, each as many as its meter list holds: this model's
    // source meters are its destination meters, both channels' pairs (4).
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#strips-4-in tbody tr').length === 4 &&"
                        "document.querySelectorAll('#strips-4-out tbody tr').length === 4"))
        << Script("return document.querySelector('main').innerHTML;");
    ASSERT_TRUE(WaitFor("document.querySelector('#mute-4-in-2')?.checked === false"));
    Screenshot("page-audio");

    // Muting input 2: the unit's record changes, and the refreshed strip shows it muted.
    ASSERT_TRUE(Click("#mute-4-in-2"));
    ASSERT_TRUE(WaitFor("document.querySelector('#mute-4-in-2')?.closest('tr').querySelector('[role=status]').textContent === 'Input 2 mute set.'"));
    EXPECT_TRUE(WaitFor("document.querySelector('#mute-4-in-2')?.checked === true"));
    const auto record = unit.parameter(SysEx2DataType::AudioChannelInfo,
                                       {{SysEx2Arg::audioPort, 4}, {SysEx2Arg::audioInputChannel, 2}},
                                       AudioChannelInfoParm::inputRecord);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->at(0), 0x01);
    EXPECT_EQ(record->at(1), 0x01);
    EXPECT_EQ(Script("return String(document.querySelector('#mute-4-in-1').checked);"), "false");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

TEST_F(PageWindow, AudioViewFollowsThePortMeters) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2U");
    ASSERT_TRUE(OpenFirstUnitSection("audio"));

    // Channel 1's first pair is 0 dB on the unit (40 00 in the reply form); opening the view
    // registered the meter notifications.
    ASSERT_TRUE(WaitFor("Math.abs(document.querySelector('#meter-4-in-1')?.value) < 0.01"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(unit.registrations().count(SysEx2NotificationClass::audioMeters), 1u);

    // The unit pushes both channels at -12.04 dB (08 00 in the notification form); the next
    // polls show them on the input and the output meters.
    for (std::uint8_t channel : {1, 2}) {
        unit.changeOnUnit(SysEx2DataType::AudioPortInfo, {{16, 4}, {18, channel}}, AudioPortInfoParm::destinationMeters,
                          {0x08, 0x00, 0x08, 0x00});
    }
    EXPECT_TRUE(WaitFor("Math.abs(document.querySelector('#meter-4-in-1')?.value + 12.04) < 0.01 &&"
                        "Math.abs(document.querySelector('#meter-4-out-1')?.value + 12.04) < 0.01"))
        << Script("return String(document.querySelector('#meter-4-in-1')?.value);");
    Screenshot("page-audio-meters");

    // Leaving the view switches the notifications off: the switch reaches the program before the
    // overview's reads, so once the overview has read everything the registration is gone.
    Script("[...document.querySelectorAll('header a')].find((a) => a.textContent === 'Overview').click();"
           "return '';");
    ASSERT_TRUE(WaitFor("!location.pathname.endsWith('/audio') && document.querySelector('#identity') && "
                        "!document.querySelector('main [aria-busy=true]')"));
    EXPECT_EQ(unit.registrations().count(SysEx2NotificationClass::audioMeters), 0u);
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
