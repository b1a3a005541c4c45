#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Foundation/MemoryCache.h"

namespace vantor {

// The shared cache of pictures drawn for the interface (account pictures among them), by key. The pictures
// are the interface's own objects; the cache only keeps them, so that a changed account picture can be
// dropped by its key and the next display draws the new one.
class CVTImageManager {
public:
    static CVTImageManager& shared();

    // name, "_", number ("64.0" for 64), "_", "true" or "false" (flag), "_", width, "_", height; width and
    // height are 0 with keep_size.
    static std::string image_cache_key(const std::string& name, int width, int height, bool keep_size, bool flag,
                                       double number);

    std::shared_ptr<const void> image_for(const std::string& key) const;
    void store(const std::string& key, std::shared_ptr<const void> image);
    void remove(const std::string& key);
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    // Looking a picture up makes it the most recent, hence mutable.
    mutable MemoryCache<std::string, std::shared_ptr<const void>> image_cache_;
};

}  // namespace vantor
