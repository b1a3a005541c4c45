#pragma once
// The established mail client bench_felt measures beside the client where Debian's package of it is installed:
// it reads the same mail from a dovecot of its own and goes through the same measurements.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "FeltScenario.h"
#include "GmailTestServer.h"

namespace bench::felt {

struct PeerRun {
    // The client's mail, as the test server holds it: Gmail's label ids and the user labels' names by id.
    std::vector<vantor::testpeer::NewMessage> messages;
    std::map<std::string, std::string> label_names;
    int width = 0, height = 0;             // of the main window
    std::chrono::seconds idle{20};
    std::function<pid_t(std::vector<std::string>)> start;  // pinned as the others
    std::function<void(pid_t)> stop;
    std::chrono::seconds settled{4};
};

// The peer's program, or empty when it is not installed.
std::string peer_program();

// Fills `figures` with the peer's, measured on the run's display; false (having said why on stderr) when
// it could not be measured.
bool measure_peer(const PeerRun& run, Figures& figures);

}  // namespace bench::felt
