// The entry of every window-test program: GoogleTest, then GTK on the display the run gives it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "No display: the window tests need one (run them under xvfb-run)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
