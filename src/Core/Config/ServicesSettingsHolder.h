#pragma once
#include <concepts>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Core/Config/ServicesSettingsFile.h"
#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"

namespace vantor {

template <typename Settings>
concept LoadableServicesSettings = std::default_initializable<Settings> && requires(const std::filesystem::path& file) {
    { Settings::load(file) } -> std::same_as<std::expected<Settings, CVTError>>;
};

// The process-wide value of one group of the services settings file: read from the Preferences folder on
// first use (the defaults, with a warning, when the file is invalid; the defaults alone before the folders
// exist), or what a test set until it resets it. Thread-safe.
template <LoadableServicesSettings Settings>
class ServicesSettingsHolder {
public:
    // `log_name` starts the warning about an invalid file.
    explicit ServicesSettingsHolder(std::string log_name) : log_name_(std::move(log_name)) {}

    Settings current() {
        std::lock_guard lock(mutex_);
        if (!slot_) {
            slot_ = Settings();
            if (auto file = ServicesSettingsFile::default_path()) {
                auto loaded = Settings::load(*file);
                if (loaded) {
                    slot_ = std::move(*loaded);
                } else {
                    log_warn(log_name_ + " " + loaded.error().text());
                }
            }
        }
        return *slot_;
    }

    void set(Settings settings) {
        std::lock_guard lock(mutex_);
        slot_ = std::move(settings);
    }

    // The next `current` reads the file again.
    void reset() {
        std::lock_guard lock(mutex_);
        slot_.reset();
    }

private:
    const std::string log_name_;
    std::mutex mutex_;
    std::optional<Settings> slot_;
};

}  // namespace vantor
