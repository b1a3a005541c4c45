#pragma once
#include <memory>
#include <vector>

#include "LUMView.h"

namespace vantor {

class LUMViewController;

// The root view of a LUMViewController: passes appearance changes to its controller while it lives.
class LUMViewControllerView : public LUMView {
public:
    std::weak_ptr<LUMViewController> controller;
    void dark_mode_changed() override;
};

// A lightweight controller whose root view is itself a layer (banners, accordion elements, account groups).
// Make it with std::make_shared so its view can refer back to it.
class LUMViewController : public std::enable_shared_from_this<LUMViewController> {
public:
    virtual ~LUMViewController() = default;

    std::vector<std::shared_ptr<LUMViewController>> controllers;

    // The root view, made and set up on first use.
    const std::shared_ptr<LUMViewControllerView>& get_view();
    virtual void setup_view(LUMViewControllerView& view) { (void)view; }
    virtual void dark_mode_changed(bool dark) { (void)dark; }

private:
    std::shared_ptr<LUMViewControllerView> view_;
};

}  // namespace vantor
