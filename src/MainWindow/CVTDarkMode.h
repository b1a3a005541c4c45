#pragma once
#include <sigc++/connection.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ViewKit/CVTColorManager.h"

namespace vantor {

// Tracks the desktop's appearance and posts "dark_mode_changed_noty": the settings portal's color-scheme
// (org.freedesktop.appearance, what the desktop's dark switch sets) and, where the portal has no preference or
// is missing, the GTK theme's dark preference. Main thread.
class CVTDarkMode : public CVTDarkModeProvider {
public:
    static CVTDarkMode& shared();
    CVTDarkMode();
    // The desktop's settings outlive this tracker (a test's services go before the process does).
    ~CVTDarkMode() override;
    CVTDarkMode(const CVTDarkMode&) = delete;
    CVTDarkMode& operator=(const CVTDarkMode&) = delete;
    std::atomic<bool> darkmode{false};
    bool is_dark_appearance() const;
    bool is_dark() const override { return darkmode; }
    // Starts following changes of the appearance (once): GTK's settings now, the portal once it answers.
    void get_window();
    // Takes the appearance now; on a change logs it and posts "dark_mode_changed_noty" (no sender).
    void update_darkmode();

    // The portal's color-scheme: 0 no preference, 1 prefer dark, 2 prefer light; none until it answers.
    std::optional<std::uint32_t> portal_color_scheme() const { return portal_scheme_; }
    // Follows a color-scheme the portal gave: GTK's own widgets take it too, then the appearance is taken again.
    void set_portal_color_scheme(std::uint32_t scheme);

private:
    struct Portal;
    bool watching_ = false;
    std::vector<sigc::connection> connections_;
    std::optional<std::uint32_t> portal_scheme_;
    // Whether GTK's dark preference is on because the portal asked for dark.
    bool gtk_dark_from_portal_ = false;
    std::shared_ptr<Portal> portal_;
};

}  // namespace vantor
