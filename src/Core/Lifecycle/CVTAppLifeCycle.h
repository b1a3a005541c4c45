#pragma once
#include <atomic>
#include <memory>

#include "Core/Utilities/CVTMulticastDelegate.h"

namespace vantor {

class CVTAppLifeCycleProtocol {
public:
    virtual ~CVTAppLifeCycleProtocol() = default;
    virtual void will_power_off() = 0;
    virtual void will_sleep() = 0;
    virtual void did_wake() = 0;
};

// Turns the system's power-off, sleep and wake notices into events for its listeners, and holds the quit flag.
class CVTAppLifeCycle {
public:
    static CVTAppLifeCycle& shared();

    std::atomic<bool> terminating{false};

    void add_listener(const std::shared_ptr<CVTAppLifeCycleProtocol>& listener);
    // Subscribes to the system's power notices (once).
    void start_observing();

    // What the system notices become; also how tests deliver them.
    void system_will_power_off();
    void receive_sleep_note();
    void receive_wake_note();

private:
    CVTMulticastDelegate<CVTAppLifeCycleProtocol> life_cycle_multi_delegatex_;
    bool observing_ = false;
};

}  // namespace vantor
