#include "shell/FileManagerReveal.h"

#include "core/AppLog.h"
#include "foundation/Log.h"

#include <gio/gio.h>

#include <filesystem>

namespace {

void Warn(const std::string& path, const char* message) {
    AppLog(AppLogLevel::Warn, "DIAG",
           "Could not show " + Quorvane::escapeForLog(path) + " in the file manager: " +
               Quorvane::escapeForLog(message != nullptr ? message : "unknown error"));
}

void OpenFolder(const std::string& path) {
    GFile* folder = g_file_new_for_path(std::filesystem::path(path).parent_path().c_str());
    gchar* uri = g_file_get_uri(folder);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        Warn(path, error != nullptr ? error->message : nullptr);
        if (error != nullptr) g_error_free(error);
    }
    g_free(uri);
    g_object_unref(folder);
}

struct Request {
    std::string path;
};

void OnShown(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Request*>(data);
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (answer != nullptr) {
        g_variant_unref(answer);
    } else {
        if (error != nullptr) g_error_free(error);
        OpenFolder(request->path);
    }
    delete request;
}

void OnBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Request*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        OpenFolder(request->path);
        delete request;
        return;
    }
    GFile* file = g_file_new_for_path(request->path.c_str());
    gchar* uri = g_file_get_uri(file);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, OnShown, request);
    g_free(uri);
    g_object_unref(file);
    g_object_unref(bus);
}

} // namespace

void RevealInFileManager(const std::string& path) {
    // Only a configured session bus: asking for one otherwise may start a bus of its own.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        OpenFolder(path);
        return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnBus, new Request{path});
}
