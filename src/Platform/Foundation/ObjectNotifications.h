#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NotificationCenter.h"
#include "SharedObjects.h"

namespace vantor {

// Notifications that hand their observers an object of one type (an action snapshot, say): the typed companion
// of NotificationCenter for the notices that must say what they concern. A post also goes out by name alone
// through the default centre, so observers of the name still hear it. Observers run synchronously on the
// posting thread.
template <class T>
class ObjectNotifications {
public:
    using Handler = std::function<void(const std::string& name, const std::shared_ptr<T>& object)>;
    using Token = int;

    static ObjectNotifications& default_center() { return shared_object<ObjectNotifications>(); }

    // name: only notifications of that name reach the observer.
    Token add_observer(std::string name, Handler handler) {
        std::lock_guard lock(mutex_);
        Token token = next_++;
        entries_.push_back({token, std::move(name), std::move(handler), std::make_shared<std::atomic<bool>>(true)});
        return token;
    }

    void remove_observer(Token token) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [token](const Entry& e) {
            if (e.token != token) return false;
            e.alive->store(false);
            return true;
        });
    }

    void post(const std::string& name, const std::shared_ptr<T>& object) {
        std::vector<Entry> matching;
        {
            std::lock_guard lock(mutex_);
            for (auto& e : entries_)
                if (e.name == name) matching.push_back(e);
        }
        for (auto& e : matching)
            if (e.alive->load()) e.handler(name, object);
        NotificationCenter::default_center().post(name);
    }

private:
    struct Entry {
        Token token;
        std::string name;
        Handler handler;
        std::shared_ptr<std::atomic<bool>> alive;  // cleared on removal: a delivery already on its way is dropped
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace vantor
