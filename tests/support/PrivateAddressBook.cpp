/*
 * Runs two Evolution Data Server processes as children on the test's session bus and fills their
 * address book through libebook. The constructor starts the registry and then the factory; start()
 * returns once the bus shows the expected name, and stop() ends a child together with its process
 * group. The two pid members carry the state: a positive value means a child still to be stopped,
 * -1 means none.
 */
#include "PrivateAddressBook.h"

#include <gtest/gtest.h>
#include <libebook/libebook.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vantor::test {

namespace {
constexpr const char* registry_program = "/usr/libexec/evolution-source-registry";
constexpr const char* factory_program = "/usr/libexec/evolution-addressbook-factory";

// Asks the bus itself and not the service, so a frozen service still counts as owner and the
// question starts nothing. A failed call reads as not owned.
bool name_has_owner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// The process's session bus, kept open: the services stopping must not close it (nor end the process).
GDBusConnection* session_bus() {
    // Connected once, on first use; a failed attempt is remembered as null.
    static GDBusConnection* bus = [] {
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
        return connection;
    }();
    return bus;
}
}  // namespace

PrivateAddressBook::PrivateAddressBook() {
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the desktop's settings stay untouched
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !session_bus()) {
        ADD_FAILURE() << "no private session bus: run this test under dbus-run-session with address-book-bus.conf";
        return;
    }
    // An owner at this point would be someone else's service, and the test would then write into
    // that address book.
    if (name_has_owner(session_bus(), "org.gnome.evolution.dataserver.Sources5")) {
        ADD_FAILURE() << "the session bus already has an address-book service: not a private bus";
        return;
    }
    for (const char* folder : {".config", ".local/share", ".cache"}) std::filesystem::create_directories(home_.path() / folder);
    // The factory is started only after the registry has its name on the bus. If either fails,
    // ready_ stays false and the destructor stops whatever did start.
    ready_ = start(registry_program, registry_, "org.gnome.evolution.dataserver.Sources5") &&
             start(factory_program, factory_, "org.gnome.evolution.dataserver.AddressBook10");
}

// Stops in the reverse of the start order.
PrivateAddressBook::~PrivateAddressBook() {
    stop(factory_);
    stop(registry_);
}

// Starts one service and waits up to 30 seconds for its bus name. pid refers to the member, so a
// child that is running but never takes its name is still stopped by the destructor.
bool PrivateAddressBook::start(const std::string& program, pid_t& pid, const char* bus_name) {
    if (access(program.c_str(), X_OK) != 0) {
        ADD_FAILURE() << program << " is missing: scripts/install-deps installs evolution-data-server";
        return false;
    }
    std::string home = home_.path().string();
    // The child's complete environment: execve passes on nothing else, so no other setting of the
    // desktop session reaches the service.
    std::vector<std::string> environment = {
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_CACHE_HOME=" + home + "/.cache",
        "DBUS_SESSION_BUS_ADDRESS=" + std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")),
        "GSETTINGS_BACKEND=memory",
        "PATH=/usr/bin:/bin",
    };
    pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // the service and the helpers it starts stop together
        std::vector<char*> env;
        for (auto& entry : environment) env.push_back(entry.data());
        env.push_back(nullptr);
        // Its chatter stays out of the test's output.
        FILE* quiet = std::freopen("/dev/null", "w", stdout);
        quiet = std::freopen("/dev/null", "w", stderr);
        (void)quiet;
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, env.data());
        // Reached only if execve fails. _exit ends the child without running exit handlers or
        // flushing buffers copied from the test process.
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << program;
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (name_has_owner(session_bus(), bus_name)) return true;
        int status = 0;
        // The child has ended and been reaped here, so pid is cleared; a later stop() could
        // otherwise signal an unrelated process given the same number.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            ADD_FAILURE() << program << " ended at start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << program << " did not take " << bus_name;
    return false;
}

// Asks the group to end, waits up to 10 seconds, then kills it. Does nothing for a pid of -1, so
// the destructor can follow stop_factory().
void PrivateAddressBook::stop(pid_t& pid) {
    if (pid <= 0) return;
    // The negative pid addresses the whole process group, which the child created with setpgid.
    kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);  // a frozen service ends too
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // waitpid gives 0 while the child still runs; any other result ends the wait.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);  // helpers the service left behind
    pid = -1;
}

// The bus may drop the name slightly after the process is gone, so this waits up to 10 seconds for
// that; a client asking earlier could still see the old owner.
void PrivateAddressBook::stop_factory() {
    stop(factory_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (name_has_owner(session_bus(), "org.gnome.evolution.dataserver.AddressBook10") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Stops the whole group. The SIGCONT in stop() is what later lets the pending SIGTERM take effect.
void PrivateAddressBook::hang_factory() {
    if (factory_ > 0) kill(-factory_, SIGSTOP);
}

// Needs both services running. ASSERT_TRUE returns from this function only, so the calling test
// goes on after a failure here.
void PrivateAddressBook::add_vcards(const std::vector<std::string>& vcards) {
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    ASSERT_TRUE(registry) << (error ? error->message : "no registry");
    ESource* source = e_source_registry_ref_builtin_address_book(registry);
    // The value -1 means not to wait for the backend to report itself connected.
    EClient* client = e_book_client_connect_sync(source, static_cast<guint32>(-1), nullptr, &error);
    g_object_unref(source);
    g_object_unref(registry);
    ASSERT_TRUE(client) << (error ? error->message : "no address book");
    GSList* contacts = nullptr;
    for (const auto& text : vcards) contacts = g_slist_append(contacts, e_contact_new_from_vcard(text.c_str()));
    gboolean ok = e_book_client_add_contacts_sync(E_BOOK_CLIENT(client), contacts, E_BOOK_OPERATION_FLAG_NONE,
                                                  nullptr, nullptr, &error);
    // Frees the list together with the contacts made above; the call has finished with them by
    // now.
    g_slist_free_full(contacts, g_object_unref);
    g_object_unref(client);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
}

}  // namespace vantor::test
