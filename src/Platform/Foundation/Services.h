#pragma once
#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace vantor {

// One hook of a group and whether it is set, as a group lists them for the launch check.
struct HookPresence {
    std::string_view name;
    bool set;
};

// A group of hooks: what a subsystem needs from the subsystems above it, which the application fills in.
// A group names itself and lists its hooks.
template <class Group>
concept HookGroup = requires(const Group& group) {
    { Group::group_name } -> std::convertible_to<std::string_view>;
    { group.hook_presence() } -> std::convertible_to<std::vector<HookPresence>>;
};

// A group that holds one replaceable object (a store, a sink), empty until installed; read from any thread.
template <class T>
struct InstalledObject {
    std::atomic<std::shared_ptr<T>> object;

    std::vector<HookPresence> hook_presence() const { return {{"object", object.load() != nullptr}}; }
};

// Pointers by type, keyed by the address of the type's type_info, that are added and never removed and are
// read without a lock: every shared() looks its services' groups and objects up in one. Additions happen
// under the owner's lock; a type that finds the table full is kept in the owner's locked map only.
class TypeSlots {
public:
    template <class T>
    void* find() const {
        return find(&typeid(T));
    }
    template <class T>
    void add(void* value) {
        add(&typeid(T), value);
    }

private:
    static constexpr std::size_t size = 256;
    struct Entry {
        std::atomic<const void*> key{nullptr};
        std::atomic<void*> value{nullptr};
    };
    static std::size_t start_of(const void* key) {
        return std::size_t((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 56) % size;
    }
    void* find(const void* key) const;
    void add(const void* key, void* value);

    std::array<Entry, size> entries_;
};

// Thrown by the launch check: the text names every hook that is not set.
class MissingHooks : public std::logic_error {
public:
    explicit MissingHooks(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
};

// The hooks every subsystem installs when the application is composed, one group per subsystem. The
// application builds one at launch and makes it current; a test builds its own. Groups live in their own
// subsystems, so a lower layer never sees the names of the higher ones.
class Services {
public:
    // The group of this object, empty until someone fills it. Its address stays the same for the object's life.
    template <HookGroup Group>
    Group& hooks() {
        if (auto* group = found_.find<Group>()) return *static_cast<Group*>(group);
        std::lock_guard lock(mutex_);
        auto& slot = groups_[std::type_index(typeid(Group))];
        if (!slot) {
            slot = std::make_shared<Group>();
            found_.add<Group>(slot.get());
        }
        return *std::static_pointer_cast<Group>(slot);
    }

    // The hooks of these groups that are not set, as "group.hook".
    template <HookGroup... Groups>
    std::vector<std::string> unset_hooks() {
        std::vector<std::string> names;
        (append(names, unset_of(Groups::group_name, hooks<Groups>().hook_presence())), ...);
        return names;
    }

    // The launch check: throws MissingHooks naming every unset hook of these groups.
    template <HookGroup... Groups>
    void require() {
        auto names = unset_hooks<Groups...>();
        if (!names.empty()) throw MissingHooks(std::move(names));
    }

    // The process's services: the application's, or those of the test that made its own current.
    static Services& current();
    static std::shared_ptr<Services> current_ptr();
    // Makes these the current services and returns the ones before; an empty pointer makes fresh empty ones.
    static std::shared_ptr<Services> make_current(std::shared_ptr<Services> services);

private:
    static std::vector<std::string> unset_of(std::string_view group, const std::vector<HookPresence>& hooks);
    static void append(std::vector<std::string>& to, std::vector<std::string> more);

    std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> groups_;
    TypeSlots found_;  // the groups, for reading without the lock
};

// Makes a test's own services current for its lifetime and puts the ones before back afterwards.
class ScopedServices {
public:
    explicit ScopedServices(std::shared_ptr<Services> services = std::make_shared<Services>())
        : services_(services), previous_(Services::make_current(std::move(services))) {}
    ~ScopedServices() { Services::make_current(previous_); }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

    Services& operator*() const { return *services_; }
    Services* operator->() const { return services_.get(); }
    const std::shared_ptr<Services>& ptr() const { return services_; }

private:
    std::shared_ptr<Services> services_;
    std::shared_ptr<Services> previous_;
};

}  // namespace vantor
