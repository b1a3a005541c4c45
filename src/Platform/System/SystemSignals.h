#pragma once
#include <functional>

namespace vantor {

// Power events from the login manager on the system bus (sleep, wake, power-off). Without a system bus
// nothing is reported and nothing fails. Events arrive on the main queue.
class PowerEvents {
public:
    enum class Event { will_power_off, will_sleep, did_wake };
    using Handler = std::function<void(Event)>;

    // Subscribes once; returns whether a system bus was found.
    static bool start(Handler handler);
};

}  // namespace vantor
