#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <vector>

#include "Services.h"

namespace vantor {

// The objects the subsystems share, one of each kind per services: the managers, the queues, the settings
// read at launch. An accessor such as `X::shared()` reads `shared_object<X>()`, so a test's own services
// get their own objects, which go with them.
class SharedObjects {
public:
    static constexpr std::string_view group_name = "objects";
    std::vector<HookPresence> hook_presence() const { return {}; }

    SharedObjects() = default;
    // Destroys the objects, the last made first: one that another used while being made outlives it.
    ~SharedObjects();
    SharedObjects(const SharedObjects&) = delete;
    SharedObjects& operator=(const SharedObjects&) = delete;

    // The one T, made by `make` (returning a std::shared_ptr<T>) on first use. Objects of different kinds may
    // be made at once on different threads; a kind is made once.
    template <class T, class Make>
    std::shared_ptr<T> object(Make&& make) {
        return std::static_pointer_cast<T>(made_slot<T>(std::forward<Make>(make)).object);
    }
    // The same, as a reference: no count taken, for the accessors called the most.
    template <class T, class Make>
    T& object_ref(Make&& make) {
        return *static_cast<T*>(made_slot<T>(std::forward<Make>(make)).object.get());
    }
    // The T when it has been made, without making it.
    template <class T>
    std::shared_ptr<T> existing() {
        return std::static_pointer_cast<T>(made_object(std::type_index(typeid(T))));
    }

private:
    struct Slot {
        std::once_flag made;
        std::shared_ptr<void> object;  // set once, then only read until the objects go
        bool published = false;        // under mutex_: `object` is made
    };
    // The slot of T with its object made.
    template <class T, class Make>
    Slot& made_slot(Make&& make) {
        if (auto* made = made_.find<T>()) return *static_cast<Slot*>(made);
        auto slot = slot_of(std::type_index(typeid(T)));
        std::call_once(slot->made, [&] {
            slot->object = std::shared_ptr<T>(make());
            note_made<T>(slot);
        });
        return *slot;
    }
    template <class T>
    void note_made(const std::shared_ptr<Slot>& slot) {
        std::lock_guard lock(mutex_);
        publish(slot);
        made_.add<T>(slot.get());
    }
    std::shared_ptr<Slot> slot_of(std::type_index kind);
    void publish(const std::shared_ptr<Slot>& slot);
    std::shared_ptr<void> made_object(std::type_index kind);

    std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<Slot>> slots_;
    std::vector<std::shared_ptr<Slot>> made_order_;
    TypeSlots made_;  // the slots whose object is made, for reading without the lock
};

// The T of the current services, made by `make` on first use.
template <class T, class Make>
T& shared_object(Make&& make) {
    return Services::current().hooks<SharedObjects>().object_ref<T>(std::forward<Make>(make));
}
template <class T>
T& shared_object() {
    return shared_object<T>([] { return std::make_shared<T>(); });
}
template <class T>
std::shared_ptr<T> shared_object_ptr() {
    return Services::current().hooks<SharedObjects>().object<T>([] { return std::make_shared<T>(); });
}
// The T of the current services when it has been made.
template <class T>
std::shared_ptr<T> existing_shared_object() {
    return Services::current().hooks<SharedObjects>().existing<T>();
}

}  // namespace vantor
