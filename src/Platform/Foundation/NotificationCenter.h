#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

#include "ObserverRegistry.h"

namespace vantor {

// A value of a notification's user information; records travel as the text of their object identifiers.
using NotificationValue = std::variant<bool, std::int64_t, double, std::string>;

struct Notification {
    std::string name;                    // by convention ends in "_noty"
    const void* sender = nullptr;        // identity only, never dereferenced
    std::map<std::string, NotificationValue> user_info;
};

// Process-wide publish and subscribe by name. Observers run synchronously on the posting thread, or on the
// main queue when they asked for it.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = int;

    static NotificationCenter& default_center();

    // sender: only notifications from that sender reach the observer (nullptr: from any sender).
    Token add_observer(const std::string& name, Handler handler, const void* sender = nullptr, bool on_main = false);
    void remove_observer(Token token);
    void post(const std::string& name, const void* sender = nullptr, std::map<std::string, NotificationValue> user_info = {});

private:
    struct Observer {
        std::string name;
        const void* sender;
        bool on_main;
        Handler handler;
    };
    ObserverRegistry<Observer> observers_;
};

}  // namespace vantor
