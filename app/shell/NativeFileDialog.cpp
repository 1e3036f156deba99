#include "shell/NativeFileDialog.h"

#include "shell/CallbackGuard.h"

#include <utility>

NativeFileDialog::~NativeFileDialog() { Discard(); }

bool NativeFileDialog::Open(GtkWindow* parent, const std::vector<std::string>& acceptFilters,
                            const std::string& title, bool save, Answer onAnswer) {
    if (dialog != nullptr) return false;
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string shownTitle = !title.empty() ? title : save ? "Save File" : "Open File";
    dialog = gtk_file_chooser_native_new(shownTitle.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& filter : FileDialogFiltersFor(acceptFilters)) {
        GtkFileFilter* made = gtk_file_filter_new();
        gtk_file_filter_set_name(made, filter.name.c_str());
        for (const auto& type : filter.mimeTypes) gtk_file_filter_add_mime_type(made, type.c_str());
        for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(made, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, made); // takes the floating reference
    }
    answer = std::move(onAnswer);
    g_signal_connect(dialog, "response", G_CALLBACK(ResponseThunk), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return true;
}

void NativeFileDialog::Discard() {
    if (dialog == nullptr) return;
    GtkFileChooserNative* closing = std::exchange(dialog, nullptr);
    answer = nullptr;
    g_signal_handlers_disconnect_by_data(closing, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(closing));
    g_object_unref(closing);
}

void NativeFileDialog::ResponseThunk(GtkNativeDialog* native, gint response, gpointer data) {
    GuardCallback("file dialog", [&] {
        auto* self = static_cast<NativeFileDialog*>(data);
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                path = chosen;
                g_free(chosen);
            }
        }
        Answer answered = std::move(self->answer);
        // The dialog goes first, so the answer may open the next one.
        self->Discard();
        if (answered) answered(std::move(path));
    });
}
