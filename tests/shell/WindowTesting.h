#pragma once

// Helpers for tests that drive real windows on the test display: running the GLib main loop
// until a condition holds (or a deadline passes), and awaiting a page script's result.

#include <webkit2/webkit2.h>

#include "shell/BrowserApp.h"
#include "support/Patience.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Settings of a window under test: cache and placement in `folder`, the web extension from
// `extensionsDirectory` (none when empty), external links opened nowhere.
BrowserSettings WindowTestSettings(const std::filesystem::path& folder, const std::string& extensionsDirectory = {});

// Iterates the default main context until `done` holds; false when the deadline passes first. The
// default is the tests' patience: a page load on a loaded machine took longer than 20 s.
bool RunLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds deadline = Quorvane::Testing::patience);

// Runs `body` as an async function in the page and returns its result as a string, or nothing
// when the script failed or the deadline passed. A call the page drops (it was sent as the page
// navigated away) is never answered: its late answer, if any, goes nowhere.
std::optional<std::string> RunPageScript(WebKitWebView* view, const std::string& body,
                                         std::chrono::milliseconds deadline = Quorvane::Testing::patience);

// Counts the view's finished loads; keeps the view alive meanwhile.
class LoadCounter {
public:
    explicit LoadCounter(WebKitWebView* view);
    ~LoadCounter();
    LoadCounter(const LoadCounter&) = delete;
    LoadCounter& operator=(const LoadCounter&) = delete;

    int Finished() const { return finished; }
    // Waits for the count to pass `previous`.
    bool WaitForLoadAfter(int previous);

private:
    WebKitWebView* view;
    gulong handler = 0;
    int finished = 0;
};
