#include "Services.h"

namespace vantor {

namespace {
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The root every accessor starts from, so the one mutable global of the process: the owner of the current
// services (never destroyed: threads may still reach them while the process exits) and, for reading without
// a lock, their address.
std::mutex g_current_mutex;
std::shared_ptr<Services>& current_slot() {
    static auto* slot = new std::shared_ptr<Services>(std::make_shared<Services>());
    return *slot;
}
std::atomic<Services*> g_current{nullptr};
}  // namespace

void* TypeSlots::find(const void* key) const {
    for (std::size_t i = 0, at = start_of(key); i < size; ++i, at = (at + 1) % size) {
        const void* here = entries_[at].key.load(std::memory_order_acquire);
        if (here == key) return entries_[at].value.load(std::memory_order_relaxed);
        if (!here) return nullptr;
    }
    return nullptr;
}

void TypeSlots::add(const void* key, void* value) {
    for (std::size_t i = 0, at = start_of(key); i < size; ++i, at = (at + 1) % size) {
        const void* here = entries_[at].key.load(std::memory_order_relaxed);
        if (here == key) return;
        if (!here) {
            // The value first: a reader that sees the key sees it.
            entries_[at].value.store(value, std::memory_order_relaxed);
            entries_[at].key.store(key, std::memory_order_release);
            return;
        }
    }
}

MissingHooks::MissingHooks(std::vector<std::string> names)
    : std::logic_error("services not installed: " + joined(names)), names_(std::move(names)) {}

std::vector<std::string> Services::unset_of(std::string_view group, const std::vector<HookPresence>& hooks) {
    std::vector<std::string> names;
    for (const auto& hook : hooks) {
        if (!hook.set) names.push_back(std::string(group) + "." + std::string(hook.name));
    }
    return names;
}

void Services::append(std::vector<std::string>& to, std::vector<std::string> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

Services& Services::current() {
    if (auto* services = g_current.load(std::memory_order_acquire)) return *services;
    return *current_ptr();
}

std::shared_ptr<Services> Services::current_ptr() {
    std::lock_guard lock(g_current_mutex);
    auto& slot = current_slot();
    g_current.store(slot.get(), std::memory_order_release);
    return slot;
}

std::shared_ptr<Services> Services::make_current(std::shared_ptr<Services> services) {
    std::lock_guard lock(g_current_mutex);
    auto previous = std::move(current_slot());
    current_slot() = services ? std::move(services) : std::make_shared<Services>();
    g_current.store(current_slot().get(), std::memory_order_release);
    return previous;
}

}  // namespace vantor
