#include "Services.h"

namespace vantor {

namespace {
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::mutex g_current_mutex;
std::shared_ptr<Services>& current_slot() {
    static auto* slot = new std::shared_ptr<Services>(std::make_shared<Services>());
    return *slot;
}
}  // namespace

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

Services& Services::current() { return *current_ptr(); }

std::shared_ptr<Services> Services::current_ptr() {
    std::lock_guard lock(g_current_mutex);
    return current_slot();
}

std::shared_ptr<Services> Services::make_current(std::shared_ptr<Services> services) {
    std::lock_guard lock(g_current_mutex);
    auto previous = std::move(current_slot());
    current_slot() = services ? std::move(services) : std::make_shared<Services>();
    return previous;
}

}  // namespace vantor
