#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempHome.h"

namespace vantor::test {

// A private Evolution Data Server for one test: its source registry and address-book factory run on the test's
// own session bus (the test runs under dbus-run-session with address-book-bus.conf, which starts nothing by
// itself) with a fresh home of their own, so the real address book is never touched. Fails the test loudly
// when the bus or the services are missing.
class PrivateAddressBook {
public:
    PrivateAddressBook();
    ~PrivateAddressBook();
    PrivateAddressBook(const PrivateAddressBook&) = delete;
    PrivateAddressBook& operator=(const PrivateAddressBook&) = delete;

    // Whether both services came up (the constructor has failed the test otherwise).
    bool ready() const { return ready_; }
    // Adds people to the system address book, each a vCard 3.0 text.
    void add_vcards(const std::vector<std::string>& vcards);
    // Stops the address-book factory: from then on the book is missing, as on a desktop without the service.
    void stop_factory();
    // Freezes the address-book factory (SIGSTOP): it keeps its bus name and answers nothing, as a hung service.
    void hang_factory();

private:
    bool start(const std::string& program, pid_t& pid, const char* bus_name);
    static void stop(pid_t& pid);

    TempDir home_;
    pid_t registry_ = -1;
    pid_t factory_ = -1;
    bool ready_ = false;
};

}  // namespace vantor::test
