// The failover section in the real window against a simulated first-generation audio unit: the
// form of its generation (time-outs in seconds, recovery and scene saving), switching to scene B
// stores scene A first, and saving stores the scene the unit is in.

#include "PageWindow.h"

#include <string>
#include <vector>

namespace {

using namespace Quorvane::Testing;

TEST_F(PageWindow, FirstGenerationFailoverViewSavesTheSceneItLeavesAndSwitches) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(7, 0x2D);
    ASSERT_TRUE(Open());

    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector(\"header a[href$='/failover']\")"));
    ASSERT_TRUE(Click("header a[href$='/failover']"));
    ASSERT_TRUE(WaitFor("location.pathname.endsWith('/failover')"));

    ASSERT_TRUE(WaitFor("document.querySelector('#failoverRecovery') !== null && "
                        "document.querySelector('#sceneSave') !== null"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Text("label[for=midiTimeout]"), std::optional<std::string>("New time-out (s)"));

    // Scene B chosen: the unit stored scene A before it switched, and the panel reads B back.
    ASSERT_TRUE(WaitFor("document.querySelector('#scene')?.value === '1'"))
        << Script("return document.querySelector('main').innerHTML;");
    Script("const s = document.querySelector('#scene'); s.value = '2';"
           "s.dispatchEvent(new Event('change', {bubbles: true})); return '';");
    ASSERT_TRUE(WaitFor("document.querySelector('#scenePanel [role=status]')?.textContent === 'Scene B chosen.'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#scene')?.value === '2'"));
    EXPECT_EQ(unit.store().scene, 2);
    EXPECT_EQ(unit.store().savedScenes, std::vector<int>{1});

    // Saving stores the scene the unit is in now.
    ASSERT_TRUE(Click("#sceneSave button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#sceneSave [role=status]')?.textContent === 'Scene saved.'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(unit.store().savedScenes, (std::vector<int>{1, 2}));
    Screenshot("page-failover-first-generation");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
