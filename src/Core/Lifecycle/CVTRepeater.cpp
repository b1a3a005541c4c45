/*
 * Repeats a handler by chaining one-shot timers: each fire schedules the next one, then posts the
 * handler to the main queue or the repeater's own queue. Timers and posted blocks hold the shared
 * State weakly, so those left over after destruction find nothing to run. The mutex guards
 * running, generation and the in-flight count, and generation changes on each effective start and
 * pause to expose late fires.
 */
#include "CVTRepeater.h"

#include <condition_variable>
#include <thread>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Timer.h"

namespace vantor {

struct CVTRepeater::State : std::enable_shared_from_this<CVTRepeater::State> {
    std::chrono::duration<double> interval;
    HandlerQueue queue;
    std::function<void()> handler;
    DispatchQueue own_queue{"repeater"};
    mutable std::mutex mutex;
    bool running = false;
    std::uint64_t generation = 0;  // a fire from an earlier start is ignored
    timer_thread::TimerId pending;
    int in_flight = 0;                      // handlers running now
    std::thread::id handler_thread;         // where the running handler runs
    std::condition_variable handler_done;

    // The caller must hold the mutex, since this reads generation and replaces pending.
    void schedule_locked() {
        std::weak_ptr<State> weak = weak_from_this();
        auto gen = generation;
        pending = timer_thread::schedule_after(interval, [weak, gen] {
            if (auto self = weak.lock()) self->fire(gen);
        });
    }

    void fire(std::uint64_t gen) {
        {
            std::lock_guard lock(mutex);
            // After start, pause and start again, generation has gone 1, 2, 3. A late fire
            // carrying 1 stops here although running is true.
            if (!running || gen != generation) return;
            // The next fire is scheduled before the handler is posted, so a slow handler does not
            // push it back.
            schedule_locked();
        }
        std::weak_ptr<State> weak = weak_from_this();
        auto run = [weak, gen] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                // Checked again because a pause may come between posting the block and running it.
                if (!self->running || gen != self->generation) return;
                ++self->in_flight;
                self->handler_thread = std::this_thread::get_id();
            }
            // Runs without the mutex, so the handler may call start, pause or is_running; the
            // mutex is not recursive.
            self->handler();
            {
                std::lock_guard lock(self->mutex);
                --self->in_flight;
            }
            self->handler_done.notify_all();
        };
        if (queue == HandlerQueue::main) {
            main_queue::async(std::move(run));
        } else {
            own_queue.async(std::move(run));
        }
    }
};

CVTRepeater::CVTRepeater(std::chrono::duration<double> interval, HandlerQueue queue, std::function<void()> handler)
    : interval_(interval), state_(std::make_shared<State>()) {
    state_->interval = interval;
    state_->queue = queue;
    state_->handler = std::move(handler);
}

CVTRepeater::~CVTRepeater() {
    pause();
    // A handler already running may use its owner: wait for it, unless it is the one destroying us.
    std::unique_lock lock(state_->mutex);
    if (state_->handler_thread != std::this_thread::get_id()) {
        state_->handler_done.wait(lock, [this] { return state_->in_flight == 0; });
    }
}

void CVTRepeater::start() {
    std::lock_guard lock(state_->mutex);
    if (state_->running) return;
    state_->running = true;
    ++state_->generation;
    state_->schedule_locked();
}

void CVTRepeater::pause() {
    std::lock_guard lock(state_->mutex);
    if (!state_->running) return;
    state_->running = false;
    // Cancelling may come too late for a timer that is already firing; the new generation makes
    // that fire return.
    ++state_->generation;
    timer_thread::cancel(state_->pending);
}

bool CVTRepeater::is_running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

}  // namespace vantor
