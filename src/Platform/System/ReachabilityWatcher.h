#pragma once
#include <functional>
#include <memory>
#include <string>

namespace vantor {

// Watches whether a host can be reached. Reports run on the main queue.
class ReachabilityWatcher {
public:
    struct Status {
        bool reachable = false;
        std::string description;  // the watcher's own words for the status
    };
    using Handler = std::function<void(const Status&)>;

    virtual ~ReachabilityWatcher() = default;
    virtual bool is_reachable() const = 0;
    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;

    // The system's network monitor watching host:port; none when the platform has no monitor.
    static std::unique_ptr<ReachabilityWatcher> for_host(const std::string& host, int port = 443);
};

}  // namespace vantor
