#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vantor {

// The observers of a notification channel, each under a token of its own. A post copies the ones it reaches
// and calls them outside the lock, so an observer may add or remove observers.
template <class Observer>
class ObserverRegistry {
public:
    using Token = int;
    struct Entry {
        Token token;
        Observer observer;
        std::shared_ptr<std::atomic<bool>> alive;  // cleared on removal: a delivery already on its way is dropped
    };

    Token add(Observer observer) {
        std::lock_guard lock(mutex_);
        Token token = next_++;
        entries_.push_back({token, std::move(observer), std::make_shared<std::atomic<bool>>(true)});
        return token;
    }

    void remove(Token token) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [token](const Entry& e) {
            if (e.token != token) return false;
            e.alive->store(false);
            return true;
        });
    }

    template <class Pick>
    std::vector<Entry> matching(Pick pick) {
        std::vector<Entry> out;
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (pick(e.observer)) out.push_back(e);
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace vantor
