#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace vantor {

// A repeating timer of the composer: the auto-save repeater, or a test's.
class ComposerTimer {
public:
    virtual ~ComposerTimer() = default;
    virtual void start() = 0;  // no effect while running
    virtual void pause() = 0;
    virtual bool is_running() const = 0;
};

// The time and the timers the composer's saving reads. The application's clock is the steady clock with
// repeaters on the main queue; tests hand in a clock they move by hand.
class ComposerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~ComposerClock() = default;
    virtual TimePoint now() const = 0;
    // A new timer, not yet started, whose handler runs on the main queue every interval.
    virtual std::unique_ptr<ComposerTimer> make_timer(std::chrono::duration<double> interval, std::function<void()> handler) = 0;

    static std::shared_ptr<ComposerClock> system();
};

}  // namespace vantor
