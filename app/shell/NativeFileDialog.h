#pragma once

// The page's file dialog on GTK: a modal GtkFileChooserNative (a portal where one runs, else
// the toolkit's own dialog) for opening a file or saving one, with overwrite confirmation, the
// page's filters, and a default title when the page gives none. One dialog at a time.

#include "desktop/FileDialogFilters.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class NativeFileDialog {
public:
    // The chosen path (the first one), or nothing when the user cancelled.
    using Answer = std::function<void(std::optional<std::string> path)>;

    NativeFileDialog() = default;
    // Destroys an open dialog without answering.
    ~NativeFileDialog();
    NativeFileDialog(const NativeFileDialog&) = delete;
    NativeFileDialog& operator=(const NativeFileDialog&) = delete;

    // Shows the dialog, transient for `parent`; `answer` runs once on the main loop when it
    // closes. False, with nothing shown, while another dialog is open.
    bool Open(GtkWindow* parent, const std::vector<std::string>& acceptFilters, const std::string& title, bool save,
              Answer answer);
    // Destroys the open dialog without answering (its window is closing).
    void Discard();
    bool IsOpen() const { return dialog != nullptr; }

private:
    static void ResponseThunk(GtkNativeDialog* dialog, gint response, gpointer self);

    GtkFileChooserNative* dialog = nullptr;
    Answer answer;
};
