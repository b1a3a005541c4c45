#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace vantor {

// A repeating timer: once started, the handler runs one interval later and then every interval, until paused.
// The handler runs on the main queue when asked, otherwise on the timer's own serial background queue.
class CVTRepeater {
public:
    enum class HandlerQueue { own, main };

    CVTRepeater(std::chrono::duration<double> interval, HandlerQueue queue, std::function<void()> handler);
    ~CVTRepeater();
    CVTRepeater(const CVTRepeater&) = delete;
    CVTRepeater& operator=(const CVTRepeater&) = delete;

    void start();  // no effect while running
    void pause();  // no further calls until started again
    bool is_running() const;
    std::chrono::duration<double> interval() const { return interval_; }

private:
    struct State;
    std::chrono::duration<double> interval_;
    std::shared_ptr<State> state_;
};

}  // namespace vantor
