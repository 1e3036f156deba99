// The page's layout in the real window: every view of a unit of each generation, the device list
// and the diagnostics view, at the window's default size and at 1280 by 800. No interactive
// element lies outside the viewport horizontally or overlaps another one, no control overlaps
// the text of its own label, and every input has a label. Screenshots of each view go to the
// build tree's artifacts. Beside it, the times to the first paint of the page and of a
// second-generation unit's overview are measured and reported, never asserted.

#include "PageWindow.h"

#include "shell/Client.h"
#include "support/Patience.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Quorvane::Testing;

// Finds what breaks the layout rules in the page as it is drawn now; one line per problem.
const char* const layoutProblems = R"JS(
const viewport = document.documentElement.clientWidth;
const shown = (e) => {
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden' && !e.closest('.sr-only');
};
const describe = (e) => e.id ? '#' + e.id :
  e.tagName.toLowerCase() + ' "' + (e.getAttribute('aria-label') || e.textContent.trim()).slice(0, 40) + '"';
const overlap = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
const controls = [...document.querySelectorAll('a[href], button, input, select, textarea')]
  .filter((e) => e.type !== 'hidden' && shown(e));
const boxes = controls.map((e) => e.getBoundingClientRect());
const problems = [];
controls.forEach((e, i) => {
  const r = boxes[i];
  if (r.left < -1 || r.right > viewport + 1) {
    problems.push('outside the viewport: ' + describe(e) + ' at ' + Math.round(r.left) + ' to ' + Math.round(r.right));
  }
  for (let j = i + 1; j < controls.length; ++j) {
    const other = controls[j];
    if (e.contains(other) || other.contains(e)) continue;
    if (overlap(r, boxes[j])) problems.push('overlapping: ' + describe(e) + ' and ' + describe(other));
  }
  if (!['INPUT', 'SELECT', 'TEXTAREA'].includes(e.tagName)) return;
  const labels = [...e.labels];
  if (labels.length === 0 && !e.getAttribute('aria-label') && !e.getAttribute('aria-labelledby')) {
    problems.push('no label: ' + describe(e));
  }
  for (const label of labels) {
    const texts = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode(); node; node = texts.nextNode()) {
      // A visually hidden label (the screen reader's only) is drawn nowhere.
      if (e.contains(node) || node.textContent.trim() === '' || node.parentElement.closest('.sr-only')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      if ([...range.getClientRects()].some((t) => overlap(t, r))) {
        problems.push('over its label: ' + describe(e) + ' and "' + node.textContent.trim().slice(0, 40) + '"');
      }
    }
  }
});
// A control keeps a visible gap from what starts below it in the same column: the next heading
// (or legend) and the next control. Side by side is no stacking; overlaps are reported above.
const minimumGap = 8;
// Boxes only: a link in running text has the line's own spacing around it.
const boxed = (e) => e.tagName !== 'A' || e.classList.contains('btn');
const headings = [...document.querySelectorAll(
  'main :is(h1, h2, h3, h4, h5, h6, legend, label, section, form, fieldset, table)')].filter(shown);
const across = (a, b) => a.left < b.right - 1 && b.left < a.right - 1;
for (const below of [...headings, ...controls.filter(boxed)]) {
  const b = below.getBoundingClientRect();
  let nearest;
  controls.forEach((e, i) => {
    const r = boxes[i];
    if (!boxed(e) || e === below || e.contains(below) || below.contains(e) || r.bottom > b.top + 1 || !across(r, b)) return;
    if (!(e.compareDocumentPosition(below) & Node.DOCUMENT_POSITION_FOLLOWING)) return;
    if (nearest === undefined || r.bottom > nearest.r.bottom) nearest = { e, r };
  });
  if (nearest !== undefined && b.top - nearest.r.bottom < minimumGap) {
    problems.push('no gap: ' + describe(nearest.e) + ' and ' + describe(below) + ' ' + Math.round(b.top - nearest.r.bottom) + ' px');
  }
}
// A table's caption stands above the table's rows.
for (const table of document.querySelectorAll('main table')) {
  const caption = table.caption;
  const first = table.rows[0];
  if (!caption || !first || !shown(caption) || !shown(table)) continue;
  if (caption.getBoundingClientRect().bottom > first.getBoundingClientRect().top + 1) {
    problems.push('caption below its table: "' + caption.textContent.trim().slice(0, 40) + '"');
  }
}
return problems.join('\n');
)JS";

struct WindowSize {
    int width;
    int height;
};

// The main window's default size, then the smaller one the page must stay usable in.
const std::vector<WindowSize> sizes{{1400, 900}, {1280, 800}};

class PageLayout : public PageWindow {
protected:
    bool Resize(const WindowSize& size) {
        gtk_window_resize(Client::HostWindow(View()), size.width, size.height);
        return WaitFor("window.innerWidth === " + std::to_string(size.width) +
                       " && window.innerHeight === " + std::to_string(size.height));
    }

    // Waits until the view has read what it shows: nothing in it busy, and as many elements in it
    // at three looks in a row (a view that has not asked yet shows nothing busy either).
    bool WaitForSettledView() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::string last;
        int same = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string look = Script(
                "return document.querySelector('main [aria-busy=true]') ? 'busy' : "
                "String(document.querySelectorAll('main *').length);");
            same = look != "busy" && look == last ? same + 1 : 0;
            if (same == 2) return true;
            last = look;
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            RunLoopUntil([&] { return std::chrono::steady_clock::now() >= next; });
        }
        return false;
    }

    // Checks the view that shows now, once its first reads have come, at both sizes.
    void CheckView(const std::string& name) {
        // A view that still waits for a value is checked as it stands when patience runs out.
        const bool settled = WaitForSettledView();
        for (const WindowSize& size : sizes) {
            ASSERT_TRUE(Resize(size)) << Script("return window.innerWidth + 'x' + window.innerHeight;");
            const std::string shot = name + "-" + std::to_string(size.width) + "x" + std::to_string(size.height);
            Screenshot("layout-" + shot);
            EXPECT_EQ(Script(layoutProblems), "") << shot << (settled ? "" : " (still reading)");
        }
    }

    // Every tab of the unit shown first in the list, the list and the diagnostics view.
    void CheckEveryView(const std::string& generation) {
        ASSERT_TRUE(Open());
        // The window opens at its default size.
        EXPECT_TRUE(WaitFor("window.innerWidth === 1400 && window.innerHeight === 900"))
            << Script("return window.innerWidth + 'x' + window.innerHeight;");
        ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
        CheckView(generation + "-devices");
        ASSERT_TRUE(Click("#deviceTable tbody th a"));
        ASSERT_TRUE(WaitFor("document.querySelector('header nav a[aria-current=page]')"));
        // The overview asks the unit's generation first: once it has read the rest, the tabs are final.
        WaitFor("!document.querySelector('main [aria-busy=true]')");
        const std::string tabs = Script(
            "return [...document.querySelectorAll('header nav a')].map((a) => a.getAttribute('href')).join('\\n');");
        std::vector<std::string> paths;
        for (std::size_t start = 0; start < tabs.size();) {
            const std::size_t end = std::min(tabs.find('\n', start), tabs.size());
            paths.push_back(tabs.substr(start, end - start));
            start = end + 1;
        }
        ASSERT_GE(paths.size(), 2u) << tabs;
        for (const std::string& path : paths) {
            ASSERT_TRUE(Click("header nav a[href=" + ScriptString(path) + "]")) << path;
            ASSERT_TRUE(WaitFor("location.pathname === " + ScriptString(path) +
                                " && document.querySelector('header nav a[aria-current=page]')"));
            const std::string section = path.substr(path.find_last_of('/') + 1);
            CheckView(generation + "-" + (paths.front() == path ? std::string("overview") : section));
        }
        ASSERT_TRUE(Click("#diagnosticsLink"));
        ASSERT_TRUE(WaitFor("location.pathname === '/diagnostics'"));
        CheckView(generation + "-diagnostics");
        EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos);
    }
};

TEST_F(PageLayout, EveryViewOfASecondGenerationUnitFitsAndIsLabelled) {
    AddSecondGenerationUnit();
    CheckEveryView("second");
}

TEST_F(PageLayout, EveryViewOfAFirstGenerationUnitFitsAndIsLabelled) {
    AddFirstGenerationUnit(7, 0x2D);
    CheckEveryView("first");
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(PageLayout, FirstPaintTimesOfThePageAndOfTheOverview) {
    AddSecondGenerationUnit();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Open());
    const double loaded = SecondsSince(start);
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    const double listed = SecondsSince(start);
    // By the page's own clock: its document parsed, and the unit listed.
    const std::string pageClock = Script(
        "const n = performance.getEntriesByType('navigation')[0];"
        "return (n.domContentLoadedEventEnd / 1000).toFixed(2) + ' s parsed, ' + (performance.now() / 1000).toFixed(2) + ' s listed';");

    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    // First paint: the unit's actions are there to use.
    ASSERT_TRUE(WaitFor("document.querySelector('#presetTools button') && document.querySelector('#rebootTitle')"));
    const double actions = SecondsSince(clicked);
    ASSERT_TRUE(WaitFor("document.querySelector('#presetChoice') && !document.querySelector('#presets [aria-busy=true]')"));
    const double names = SecondsSince(clicked);
    const std::string presets = Script("return String(document.querySelectorAll('#presetChoice option').length);");

    RecordProperty("page_loaded_s", std::to_string(loaded));
    RecordProperty("page_to_unit_listed_s", std::to_string(listed));
    RecordProperty("overview_actions_s", std::to_string(actions));
    RecordProperty("overview_all_preset_names_s", std::to_string(names));
    std::fprintf(stderr,
                 "[ timing ] page loaded %.2f s, unit listed %.2f s (page clock: %s); overview actions %.2f s; %s preset "
                 "names %.2f s\n",
                 loaded, listed, pageClock.c_str(), actions, presets.c_str(), names);
}

} // namespace
