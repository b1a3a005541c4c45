#include "CVTImageManager.h"

#include <charconv>
#include <cmath>

#include "Accounts/Services/CVTAccountsHooks.h"

namespace vantor {

CVTImageManager& CVTImageManager::shared() {
    static auto* manager = new CVTImageManager();
    return *manager;
}

namespace {
// The shortest decimal that reads back as the same value; a whole number gets ".0".
std::string number_text(double number) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (std::isfinite(number) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}
}  // namespace

std::string CVTImageManager::image_cache_key(const std::string& name, int width, int height, bool keep_size, bool flag,
                                             double number) {
    return name + "_" + number_text(number) + "_" + (flag ? "true" : "false") + "_" +
           std::to_string(keep_size ? 0 : width) + "_" + std::to_string(keep_size ? 0 : height);
}

std::shared_ptr<const void> CVTImageManager::image_for(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = image_cache_.find(key);
    return it == image_cache_.end() ? nullptr : it->second;
}

void CVTImageManager::store(const std::string& key, std::shared_ptr<const void> image) {
    std::lock_guard lock(mutex_);
    image_cache_[key] = std::move(image);
}

void CVTImageManager::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    image_cache_.erase(key);
}

std::size_t CVTImageManager::count() const {
    std::lock_guard lock(mutex_);
    return image_cache_.size();
}

void CVTImageManager::install_account_hooks() {
    CVTAccountsHooks::shared().remove_cached_image = [](const std::string& key) { shared().remove(key); };
}

}  // namespace vantor
