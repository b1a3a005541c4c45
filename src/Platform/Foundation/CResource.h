#pragma once
#include <memory>

namespace vantor {

// Owns an object of a C library and releases it with that library's own function, for the types
// g_autoptr cannot hold (members, ICU and libsecret handles, objects handed between scopes).
template <auto Free>
struct CFree {
    template <class T>
    void operator()(T* resource) const noexcept {
        if (resource) Free(resource);
    }
};

template <class T, auto Free>
using CResource = std::unique_ptr<T, CFree<Free>>;

}  // namespace vantor
