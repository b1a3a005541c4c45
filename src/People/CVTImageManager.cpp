/*
 * Shares one in-memory picture cache between threads: image_cache_key turns the drawing parameters
 * into a key, and lookup, store, removal and count each hold the same mutex.
 */
#include "CVTImageManager.h"

#include "Core/Utilities/StringHelpers.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTImageManager& CVTImageManager::shared() {
    return shared_object<CVTImageManager>();
}

std::string CVTImageManager::image_cache_key(const std::string& name, int width, int height, bool keep_size, bool flag,
                                             double number) {
    // With keep_size the asked size is left out, so one entry serves all sizes: "a", 64, flag
    // true, 32 by 32 gives "a_64.0_true_0_0".
    return name + "_" + shortest_decimal(number) + "_" + (flag ? "true" : "false") + "_" +
           std::to_string(keep_size ? 0 : width) + "_" + std::to_string(keep_size ? 0 : height);
}

std::shared_ptr<const void> CVTImageManager::image_for(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // A missing key gives null, just as a stored null picture does.
    return image_cache_.object_for_key(key).value_or(nullptr);
}

void CVTImageManager::store(const std::string& key, std::shared_ptr<const void> image) {
    std::lock_guard lock(mutex_);
    image_cache_.set_object(key, std::move(image));
}

void CVTImageManager::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    image_cache_.remove_object(key);
}

std::size_t CVTImageManager::count() const {
    std::lock_guard lock(mutex_);
    return image_cache_.count();
}

}  // namespace vantor
