#pragma once
#include <gtkmm.h>

#include <memory>

#include "LUMNSControllerView.h"
#include "LUMView.h"

namespace vantor {

// The root view of a layer-hosting controller; the hosting view fills it.
class LUMNSControllerBbView : public Gtk::Box {};

// Hosts a tree of LUMViews and routes pointer, scroll and key input to its layers: the layer under the pointer
// and then its superlayers are asked whether they accept, and the first that does gets the hook.
// Platform notes: key codes are GDK key values and Control stands for Command; trackpad touches have no
// GTK 4.8 counterpart, so the touch hooks are never called and scroll-based gestures remain.
class LUMNSViewController {
public:
    LUMNSViewController();
    virtual ~LUMNSViewController();
    LUMNSViewController(const LUMNSViewController&) = delete;
    LUMNSViewController& operator=(const LUMNSViewController&) = delete;

    bool dark_mode = false;
    std::shared_ptr<LUMHostView> my_host_layer;
    std::shared_ptr<LUMView> my_mouse_over;
    std::shared_ptr<LUMView> my_dragging;
    std::shared_ptr<LUMView> my_touch_dragging;
    std::shared_ptr<LUMView> my_mouse_down;
    std::shared_ptr<LUMView> my_right_mouse_down;

    const std::shared_ptr<LUMView>& my_first_responder() const { return first_responder_; }
    void set_my_first_responder(const std::shared_ptr<LUMView>& view);

    // The root view, loaded on first use.
    Gtk::Widget& view();
    LUMNSControllerView* hosting_view() const { return hosting_view_; }
    bool is_view_loaded() const { return root_view_ != nullptr; }

    virtual void appearance_changed();
    virtual void dark_mode_changed() {}
    virtual bool is_dark_mode() const;
    virtual Glib::RefPtr<Gio::MenuModel> menu_for_event(const InputEvent& event);
    virtual LUMView* hit_layer(const InputEvent& event);

    // Input, as the hosting view delivers it (tests call these with events of their own).
    virtual void mouse_down(const InputEvent& event);
    virtual void mouse_dragged(const InputEvent& event);
    virtual void mouse_up(const InputEvent& event);
    virtual void right_mouse_down(const InputEvent& event);
    virtual void right_mouse_up(const InputEvent& event);
    virtual void mouse_moved(const InputEvent& event);
    virtual void mouse_entered(const InputEvent& event);
    virtual void mouse_exited(const InputEvent& event);
    virtual void scroll_wheel(const InputEvent& event);
    // True when the key ends here (a layer handled it, or no layer takes keys and it is dropped);
    // false when a layer that takes keys did not handle it, so GTK passes it up the widget chain.
    virtual bool key_down(const InputEvent& event);
    virtual bool key_up(const InputEvent& event);
    virtual void flags_changed(const InputEvent&) {}

protected:
    virtual void load_view();
    virtual void view_did_load();
    LUMEvent wrap(const InputEvent& event) const { return LUMEvent{root_view_.get(), event}; }
    using Question = bool (LUMView::*)(const LUMEvent&);
    static LUMView* walk_up(LUMView* hit, Question question, const LUMEvent& event);
    static std::shared_ptr<LUMView> strong(LUMView* view);
    // Tab and its shifted forms: they move the keyboard focus between widgets.
    static bool is_focus_key(unsigned keyval);

private:
    std::shared_ptr<LUMView> first_responder_;
    std::unique_ptr<LUMNSControllerBbView> root_view_;
    LUMNSControllerView* hosting_view_ = nullptr;  // managed by the root view
    int appearance_token_ = 0;
};

}  // namespace vantor
