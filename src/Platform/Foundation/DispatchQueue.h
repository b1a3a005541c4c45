#pragma once
#include <functional>
#include <memory>
#include <string>

namespace vantor {

// A serial queue of closures over the shared thread pool: blocks run one at a time, in the order queued.
class DispatchQueue {
public:
    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const;
    void async(std::function<void()> block);
    // Runs the block on the queue and waits for it (never from a block of the same queue).
    void sync(const std::function<void()>& block);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vantor
