#pragma once
#include <chrono>
#include <functional>

namespace vantor {

// The main queue: the default GLib main context, run by the thread that runs the main loop.
namespace main_queue {

// Marks the calling thread as the main thread. The application calls it before the main loop starts;
// tests call it from the thread that spins the default context.
void adopt_current_thread();
bool is_main_thread();

// Queues work on the default main context; always asynchronous, in call order. A throw ends that work only.
void async(std::function<void()> work);

// Runs work at once when called on the main thread, otherwise queues it.
void run_or_async(std::function<void()> work);

// Spins the default main context from the main thread until the predicate holds or the time-out passes.
// Returns whether the predicate held. For tests and for modal waits.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace main_queue
}  // namespace vantor
