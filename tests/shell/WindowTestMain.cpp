// The entry of every window-test program: GoogleTest, then GTK on the display the run gives it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>

#include <cstdio>

namespace {

const char* EndReason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "the program ended it";
    }
    return "no reason given";
}

// A page whose web process has ended answers no script again: the test says so at once instead
// of only timing out on what it waits for.
gboolean OnWebProcessEnded(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    const auto reason = count > 1 ? static_cast<WebKitWebProcessTerminationReason>(g_value_get_enum(&values[1]))
                                  : WEBKIT_WEB_PROCESS_CRASHED;
    ADD_FAILURE() << "The page's web process ended: " << EndReason(reason);
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The test display has no GPU: the web process paints on the CPU, as the software GL painting
    // threads crash now and then under Xvfb. Set before any web process starts, which inherits it.
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "No display: the window tests need one (run them under xvfb-run)\n");
        return 1;
    }
    gpointer viewClass = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW), 0, &OnWebProcessEnded,
                               nullptr, nullptr);
    const int result = RUN_ALL_TESTS();
    g_type_class_unref(viewClass);
    return result;
}
