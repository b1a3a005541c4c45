#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// What keeps the client from starting, as its alert says it: what is wrong, then where and what to do.
struct LaunchFailure {
    std::string message;
    std::string informative;

    // The data folder tree could not be made or written.
    static LaunchFailure folders(const CVTError& error);
    // The services settings file is there but cannot be used.
    static LaunchFailure services_settings(const std::filesystem::path& file, const CVTError& error);
    // The store file cannot be opened, or a later version wrote it.
    static LaunchFailure store(const std::filesystem::path& file, const CVTError& error);
};

// The first fault of the services settings file, read by every group's reader as the subsystems will read it;
// nothing when the file is missing or sound. Without this check each reader would fall back to its defaults,
// the real services, with only a warning.
std::optional<LaunchFailure> services_settings_failure(const std::filesystem::path& file);

// Logs the failure ("launch_failure " with both texts) and shows it in an alert, over `parent` when it is
// shown; once the alert is answered or closed, `done` runs. The alert keeps the application running meanwhile.
void show_launch_failure(const Glib::RefPtr<Gtk::Application>& app, const LaunchFailure& failure, Gtk::Window* parent,
                         std::function<void()> done);

}  // namespace vantor
