#pragma once
#include <gtkmm.h>

#include <array>
#include <memory>
#include <string>

namespace vantor {

class CVTViewController;

// The preferences window's toolbar: a row of toggle buttons in the header bar, one per pane, and the pane
// shown below. Choosing a button builds that pane afresh from the stored settings; the previous one goes.
class CVTPreferenceToolBar {
public:
    static constexpr const char* general = "general";
    static constexpr const char* accounts = "accounts";
    static constexpr const char* signature = "signature";
    static constexpr const char* organize = "organize";
    static constexpr const char* advanced = "advanced";
    static constexpr const char* alias = "alias";

    // Fills the window: title, header bar with the buttons, and the General pane selected.
    explicit CVTPreferenceToolBar(Gtk::Window& window);
    ~CVTPreferenceToolBar();
    CVTPreferenceToolBar(const CVTPreferenceToolBar&) = delete;
    CVTPreferenceToolBar& operator=(const CVTPreferenceToolBar&) = delete;

    // The identifiers offered, in toolbar order ("alias" is switchable but never offered).
    const std::vector<std::string>& identifiers() const { return identifiers_; }
    // Shows a new instance of the identifier's pane; an unknown identifier changes nothing.
    virtual void switch_panel(const std::string& identifier);

    const std::string& shown_identifier() const { return shown_; }
    const std::shared_ptr<CVTViewController>& pane() const { return pane_; }
    Gtk::ToggleButton* button(const std::string& identifier) const;

private:
    Gtk::Window* window_;
    std::vector<std::string> identifiers_;
    std::vector<Gtk::ToggleButton*> buttons_;
    std::shared_ptr<CVTViewController> pane_;
    std::string shown_;
    bool syncing_ = false;
};

// What the main window's preferences window holds: the toolbar built into it.
std::shared_ptr<void> make_preference_content(Gtk::Window& window);

}  // namespace vantor
