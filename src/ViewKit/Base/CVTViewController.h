#pragma once
#include <memory>
#include <string>
#include <vector>

#include "CVTView.h"

namespace vantor {

// Our stand-in for the platform's view controller: a root view and child controllers.
class ViewController {
public:
    virtual ~ViewController() = default;
    std::vector<std::shared_ptr<ViewController>> child_view_controllers;
    // The size the controller would like its view to have (0 × 0: none).
    int preferred_width = 0, preferred_height = 0;
};

class CVTViewControllerProtocol {
public:
    virtual ~CVTViewControllerProtocol() = default;
    virtual void post_load_interface() = 0;
};

// The base of the interface's GTK controllers: a dark-mode flag, set-up and appearance hooks, and the
// interface-loaded signal passed down to conforming children.
class CVTViewController : public ViewController, public CVTControllerViewProtocol, public CVTViewControllerProtocol {
public:
    CVTViewController();
    ~CVTViewController() override;

    bool dark_mode = false;

    // The root view, loaded on first use.
    CVTControllerView& view();
    bool is_view_loaded() const { return view_ != nullptr; }

    virtual void setup_view() {}
    void post_load_interface() override;
    // Asks for a redraw later on the main queue, even when called there.
    virtual void refresh_display();
    virtual void appearance_changed() {}
    virtual bool is_dark_mode() const;
    void view_appearance_did_change() override;

    // The class name and address, as the logs show controllers.
    std::string description() const;

protected:
    virtual void load_view();
    virtual void view_did_load();
    void set_view(std::unique_ptr<CVTControllerView> view);

private:
    std::unique_ptr<CVTControllerView> view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
