#include "NotificationCenter.h"

#include "MainQueue.h"
#include "SharedObjects.h"

namespace vantor {

NotificationCenter& NotificationCenter::default_center() {
    return shared_object<NotificationCenter>();
}

NotificationCenter::Token NotificationCenter::add_observer(const std::string& name, Handler handler,
                                                           const void* sender, bool on_main) {
    std::lock_guard lock(mutex_);
    Token token = next_++;
    entries_.push_back({token, name, sender, on_main, std::move(handler), std::make_shared<std::atomic<bool>>(true)});
    return token;
}

void NotificationCenter::remove_observer(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) {
        if (e.token != token) return false;
        e.alive->store(false);
        return true;
    });
}

void NotificationCenter::post(const std::string& name, const void* sender, std::map<std::string, NotificationValue> user_info) {
    Notification note{name, sender, std::move(user_info)};
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) {
            if (e.name == name && (!e.sender || e.sender == sender)) matching.push_back(e);
        }
    }
    for (auto& e : matching) {
        if (e.on_main) {
            main_queue::run_or_async([handler = e.handler, alive = e.alive, note] {
                if (alive->load()) handler(note);
            });
        } else if (e.alive->load()) {
            e.handler(note);
        }
    }
}

}  // namespace vantor
