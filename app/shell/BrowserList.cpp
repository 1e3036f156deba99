#include "shell/BrowserList.h"

#include <utility>

namespace {
BrowserList* instance = nullptr;
}

BrowserList::BrowserList(std::function<void()> quitLoop) : quitLoop(std::move(quitLoop)) { instance = this; }

BrowserList::~BrowserList() {
    if (instance == this) instance = nullptr;
    for (WebKitWebView* view : views) g_object_unref(view);
}

BrowserList* BrowserList::GetInstance() { return instance; }

void BrowserList::Add(WebKitWebView* view) { views.push_back(WEBKIT_WEB_VIEW(g_object_ref(view))); }

void BrowserList::Remove(WebKitWebView* view) {
    for (auto entry = views.begin(); entry != views.end(); ++entry) {
        if (*entry == view) {
            views.erase(entry);
            g_object_unref(view);
            break;
        }
    }
    if (views.empty() && quitLoop) quitLoop();
}
