// The report's reveal on a private session bus where the test owns the file manager's name:
// the call arrives with the file's URI.

#include "shell/FileManagerReveal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Patience.h"
#include "support/StandardStreamCapture.h"

namespace {

// Introspection data for the one method the fake file manager serves; its in-arguments, an array
// of strings and a string, match the "(as&s)" format the handler unpacks.
constexpr const char* fileManagerInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// Written through the user-data pointer by the method handler and the name callback; it lives on
// the test's stack, so the registration and the name are both released before the test returns.
struct FileManager {
    bool owned = false;
    std::vector<std::string> shown;
    std::string startupId;
};

// Spins the default main context without blocking until done holds or the patience deadline
// passes, then checks done once more so that a result reached on the last pass still counts.
bool IterateUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + Quorvane::Testing::patience;
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
}

TEST(FileManagerReveal, AsksTheFileManagerOnTheSessionBusForTheFile) {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus); // sets DBUS_SESSION_BUS_ADDRESS for this process
    GError* error = nullptr;
    // The message-bus flag makes the connection register on the bus, which it must do before it
    // can own a well-known name.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(connection, nullptr) << (error != nullptr ? error->message : "");

    FileManager manager;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(fileManagerInterface, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
            auto* self = static_cast<FileManager*>(data);
            if (std::string(method) == "ShowItems") {
                GVariantIter* uris = nullptr;
                const gchar* startup = nullptr;
                // "&s" borrows the startup id from parameters, so it is copied into startupId
                // while parameters is alive; "as" yields an iterator that must be freed.
                g_variant_get(parameters, "(as&s)", &uris, &startup);
                const gchar* uri = nullptr;
                while (g_variant_iter_next(uris, "&s", &uri)) self->shown.emplace_back(uri);
                g_variant_iter_free(uris);
                self->startupId = startup;
            }
            // Every method gets an empty reply, so the caller's call completes rather than waiting
            // for its timeout.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                           node->interfaces[0], &vtable, &manager, nullptr, nullptr);
    const guint name = g_bus_own_name_on_connection(
        connection, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<FileManager*>(data)->owned = true; }, nullptr,
        &manager, nullptr);
    // The reveal is made only once the name is owned; before that the bus would have no owner to
    // deliver the call to.
    ASSERT_TRUE(IterateUntil([&] { return manager.owned; }));

    Quorvane::Testing::StandardStreamCapture output;
    RevealInFileManager("/tmp/Velmora X/output_20260304-050607.log");
    ASSERT_TRUE(IterateUntil([&] { return !manager.shown.empty(); }));
    EXPECT_EQ(manager.shown, std::vector<std::string>{"file:///tmp/Velmora%20X/output_20260304-050607.log"});
    EXPECT_EQ(manager.startupId, "");
    EXPECT_EQ(output.text().find("[WARN]"), std::string::npos);

    // Release runs in the reverse order of setup: the name, the object, the node info, the
    // connection, then the bus.
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_test_dbus_stop(bus);
    g_object_unref(bus);
}

} // namespace
