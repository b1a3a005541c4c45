#pragma once
#include <functional>
#include <memory>
#include <thread>

namespace vantor::os {

// The store's own thread: runs jobs one at a time in the order they were posted.
class WriterThread {
public:
    WriterThread();
    ~WriterThread();
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    // False once stopped: the job was not taken.
    bool post(std::function<void()> job);
    bool is_current() const { return std::this_thread::get_id() == id_; }
    // Runs what is queued, then ends the thread.
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the thread, so stopping from the thread itself is safe
    std::thread thread_;
    std::thread::id id_;
};

}  // namespace vantor::os
