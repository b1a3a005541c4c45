/*
 * Slots are created under the lock but filled outside it, so one slow construction doesn't hold up
 * objects of other kinds.
 */
#include "SharedObjects.h"

namespace vantor {

SharedObjects::~SharedObjects() {
    std::vector<std::shared_ptr<Slot>> order;
    {
        std::lock_guard lock(mutex_);
        order.swap(made_order_);
    }
    // Outside the lock: a destructor may ask for another object.
    while (!order.empty()) {
        std::shared_ptr<void> object;
        // `slots_` still owns this slot, so popping it from the order alone would not destroy the
        // object.
        object.swap(order.back()->object);
        order.pop_back();
        object.reset();
    }
}

std::shared_ptr<SharedObjects::Slot> SharedObjects::slot_of(std::type_index kind) {
    std::lock_guard lock(mutex_);
    auto& slot = slots_[kind];
    if (!slot) slot = std::make_shared<Slot>();
    return slot;
}

void SharedObjects::publish(const std::shared_ptr<Slot>& slot) {
    slot->published = true;
    made_order_.push_back(slot);
}

std::shared_ptr<void> SharedObjects::made_object(std::type_index kind) {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(kind);
    // Unpublished counts as absent: another thread may still be writing `object`, without this
    // lock.
    return found != slots_.end() && found->second->published ? found->second->object : nullptr;
}

}  // namespace vantor
