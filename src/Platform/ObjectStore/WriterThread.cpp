/*
 * Feeds one worker thread from a queue under a single mutex: post appends a job, and run takes
 * jobs from the front and calls them. Stopping only raises a flag, so jobs already queued still
 * run before the thread returns. The thread's lambda holds its own reference to the State, which
 * keeps the queue alive after a detach.
 */
#include "WriterThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vantor::os {

struct WriterThread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
};

namespace {
void run(const std::shared_ptr<WriterThread::State>& state);
}

WriterThread::WriterThread() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { run(state); });
    id_ = thread_.get_id();
}

WriterThread::~WriterThread() { stop(); }

bool WriterThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return false;
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
    return true;
}

void WriterThread::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (!thread_.joinable()) return;
    // A job that stops its own thread cannot join it, as that would wait on itself.
    if (is_current()) thread_.detach();
    else thread_.join();
}

namespace {
void run(const std::shared_ptr<WriterThread::State>& state) {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->jobs.empty()) return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        // Called with the mutex released, so a job may itself call post or stop.
        job();
    }
}
}  // namespace

}  // namespace vantor::os
