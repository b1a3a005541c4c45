#pragma once
#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>

namespace vantor {

// An in-memory key-value cache that evicts the least recently used entries beyond count_limit
// (0: no limit). Not thread-safe: each user keeps it on one thread.
template <class Key, class Value>
class MemoryCache {
public:
    std::size_t count_limit = 0;

    std::optional<Value> object_for_key(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it->second);  // now the most recent
        return it->second->second;
    }

    void set_object(const Key& key, Value value) {
        if (auto it = index_.find(key); it != index_.end()) {
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
        } else {
            order_.emplace_front(key, std::move(value));
            index_[key] = order_.begin();
        }
        while (count_limit > 0 && order_.size() > count_limit) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    void remove_object(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return;
        order_.erase(it->second);
        index_.erase(it);
    }

    void remove_all_objects() {
        index_.clear();
        order_.clear();
    }
    std::size_t count() const { return order_.size(); }

private:
    std::list<std::pair<Key, Value>> order_;
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator> index_;
};

}  // namespace vantor
