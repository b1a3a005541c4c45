#pragma once
#include <functional>
#include <memory>
#include <string>

#include "NotificationCenter.h"
#include "ObserverRegistry.h"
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
    Token add_observer(std::string name, Handler handler) { return observers_.add({std::move(name), std::move(handler)}); }

    void remove_observer(Token token) { observers_.remove(token); }

    void post(const std::string& name, const std::shared_ptr<T>& object) {
        for (auto& e : observers_.matching([&](const Observer& o) { return o.name == name; }))
            if (e.alive->load()) e.observer.handler(name, object);
        NotificationCenter::default_center().post(name);
    }

private:
    struct Observer {
        std::string name;
        Handler handler;
    };
    ObserverRegistry<Observer> observers_;
};

}  // namespace vantor
