/*
 * Relays the platform's power notices to registered listeners. start_observing subscribes, each
 * notice is switched to one of the three handlers, and that handler logs it and invokes the
 * matching listener method through the multicast delegate. The handlers can also be called
 * directly, with the same effect as a real notice.
 */
#include "CVTAppLifeCycle.h"

#include "Core/Singletons/Log.h"
#include "Platform/System/SystemSignals.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTAppLifeCycle& CVTAppLifeCycle::shared() {
    return shared_object<CVTAppLifeCycle>();
}

void CVTAppLifeCycle::add_listener(const std::shared_ptr<CVTAppLifeCycleProtocol>& listener) {
    life_cycle_multi_delegatex_.add(listener);
}

void CVTAppLifeCycle::start_observing() {
    // A second call returns here. Without the flag it would subscribe again and each notice could
    // reach the listeners twice.
    if (observing_) return;
    observing_ = true;
    PowerEvents::start([this](PowerEvents::Event event) {
        switch (event) {
            case PowerEvents::Event::will_power_off: system_will_power_off(); break;
            case PowerEvents::Event::will_sleep: receive_sleep_note(); break;
            case PowerEvents::Event::did_wake: receive_wake_note(); break;
        }
    });
}

void CVTAppLifeCycle::system_will_power_off() {
    log_verbose("systemWillPowerOff");
    life_cycle_multi_delegatex_.invoke([](CVTAppLifeCycleProtocol& l) { l.will_power_off(); });
}

void CVTAppLifeCycle::receive_sleep_note() {
    log_verbose("receiveSleepNote");
    life_cycle_multi_delegatex_.invoke([](CVTAppLifeCycleProtocol& l) { l.will_sleep(); });
}

void CVTAppLifeCycle::receive_wake_note() {
    log_verbose("receiveWakeNote");
    life_cycle_multi_delegatex_.invoke([](CVTAppLifeCycleProtocol& l) { l.did_wake(); });
}

}  // namespace vantor
