// The MIDI ports view in the real window against a simulated second-generation unit: the port
// table without the unit's connection flags, a port renamed and a route cell toggled reach the unit, a channel's remap shown as the unit holds it
// (and nothing to save while it could not be read) and changed from the view, the view showing
// what it read back, and channel filters saved only where they were read.

#include "PageWindow.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Selectors = SimulatedSysEx2Unit::Selectors;

// Filters and remaps as the unit stores them: MIDIPortInfo (data type 6), selectors {5: port}
// for system filters and {5: port, 6: channel} for the rest. Parameters 12/13 are an input's and
// an output's system filters, 14/15 their channel filters, 16/17 their remaps.
using PortInfoKey = SimulatedSysEx2Unit::StoredKey;

PortInfoKey RemapOf(std::uint8_t port, std::uint8_t channel, std::uint8_t id) {
    return {6, Selectors{{5, port}, {6, channel}}, id};
}

// Every port parameter the unit holds of ids first to last.
std::map<PortInfoKey, ByteVector> PortInfoHeld(const SimulatedSysEx2Unit& unit, std::uint8_t first, std::uint8_t last) {
    std::map<PortInfoKey, ByteVector> held;
    for (const auto& [key, value] : unit.storedParameters()) {
        const auto& [dataType, selectors, id] = key;
        if (dataType == 6 && id >= first && id <= last) held.emplace(key, value);
    }
    return held;
}

std::map<PortInfoKey, ByteVector> RemapsHeld(const SimulatedSysEx2Unit& unit) {
    return PortInfoHeld(unit, 16, 17);
}

// What the remap editor shows: each kind's label and the target its select shows.
constexpr const char* shownRemap =
    "return [...document.querySelectorAll('#remapTargets select')].map(s =>"
    " document.querySelector(`label[for=${s.id}]`).textContent + ': ' + (s.selectedOptions[0]?.textContent ?? '-'))"
    ".join(', ');";

// That text for the targets of kinds 0 to 6, 0 standing for "not remapped".
std::string RemapShownAs(const std::array<int, 7>& targets) {
    static const char* const kinds[] = {"Note off",       "Note on",          "Poly key pressure", "Control change",
                                        "Program change", "Channel pressure", "Pitch bend"};
    std::string text;
    for (std::size_t kind = 0; kind < targets.size(); ++kind) {
        text += std::string(kind == 0 ? "" : ", ") + kinds[kind] + ": " +
                (targets[kind] == 0 ? "not remapped" : "channel " + std::to_string(targets[kind]));
    }
    return text;
}

TEST_F(PageWindow, PortsViewRenamesAPortAndTogglesARoute) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('nav[aria-label=\"Device sections\"] a[href$=\"/ports\"]')"));
    ASSERT_TRUE(Click("nav[aria-label=\"Device sections\"] a[href$=\"/ports\"]"));

    // Every port of the unit's table with its names, and how the unit is reached.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#portTable tbody tr').length === 6 &&"
                        "document.querySelector('#route-6-6')"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_NE(Text("#portTable tbody tr:nth-child(2)").value_or("").find("USB (Device)"), std::string::npos);
    EXPECT_NE(Text("#portTable tbody tr:nth-child(1) .name-in").value_or("").find("DIN 1 In"), std::string::npos);
    EXPECT_EQ(Text("#connection"), "Reached over: USB (Device)");
    // The unit's connection flags mean nothing the page knows: the table has no column for them.
    EXPECT_EQ(Script("return [...document.querySelectorAll('#portTable thead th')].map(h => h.textContent).join('|');"),
              "Port|Type|Input|Output|Input name|Output name");
    EXPECT_EQ(Script("return document.querySelector('main').textContent.match(/connect(ion)? flags/i)?.[0] ?? '';"), "");
    Screenshot("page-ports");

    // Rename port 3: the unit holds the name, the table shows the name read back.
    ASSERT_TRUE(Script("const s = document.querySelector('#renamePort'); s.value = '3';"
                       "s.dispatchEvent(new Event('change', {bubbles: true})); return 'ok';") == "ok");
    ASSERT_TRUE(Fill("#portName", "Keys"));
    ASSERT_TRUE(Click("#portRenameForm button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#portRenameForm [role=status]').textContent === 'Port 3 renamed.'"));
    EXPECT_EQ(Text("#portTable tbody tr:nth-child(3) .name-in"), "Keys");
    EXPECT_EQ(Text("#portTable tbody tr:nth-child(3) .name-out"), "Keys");
    const Selectors portThree{{SysEx2Arg::midiPort, 3}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, portThree, MIDIPortInfoParm::portNameIn),
              ByteVector({'K', 'e', 'y', 's'}));

    // Route port 1's input to port 4's output: the unit holds the bitmap, the cell the read-back.
    ASSERT_TRUE(Click("#route-1-4"));
    ASSERT_TRUE(WaitFor("document.querySelector('#routes [role=status]')?.textContent === 'Routes of port 1 saved.'"));
    EXPECT_EQ(Script("return String(document.querySelector('#route-1-4').checked);"), "true");
    const Selectors portOne{{SysEx2Arg::midiPort, 1}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, portOne, MIDIPortInfoParm::routeBitmap),
              ByteVector({0x08, 0x00}));

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

TEST_F(PageWindow, PortsViewShowsAndChangesAChannelRemap) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    // Port 2's output on channel 3 sends note on to channel 5 and pitch bend to channel 11. Its
    // input on channel 3, its output on channel 4 and port 1's output on channel 3 hold other
    // remaps, so a read or write of the wrong side, channel or port shows.
    unit.setParameter(6, {{5, 2}, {6, 3}}, 17, {0x02, 0x05, 0x07, 0x0B});
    unit.setParameter(6, {{5, 2}, {6, 3}}, 16, {0x01, 0x09});
    unit.setParameter(6, {{5, 2}, {6, 4}}, 17, {0x03, 0x0E});
    unit.setParameter(6, {{5, 1}, {6, 3}}, 17, {0x04, 0x0C});
    ASSERT_TRUE(OpenFirstUnitSection("ports"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remapTargets select') &&"
                        "document.querySelector('#remapPort option[value=\"6\"]')"))
        << Script("return document.querySelector('main').innerHTML;");

    // Port 1's input on channel 1 holds no remap.
    EXPECT_EQ(Script(shownRemap), RemapShownAs({0, 0, 0, 0, 0, 0, 0}));

    // Port 2's input on channel 3.
    ASSERT_TRUE(Choose("#remapChannel", "3"));
    ASSERT_TRUE(Choose("#remapPort", "2"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remapKind0')?.value === '9'"))
        << Script("return document.querySelector('#remaps').innerHTML;");
    EXPECT_EQ(Script(shownRemap), RemapShownAs({9, 0, 0, 0, 0, 0, 0}));

    // The output's remap read goes unanswered: nothing to edit, so nothing to save, and the
    // unit keeps every remap it holds.
    unit.injectFault(SimulatedSysEx2Unit::Fault::noAnswer(
        SimulatedSysEx2Unit::RequestMatch::ofType(3).withDataType(6).withParameter(17)));
    ASSERT_TRUE(Choose("#remapSide", "out"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remaps p')?.textContent.includes('no answer')"))
        << Script("return document.querySelector('#remaps').innerHTML;");
    EXPECT_FALSE(Click("#remaps button.btn-primary"));
    std::map<PortInfoKey, ByteVector> expected{
        {RemapOf(2, 3, 17), {0x02, 0x05, 0x07, 0x0B}},
        {RemapOf(2, 3, 16), {0x01, 0x09}},
        {RemapOf(2, 4, 17), {0x03, 0x0E}},
        {RemapOf(1, 3, 17), {0x04, 0x0C}},
    };
    EXPECT_EQ(RemapsHeld(unit), expected);

    // Chosen again, the output's remap is read and shown.
    ASSERT_TRUE(Choose("#remapSide", "in"));
    ASSERT_TRUE(Choose("#remapSide", "out"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remapKind1')?.value === '5'"))
        << Script("return document.querySelector('#remaps').innerHTML;");
    EXPECT_EQ(Script(shownRemap), RemapShownAs({0, 5, 0, 0, 0, 0, 11}));
    Script("document.querySelector('#remaps').scrollIntoView(); return '';");
    Screenshot("page-ports-remap");

    // Note off to channel 16, control change to channel 2, pitch bend no longer remapped.
    ASSERT_TRUE(Choose("#remapKind0", "16"));
    ASSERT_TRUE(Choose("#remapKind3", "2"));
    ASSERT_TRUE(Choose("#remapKind6", ""));
    ASSERT_TRUE(Click("#remaps button.btn-primary"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remaps [role=status]')?.textContent === 'Remap of channel 3 saved.'"))
        << Script("return document.querySelector('#remaps').innerHTML;");
    expected[RemapOf(2, 3, 17)] = {0x01, 0x10, 0x02, 0x05, 0x04, 0x02};
    EXPECT_EQ(RemapsHeld(unit), expected);
    // The write switched on the output's feature flags 0 to 2 first; the input's stay as they were.
    EXPECT_EQ(unit.parameter(6, {{5, 2}}, 9), ByteVector({0x07}));
    EXPECT_EQ(unit.parameter(6, {{5, 2}}, 8), ByteVector({0x03}));
    EXPECT_EQ(Script(shownRemap), RemapShownAs({16, 5, 0, 2, 0, 0, 0}));

    // "Reset to channel 3": every kind sent on channel 3 again.
    ASSERT_EQ(Text("#remaps button.btn-outline-primary"), "Reset to channel 3");
    ASSERT_TRUE(Click("#remaps button.btn-outline-primary"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remaps [role=status]')?.textContent === 'Remap of channel 3 saved.' &&"
                        "document.querySelector('#remapKind0').value === '3'"))
        << Script("return document.querySelector('#remaps').innerHTML;");
    expected[RemapOf(2, 3, 17)] = {0x01, 0x03, 0x02, 0x03, 0x03, 0x03, 0x04, 0x03,
                                   0x05, 0x03, 0x06, 0x03, 0x07, 0x03};
    EXPECT_EQ(RemapsHeld(unit), expected);
    EXPECT_EQ(Script(shownRemap), RemapShownAs({3, 3, 3, 3, 3, 3, 3}));

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("SysEx1 function called"), std::string::npos) << log;
}

TEST_F(PageWindow, PortsViewSavesOnlyTheChannelFiltersItRead) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    // Port 1's input filters timing clock, stop and reset; on channel 1 note off and poly key
    // pressure, on channel 2 note off and pitch bend. Its output's channel 2 filters other kinds.
    unit.setParameter(6, {{5, 1}}, 12, {0x01, 0x09, 0x02, 0x04});
    unit.setParameter(6, {{5, 1}, {6, 1}}, 14, {0x01, 0x05});
    unit.setParameter(6, {{5, 1}, {6, 2}}, 14, {0x01, 0x41});
    unit.setParameter(6, {{5, 1}, {6, 2}}, 15, {0x01, 0x12});
    const std::map<PortInfoKey, ByteVector> held{
        {{6, Selectors{{5, 1}}, 12}, {0x01, 0x09, 0x02, 0x04}},
        {{6, Selectors{{5, 1}, {6, 1}}, 14}, {0x01, 0x05}},
        {{6, Selectors{{5, 1}, {6, 2}}, 14}, {0x01, 0x41}},
        {{6, Selectors{{5, 1}, {6, 2}}, 15}, {0x01, 0x12}},
    };
    ASSERT_EQ(PortInfoHeld(unit, 12, 15), held);
    // The input's channel filter read of channel 2 gets no answer.
    unit.injectFault(SimulatedSysEx2Unit::Fault::noAnswer(
                         SimulatedSysEx2Unit::RequestMatch::ofType(3).withDataType(6).withParameter(14))
                         .passingFirst(1));
    ASSERT_TRUE(OpenFirstUnitSection("ports"));
    ASSERT_TRUE(WaitFor("document.querySelector('#channel16-0')"))
        << Script("return document.querySelector('#filters').innerHTML;");

    const auto ticked = [this](const std::string& scope) {
        return Script("return [...document.querySelectorAll('" + scope + " input:checked')].map(i => i.id).join(' ');");
    };
    EXPECT_EQ(ticked("#filters fieldset"), "system-0 system-3 system-10");
    EXPECT_EQ(ticked("#channelFilters tbody tr:nth-child(1)"), "channel1-0 channel1-2");
    EXPECT_EQ(Text("#channelFilters tbody tr:nth-child(1) button"), "Save");

    // Channel 2 says it got no answer and offers nothing to save.
    EXPECT_NE(Text("#channelFilters tbody tr:nth-child(2)").value_or("").find("no answer"), std::string::npos);
    EXPECT_FALSE(Click("#channelFilters tbody tr:nth-child(2) button"));

    // Channel 1 with pitch bend ticked as well: once its save is read back, any write before it
    // has reached the unit too. Only channel 1's filters change, and the input's feature flags
    // are set to 0 to 2 first.
    ASSERT_TRUE(Click("#channel1-6"));
    ASSERT_TRUE(Click("#channelFilters tbody tr:nth-child(1) button"));
    ASSERT_TRUE(WaitFor("document.querySelector(\"button[aria-label='Save channel 1 filters'] + [role=status]\")?.textContent === 'Channel 1 filters saved.'"))
        << Script("return document.querySelector('#filters').innerHTML;");
    std::map<PortInfoKey, ByteVector> expected = held;
    expected[{6, Selectors{{5, 1}, {6, 1}}, 14}] = {0x01, 0x45};
    EXPECT_EQ(PortInfoHeld(unit, 12, 15), expected);
    EXPECT_EQ(unit.parameter(6, {{5, 1}}, 8), ByteVector({0x07}));
    EXPECT_EQ(unit.parameter(6, {{5, 1}}, 9), ByteVector({0x02}));
    EXPECT_EQ(ticked("#channelFilters tbody tr:nth-child(1)"), "channel1-0 channel1-2 channel1-6");

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

} // namespace
