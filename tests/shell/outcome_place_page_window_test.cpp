// Where the page says what became of a change, in the real window: a write the unit refuses (a
// second-generation unit) or leaves unanswered (a first-generation unit, whose writes count as
// done once answered at all) is reported beside the control, row or group the user acted on (its line at
// most 48 px below it) and inside the window, in every kind of view that has long panels. The
// script's clicks do not scroll, so a report left where it was drawn can lie outside the window.

#include "PageWindow.h"

#include "shell/Client.h"

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

using namespace Quorvane::Testing;

struct Case {
    const char* name;
    bool firstGeneration;
    const char* section;
    // The control the user acts on, and (as a script expression of it, `c`) what the report
    // belongs beside: the control itself, its row or its group.
    const char* control;
    const char* beside;
    // The command a first-generation unit leaves unanswered (a second-generation unit refuses its
    // next parameter write).
    std::uint16_t unansweredCommand = 0;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

const Case cases[] = {
    {"failover flag", false, "failover", "#flag-autoArm", "c.closest('.form-check')"},
    {"failover trigger kind", false, "failover", "#audioLevel", "c"},
    {"recovery channels", true, "failover", "#recoveryChannel-1", "c.closest('fieldset')", 0x4103},
    {"audio strip", false, "audio", "#mute-3-in-1", "c.closest('tr')"},
    {"mixer input", false, "mixer", "#mixer-mute-1", "c.closest('tr')"},
    {"port filters of a channel", false, "ports", "button[aria-label='Save channel 1 filters']", "c.closest('tr')"},
    {"CC processor", false, "processors", "button[aria-label='Save CC processor 1']", "c.closest('tr')"},
    {"control flag", false, "controls", "#controlTable tbody tr:first-child input[type=checkbox]", "c.closest('tr')"},
    {"session flag", false, "network", "[id^='enabled-']", "c.closest('fieldset')"},
};

class OutcomePlace : public PageWindow, public ::testing::WithParamInterface<Case> {};


TEST_P(OutcomePlace, ARefusedWriteIsReportedBesideWhatTheUserActedOnAndInView) {
    const Case& c = GetParam();
    SimulatedSysEx1Unit* first = c.firstGeneration ? &AddFirstGenerationUnit(7, 0x2D) : nullptr;
    SimulatedSysEx2Unit* second = c.firstGeneration ? nullptr : &AddSecondGenerationUnit();
    ASSERT_TRUE(OpenFirstUnitSection(c.section));
    const std::string control = "document.querySelector(" + ScriptString(c.control) + ")";
    ASSERT_TRUE(WaitFor(control + " && !" + control + ".disabled && !document.querySelector('main [aria-busy=true]')"))
        << Script("return [...document.querySelectorAll('main [aria-busy=true]')].map((e) => e.outerHTML).join('\\n') + ' ' + String(" + control + ");");

    if (first != nullptr) {
        first->injectFault(SimulatedSysEx1Unit::Fault::noAnswer({c.unansweredCommand}));
    } else {
        second->injectFault(SimulatedSysEx2Unit::Fault::withErrorCode(5, SimulatedSysEx2Unit::RequestMatch::ofType(0x10)));
    }
    // A first-generation write without an answer in time answers false, as a refusal does.
    const std::string outcome = "The unit refused it.";
    const std::string select = "const c = " + control + ";";
    if (Script(select + "return c.tagName;") == "SELECT") {
        // A select changes to its next choice.
        ASSERT_EQ(Script(select + "c.selectedIndex = (c.selectedIndex + 1) % c.options.length;"
                                  "c.dispatchEvent(new Event('change', {bubbles: true})); return 'ok';"),
                  "ok");
    } else {
        ASSERT_TRUE(Click(c.control));
    }
    const std::string reported = "[...document.querySelectorAll('main [role=status]')].find((e) => e.textContent === " +
                                 ScriptString(outcome) + ")";
    ASSERT_TRUE(WaitFor(reported)) << Script("return document.querySelector('main').innerHTML;");

    EXPECT_EQ(Script(select + "const a = (" + c.beside + ").getBoundingClientRect();"
                              "const s = " + reported + ".getBoundingClientRect();"
                              "const problems = [];"
                              "if (s.top < a.top - 1 || s.top > a.bottom + 48) {"
                              "  problems.push(Math.round(s.top - a.bottom) + ' px below what the user acted on');"
                              "}"
                              "if (s.top < 0 || s.bottom > window.innerHeight) problems.push('outside the window');"
                              "return problems.join(', ');"),
              "")
        << Script(select + "const a = (" + c.beside + ").getBoundingClientRect(); const s = " + reported +
                  ".getBoundingClientRect(); return JSON.stringify({a, s, y: window.scrollY, h: window.innerHeight});");
    std::string shot = std::string("outcome-") + c.name;
    for (char& ch : shot) ch = ch == ' ' ? '-' : ch;
    Screenshot(shot + "-1400x900");
    // The same report in the smaller window, brought into it again, to be looked at.
    gtk_window_resize(Client::HostWindow(View()), 1280, 800);
    if (WaitFor("window.innerWidth === 1280 && window.innerHeight === 800")) {
        Script(reported + ".scrollIntoView({block: 'nearest'}); return '';");
        Screenshot(shot + "-1280x800");
    }
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfView, OutcomePlace, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // "port filters of a channel": PortFiltersOfAChannel.
                             std::string name;
                             bool start = true;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 if (*p == ' ') {
                                     start = true;
                                 } else {
                                     name += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
                                     start = false;
                                 }
                             }
                             return name;
                         });

} // namespace
