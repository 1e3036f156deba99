// The audio mode of a first-generation audio model in the real window: the audio view of a
// two-port unit whose routing is no known layout shows that, and offers the base set-up rather
// than a mode.

#include "PageWindow.h"

#include <string>

namespace {

using namespace Quorvane::Testing;

TEST_F(PageWindow, AudioModeOfAFirstGenerationUnitShowsWhatTheUnitAnswered) {
    AddFirstGenerationUnit(8, 0x2C);
    ASSERT_TRUE(Open());

    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector(\"header a[href$='/audio']\")"));
    ASSERT_TRUE(Click("header a[href$='/audio']"));
    ASSERT_TRUE(WaitFor("location.pathname.endsWith('/audio')"));

    ASSERT_TRUE(WaitFor("document.querySelector('#audioMode') !== null"))
        << Script("return document.querySelector('main').innerHTML;");
    // The simulated unit starts in no known layout: the finder answers -1.
    ASSERT_TRUE(WaitFor("document.querySelector('#audioModeShown')?.textContent === "
                        "'Not a known layout: the base set-up is needed'"))
        << Script("return document.querySelector('#audioMode').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelector('#audioModeChoice'));"), "null");
    EXPECT_EQ(Script("return document.querySelector('#audioMode button')?.textContent ?? '';"),
              "Make the base set-up");
    // The base set-up after a rate change is announced beside the sample rate.
    EXPECT_TRUE(WaitFor("document.querySelector('#sampleRateSteps') !== null"));
    Screenshot("page-audio-mode-first-generation");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
