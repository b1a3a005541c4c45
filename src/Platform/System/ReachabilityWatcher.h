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

    // The system's network monitor watching the host and port of a URL (443 when it names none); none when
    // the platform has no monitor or the URL names no host.
    static std::unique_ptr<ReachabilityWatcher> for_url(const std::string& url);
};

}  // namespace vantor
