#pragma once
#include <gtkmm.h>

#include <memory>

#include "Accounts/AddAccount/CVTAddAccountSheet.h"

namespace vantor {

// The post-sign-in sheet: the application's icon and name, the two links, the push and newsletter check boxes
// and the continue button, in a window of its own (titled only: no close, minimise or resize).
class CVTAddAccountViewController {
public:
    static constexpr int preferred_width = 600;
    static constexpr int preferred_height = 600;

    CVTAddAccountViewController(std::shared_ptr<CVTAccountShadow> account_shadow,
                                std::shared_ptr<CVTAddAccountResultViewControllerProtocol> result, bool in_eu);
    ~CVTAddAccountViewController();
    CVTAddAccountViewController(const CVTAddAccountViewController&) = delete;
    CVTAddAccountViewController& operator=(const CVTAddAccountViewController&) = delete;

    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::shared_ptr<CVTAddAccountResultViewControllerProtocol> add_account_result_delgatex;
    Gtk::CheckButton* push_btn = nullptr;
    Gtk::CheckButton* newsletter_btn = nullptr;
    Gtk::Button* go_btn = nullptr;
    Gtk::Button* privacy_btn = nullptr;
    Gtk::Button* terms_btn = nullptr;
    Gtk::Label* title_label = nullptr;

    // The sheet's window (CVTNewsLetterWindow); shown modal by present().
    Gtk::Window& window() { return *window_; }
    void present(Gtk::Window* parent);

    // The actions of the buttons.
    void go_on();
    void privacy_policy();
    void term_of_service();

    // Called when the window has closed.
    std::function<void()> on_closed;

    // The background: transparent white at the top to white at the bottom (0.2 opaque in dark appearance).
    static std::string background_css(bool dark_mode);

private:
    void load_view(bool in_eu);
    // Tells the waiting flow, once.
    void answer(const CVTAccountPushNewsletterChoose& choice);

    Gtk::Window* window_ = nullptr;  // managed: GTK frees it when it is destroyed
    sigc::connection hide_connection_;
    bool answered_ = false;
};

// The process-wide sheet factory handed to the add-account flow: shows the sheet one second after it is
// asked, application-modal, and keeps it until its window closes.
class CVTAddAccountCreateViewController : public CVTAddAccountSheetPresenter,
                                          public std::enable_shared_from_this<CVTAddAccountCreateViewController> {
public:
    static std::shared_ptr<CVTAddAccountCreateViewController> shared();

    void present_add_account_sheet(std::shared_ptr<CVTAccountShadow> account_shadow,
                                   std::shared_ptr<CVTAddAccountResultViewControllerProtocol> result) override;

    // The sheet on screen, if any (main thread).
    CVTAddAccountViewController* current() const { return current_.get(); }
    // The window the sheet is attached to; none makes it application-modal on its own.
    std::function<Gtk::Window*()> parent_window;
    double delay_seconds = 1.0;

private:
    std::unique_ptr<CVTAddAccountViewController> current_;
};

}  // namespace vantor
