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
    std::string display;                   // the peer's display (PeerDisplay)
    int width = 0, height = 0;             // of the main window
    std::chrono::seconds idle{20};
    std::function<pid_t(std::vector<std::string>)> start;  // pinned as the others
    std::function<void(pid_t)> stop;
    std::chrono::seconds settled{4};
};

// An X display for the peer, wider than the client's (1920 x 1080): with the sample's previews the peer folds its
// three panes (folders, conversations, the conversation) into one column below about 1,700 px. It is started
// before the client and runs until the end, so every program's memory is read beside the same X servers: Xvfb maps
// Mesa's LLVM as the measured processes do, and PSS divides a shared page among all who map it.
class PeerDisplay {
public:
    PeerDisplay();
    ~PeerDisplay();
    PeerDisplay(const PeerDisplay&) = delete;
    PeerDisplay& operator=(const PeerDisplay&) = delete;
    // As DISPLAY names it; empty when Xvfb did not start.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The peer's program, or empty when it is not installed.
std::string peer_program();

// Fills `figures` with the peer's, measured on its display; false (having said why on stderr) when
// it could not be measured.
bool measure_peer(const PeerRun& run, Figures& figures);

}  // namespace bench::felt
