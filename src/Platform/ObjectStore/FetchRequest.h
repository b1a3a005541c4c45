#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Predicate.h"

namespace vantor::os {

struct SortDescriptor {
    std::string key_path;  // an attribute, or a to-one relation path ending in one
    bool ascending = true;
};

// What to fetch: the entity, a filter, an order and the request's settings.
struct FetchRequest {
    std::string entity;
    Predicate predicate;
    std::vector<SortDescriptor> sort;
    std::optional<std::int64_t> limit;
    std::int64_t offset = 0;
    int batch_size = 0;                  // monitors materialise rows this many at a time (0: 50)
    std::vector<std::string> prefetch;   // relation paths loaded together with the rows
    bool include_subentities = true;
    // A to-one key: of the matching rows sharing a value there, only the first made (the lowest id) is fetched.
    std::string unique_by;

    FetchRequest() = default;
    explicit FetchRequest(std::string entity_name) : entity(std::move(entity_name)) {}

    FetchRequest& where(Predicate p) {
        predicate = predicate && std::move(p);
        return *this;
    }
    FetchRequest& order_by(std::string key_path, bool ascending = true) {
        sort.push_back({std::move(key_path), ascending});
        return *this;
    }
    // A typed key of the entity (CVTFolder::k_path), or a path through its to-one relationships.
    template <class TypedKey>
        requires requires(const TypedKey& key) {
            typename TypedKey::owner_type;
            { key.path() } -> std::convertible_to<std::string>;
        }
    FetchRequest& order_by(const TypedKey& key, bool ascending = true) {
        return order_by(std::string(key.path()), ascending);
    }
    FetchRequest& limited_to(std::int64_t n) {
        limit = n;
        return *this;
    }
    FetchRequest& batched(int n) {
        batch_size = n;
        return *this;
    }
    FetchRequest& prefetching(std::vector<std::string> paths) {
        prefetch = std::move(paths);
        return *this;
    }
    FetchRequest& unique_by_key(std::string key_path) {
        unique_by = std::move(key_path);
        return *this;
    }
    FetchRequest& without_subentities() {
        include_subentities = false;
        return *this;
    }
};

// A typed request: the entity comes from the record class.
template <class T>
FetchRequest fetch_of() {
    return FetchRequest(std::string(T::entity_name));
}

}  // namespace vantor::os
