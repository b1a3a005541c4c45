#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantor {

// One background thread per services that fires delayed work at its deadline. The work runs on that thread,
// so it must be short: hop to a queue for anything longer. Work still pending when its services go is dropped.
namespace timer_thread {

struct State;

// Pending work together with the timer that holds it, so a cancel reaches that timer even after the current
// services have changed. Empty when nothing was scheduled.
class TimerId {
public:
    TimerId() = default;
    explicit operator bool() const { return number_ != 0; }

private:
    friend TimerId schedule_after(std::chrono::duration<double>, std::function<void()>);
    friend bool cancel(const TimerId&);
    TimerId(std::weak_ptr<State> owner, std::uint64_t number) : owner_(std::move(owner)), number_(number) {}

    std::weak_ptr<State> owner_;
    std::uint64_t number_ = 0;
};

// Schedules on the timer of the current services.
TimerId schedule_after(std::chrono::duration<double> delay, std::function<void()> work);
// Cancels work that has not fired yet; returns whether it was still pending.
bool cancel(const TimerId& id);

}  // namespace timer_thread

// Runs work on the shared pool after the delay.
void dispatch_after(std::chrono::duration<double> delay, std::function<void()> work);

}  // namespace vantor
