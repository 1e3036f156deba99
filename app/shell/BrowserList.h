#pragma once

// The open web views of the process, in the order they were created. Removing the last one ends
// the main loop. One instance, owned by the entry point; UI thread only, no lock.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <list>

class BrowserList {
public:
    // `quitLoop` ends the main loop (gtk_main_quit in the program).
    explicit BrowserList(std::function<void()> quitLoop);
    // Clears the instance pointer and releases every view still listed.
    ~BrowserList();

    BrowserList(const BrowserList&) = delete;
    BrowserList& operator=(const BrowserList&) = delete;

    // The live list, or null outside its lifetime.
    static BrowserList* GetInstance();

    // Takes a reference to the view.
    void Add(WebKitWebView* view);
    // Removes the view if listed; quits the loop when the list is then empty, either way.
    void Remove(WebKitWebView* view);

    std::size_t Size() const { return views.size(); }
    const std::list<WebKitWebView*>& Views() const { return views; }

private:
    std::function<void()> quitLoop;
    std::list<WebKitWebView*> views;
};
