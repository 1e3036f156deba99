// The audio mode of a first-generation audio model in the real window: the audio view of a
// two-port unit shows its mode section, and while the unit does not answer the mode it shows
// "no answer" and offers neither a mode nor the base set-up.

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
    // The unit's mode read gives no value: the section says so and offers no change.
    ASSERT_TRUE(WaitFor("document.querySelector('#audioModeShown')?.textContent.includes('no answer')"))
        << Script("return document.querySelector('#audioMode').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelector('#audioModeChoice'));"), "null");
    EXPECT_EQ(Script("return String(document.querySelectorAll('#audioMode button').length);"), "0");
    // The base set-up after a rate change is announced beside the sample rate.
    EXPECT_TRUE(WaitFor("document.querySelector('#sampleRateSteps') !== null"));
    Screenshot("page-audio-mode-first-generation");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
