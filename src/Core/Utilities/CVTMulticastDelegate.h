/*
 * Keeps a list of weak references under a mutex and calls a function on those listeners that still
 * live. Adding and removing also clear out dead entries; calling and counting merely skip them.
 */
#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vantor {

// Listeners held weakly: a listener that goes away simply stops being told. No delivery order is promised.
template <class Listener>
class CVTMulticastDelegate {
public:
    void add(const std::shared_ptr<Listener>& listener) {
        std::lock_guard lock(mutex_);
        prune_locked();
        // A listener added twice keeps one entry and is told once per call.
        for (auto& weak : listeners_) {
            if (weak.lock() == listener) return;
        }
        listeners_.push_back(listener);
    }

    void remove(const std::shared_ptr<Listener>& listener) {
        std::lock_guard lock(mutex_);
        std::erase_if(listeners_, [&](const auto& weak) {
            auto strong = weak.lock();
            return !strong || strong == listener;
        });
    }

    // Calls the function on every living listener, outside the lock.
    void invoke(const std::function<void(Listener&)>& call) const {
        // Strong copies keep the listeners alive through the calls. With the lock released, a
        // listener may add or remove from inside its call without deadlock, but one removed
        // meanwhile can still be told this time.
        std::vector<std::shared_ptr<Listener>> alive;
        {
            std::lock_guard lock(mutex_);
            for (auto& weak : listeners_) {
                if (auto strong = weak.lock()) alive.push_back(std::move(strong));
            }
        }
        for (auto& listener : alive) call(*listener);
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(listeners_.begin(), listeners_.end(), [](const auto& w) { return !w.expired(); }));
    }

private:
    // The caller must hold the mutex, which is not recursive.
    void prune_locked() {
        std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    }
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<Listener>> listeners_;
};

}  // namespace vantor
