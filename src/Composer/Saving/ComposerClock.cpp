/*
 * Supplies the application's clock: steady time, which does not jump when the system time is set,
 * and timers that pass their calls on to a repeater on the main queue.
 */
#include "ComposerClock.h"

#include "Core/Lifecycle/CVTRepeater.h"

namespace vantor {

namespace {

class RepeaterTimer : public ComposerTimer {
public:
    RepeaterTimer(std::chrono::duration<double> interval, std::function<void()> handler)
        : repeater_(interval, CVTRepeater::HandlerQueue::main, std::move(handler)) {}
    void start() override { repeater_.start(); }
    void pause() override { repeater_.pause(); }
    bool is_running() const override { return repeater_.is_running(); }

private:
    CVTRepeater repeater_;
};

class SystemClock : public ComposerClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<ComposerTimer> make_timer(std::chrono::duration<double> interval, std::function<void()> handler) override {
        return std::make_unique<RepeaterTimer>(interval, std::move(handler));
    }
};

}  // namespace

std::shared_ptr<ComposerClock> ComposerClock::system() {
    // Made on the first call and shared by later callers; it has no members of its own to disturb.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace vantor
