/*
 * Posting copies the matching observers out of the registry, then delivers to each in turn,
 * directly or through the main queue, and rereads its alive flag just before the call.
 */
#include "NotificationCenter.h"

#include "MainQueue.h"
#include "SharedObjects.h"

namespace vantor {

NotificationCenter& NotificationCenter::default_center() {
    return shared_object<NotificationCenter>();
}

NotificationCenter::Token NotificationCenter::add_observer(const std::string& name, Handler handler,
                                                           const void* sender, bool on_main) {
    return observers_.add({name, sender, on_main, std::move(handler)});
}

void NotificationCenter::remove_observer(Token token) { observers_.remove(token); }

void NotificationCenter::post(const std::string& name, const void* sender, std::map<std::string, NotificationValue> user_info) {
    Notification note{name, sender, std::move(user_info)};
    // A post without a sender reaches only observers registered without one.
    auto matching = observers_.matching([&](const Observer& o) { return o.name == name && (!o.sender || o.sender == sender); });
    for (auto& e : matching) {
        if (e.observer.on_main) {
            // The work may run after post has returned, so it captures copies; an observer removed
            // in the meantime is skipped.
            main_queue::run_or_async([handler = e.observer.handler, alive = e.alive, note] {
                if (alive->load()) handler(note);
            });
        } else if (e.alive->load()) {
            e.observer.handler(note);
        }
    }
}

}  // namespace vantor
