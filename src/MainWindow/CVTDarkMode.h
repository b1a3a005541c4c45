#pragma once
#include <sigc++/connection.h>

#include <atomic>
#include <vector>

#include "ViewKit/CVTColorManager.h"

namespace vantor {

// Tracks the desktop's appearance (the GTK theme's dark preference) and posts "dark_mode_changed_noty".
class CVTDarkMode : public CVTDarkModeProvider {
public:
    static CVTDarkMode& shared();
    CVTDarkMode() = default;
    // The desktop's settings outlive this tracker (a test's services go before the process does).
    ~CVTDarkMode() override {
        for (auto& connection : connections_) connection.disconnect();
    }
    CVTDarkMode(const CVTDarkMode&) = delete;
    CVTDarkMode& operator=(const CVTDarkMode&) = delete;
    std::atomic<bool> darkmode{false};
    bool is_dark_appearance() const;
    bool is_dark() const override { return darkmode; }
    // Starts following changes of the appearance (once).
    void get_window();
    // Takes the appearance now; on a change logs it and posts "dark_mode_changed_noty" (no sender).
    void update_darkmode();

private:
    bool watching_ = false;
    std::vector<sigc::connection> connections_;
};

}  // namespace vantor
