// The MIDI ports view in the real window against a simulated first-generation unit: one name per
// port, this generation's filter kinds, a channel filter and a remap (kinds plus one channel)
// reaching the unit, "clear all" busy until the unit is clear, and a rename from the overview.

#include "PageWindow.h"

#include <string>
#include <utility>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

constexpr int directionIn = 1;

TEST_F(PageWindow, PortsViewOnAFirstGenerationUnit) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(9, 0x1A);
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        // Five ports (the fifth is the one the computer reaches the unit through) keep "clear
        // all" (134 requests a port) short.
        while (store.ports.size() > 5) {
            store.ports.erase(std::prev(store.ports.end()));
        }
    });
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));

    // Renaming the unit from its overview reaches it.
    ASSERT_TRUE(WaitFor("document.querySelector('#unitName')?.textContent === 'Stage left' && document.querySelector('#deviceName')"));
    ASSERT_TRUE(Fill("#deviceName", "Rack B"));
    ASSERT_TRUE(Click("#renameForm button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#unitName').textContent === 'Rack B'"));
    EXPECT_EQ(unit.store().info.at(16), "Rack B");

    ASSERT_TRUE(Click("nav[aria-label=\"Device sections\"] a[href$=\"/ports\"]"));
    // One name per port, and this generation's kinds.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#portTable tbody tr').length === 5 &&"
                        "document.querySelector('#route-5-5') && document.querySelector('#channel16-6')"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Script("return [...document.querySelectorAll('#portTable thead th')].map(h => h.textContent).join('|');"),
              "Port|Type|Input|Output|Name|Connection flags");
    EXPECT_EQ(Text("#portTable tbody tr:nth-child(1) .name"), "DIN 1");
    EXPECT_EQ(Text("label[for=channel3-1]"), "Note On/Off");
    EXPECT_EQ(Text("label[for=system-3]"), "Realtime Events");
    Screenshot("page-ports-first-generation");

    // Route port 1's input to port 2: the cell shows the route read back from the unit.
    ASSERT_TRUE(Click("#route-1-2"));
    ASSERT_TRUE(WaitFor("document.querySelector('#routes [role=status]')?.textContent === 'Routes of port 1 saved.'"));
    EXPECT_EQ(Script("return String(document.querySelector('#route-1-2').checked);"), "true");

    // Port 1's input filters Note On/Off and Pitch Bend on channel 3: one byte of the record.
    ASSERT_TRUE(Click("#channel3-1"));
    ASSERT_TRUE(Click("#channel3-6"));
    ASSERT_TRUE(Click("button[aria-label='Save channel 3 filters']"));
    ASSERT_TRUE(WaitFor("document.querySelector(\"button[aria-label='Save channel 3 filters'] + [role=status]\")?.textContent === 'Channel 3 filters saved.'"));
    EXPECT_EQ(unit.store().filters.at({1, directionIn}).channelFilters.at(2), 0x21);

    // Channel 1 of port 1's input: Poly Key and Control Change go to channel 5.
    ASSERT_TRUE(WaitFor("document.querySelector('#remapKind-2')"));
    ASSERT_TRUE(Click("#remapKind-2"));
    ASSERT_TRUE(Click("#remapKind-3"));
    ASSERT_TRUE(Choose("#remapDestination", "5"));
    ASSERT_TRUE(Click("#remaps button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remaps [role=status]')?.textContent === 'Remap of channel 1 saved.'"));
    const auto remap = unit.store().remaps.at({1, directionIn}).channelRemaps;
    EXPECT_EQ(std::make_pair(remap.at(0), remap.at(1)), std::make_pair(std::uint8_t{0x06}, std::uint8_t{4}));
    EXPECT_EQ(Script("return String(document.querySelector('#remapKind-3').checked);"), "true");

    // "Clear all" stays busy until the unit answers, then the ports are read again.
    ASSERT_TRUE(Click("#clearAll button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#modalContent [role=dialog]')"));
    ASSERT_TRUE(Click("#modalContent .modal-footer .btn-danger, #modalContent .modal-footer .btn-primary"));
    ASSERT_TRUE(WaitFor("document.querySelector('#clearAll [role=status]')?.textContent === "
                        "'All routes, filters and remaps cleared.'"));
    ASSERT_TRUE(WaitFor("document.querySelector('#route-1-2') && !document.querySelector('#route-1-2').checked"));
    const SimulatedSysEx1Unit::Store cleared = unit.store();
    EXPECT_EQ(cleared.filters.at({1, directionIn}).channelFilters.at(2), 0);
    EXPECT_EQ(cleared.remaps.at({1, directionIn}).channelRemaps.at(0), 0);

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("SysEx2 remap called"), std::string::npos) << log;
}

} // namespace
