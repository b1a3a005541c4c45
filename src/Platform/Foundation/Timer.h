#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

namespace vantor {

// One background thread that fires delayed work at its deadline. The work runs on that thread, so it must
// be short: hop to a queue for anything longer.
namespace timer_thread {

using TimerId = std::uint64_t;

TimerId schedule_after(std::chrono::duration<double> delay, std::function<void()> work);
// Cancels work that has not fired yet; returns whether it was still pending.
bool cancel(TimerId id);

}  // namespace timer_thread

// Runs work on the shared pool after the delay.
void dispatch_after(std::chrono::duration<double> delay, std::function<void()> work);

}  // namespace vantor
