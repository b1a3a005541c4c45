/*
 * Shows view controllers either in a window run by a window controller or as a modal sheet over a
 * parent, and opens links in the default browser. The static calls go through one shared manager,
 * whose two lists own what is on screen: a parent sends the controller to the sheets, no parent to
 * the windows. Dismissing searches the windows first and then the sheets. A window's entry leaves
 * its list when its controller reports the close, while a sheet's entry is removed by the
 * dismissal itself. Freeing is put off to a later main queue turn in both cases.
 */
#include "CVTPresenterUtility.h"

#include <gtkmm.h>

#include <algorithm>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "ViewKit/Base/CVTGenericWindowController.h"
#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

namespace {

// A sheet: the controller's view in a modal window over its parent's window.
struct Sheet {
    // Holding the controller keeps it alive for as long as its sheet is listed, even when the
    // caller lets go of it.
    std::shared_ptr<CVTViewController> controller;
    std::unique_ptr<Gtk::Window> window;
};

// Keeps the windows the presenter opened while they are open, and its sheets.
class CVTPresenterUtilityWindowManager : public CVTManageWindowControllerProtocol,
                                        public std::enable_shared_from_this<CVTPresenterUtilityWindowManager> {
public:
    std::vector<std::shared_ptr<CVTGenericWindowController>> windows;
    std::vector<Sheet> sheets;

    static std::shared_ptr<CVTPresenterUtilityWindowManager> shared() {
        return shared_object_ptr<CVTPresenterUtilityWindowManager>();
    }

    void present_in_window(const std::shared_ptr<CVTViewController>& controller, bool modal) {
        // The window controller gets this manager as a weak pointer, because the manager already
        // owns it through the list and a strong one would form a cycle.
        auto window_controller =
            make_window_controller<CVTGenericWindowController>(std::nullopt, weak_from_this(), controller);
        // Listed before it is shown: a modal run returns only after the dismissal, and the close
        // notice that arrives meanwhile must find the entry.
        windows.push_back(window_controller);
        window_controller->set_content_view_controller(controller);
        if (!window_controller->window()) return;
        if (modal) window_controller->run_modal();
        else window_controller->window()->present();
    }

    void present_sheet(const std::shared_ptr<CVTViewController>& parent,
                       const std::shared_ptr<CVTViewController>& controller) {
        auto window = std::make_unique<Gtk::Window>();
        window->set_modal(true);
        window->set_decorated(false);
        // When the parent's view is not inside a Gtk window, the sheet still opens, but tied to no
        // other window.
        if (auto* root = dynamic_cast<Gtk::Window*>(parent->view().get_root())) window->set_transient_for(*root);
        // Both sizes must be positive to count; a controller with 400 and 100 gets a 400 by 100
        // sheet, one with 400 and 0 gets the size GTK works out from its content.
        if (controller->preferred_width > 0 && controller->preferred_height > 0)
            window->set_default_size(controller->preferred_width, controller->preferred_height);
        window->set_child(controller->view());
        // Closing then only hides the window, so the list's pointer stays valid until the window
        // is destroyed explicitly.
        window->set_hide_on_close(true);
        window->present();
        sheets.push_back({controller, std::move(window)});
    }

    void window_controller_did_close(CVTGenericWindowController& closed) override {
        // The close hook runs inside the window's own signal: the controller goes on the next turn.
        auto found = std::find_if(windows.begin(), windows.end(), [&](auto& held) { return held.get() == &closed; });
        // A controller that is not listed, or was already removed by an earlier notice, is
        // ignored.
        if (found == windows.end()) return;
        // This copy outlives the erased entry, and the empty lambda below carries another to the
        // next turn, so the caller is not destroyed while its own code still runs.
        auto keep = *found;
        windows.erase(found);
        main_queue::async([keep] {});
    }

    bool dismiss(const std::shared_ptr<CVTViewController>& controller, const CVTPresenterUtility::Completion& completion) {
        auto found = std::find_if(windows.begin(), windows.end(),
                                  [&](auto& held) { return held->content_view_controller() == controller; });
        if (found != windows.end()) {
            // A copy of the pointer, since closing can erase the list entry that `found` refers
            // to.
            auto window_controller = *found;
            window_controller->dismiss();
            if (completion) completion();
            return true;
        }
        log_warn("dismiss missing controller " + controller->description());
        auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](auto& held) { return held.controller == controller; });
        if (sheet != sheets.end()) {
            // The entry leaves the list before the window closes, so nothing that runs during the
            // close finds it. The view is unparented first, so that it does not go down with the
            // window. The window then travels in a shared pointer because a lambda holding a
            // unique one cannot be copied.
            auto taken = std::move(*sheet);
            sheets.erase(sheet);
            taken.window->unset_child();
            taken.window->close();
            // Freed on the next turn, as the owner of a closing window does.
            main_queue::async([window = std::make_shared<std::unique_ptr<Gtk::Window>>(std::move(taken.window))] {
                destroy_window(std::move(*window));
            });
        }
        return false;
    }
};

}  // namespace

// A null controller is ignored, which also covers the delayed call below.
void CVTPresenterUtility::present(const std::shared_ptr<CVTViewController>& parent,
                                  const std::shared_ptr<CVTViewController>& controller, bool modal) {
    if (!controller) return;
    auto manager = CVTPresenterUtilityWindowManager::shared();
    if (parent) manager->present_sheet(parent, controller);
    else manager->present_in_window(controller, modal);
}

// Takes the controller first and the parent second, the reverse of `present`. The timer's lambda
// owns both, so they live through the 1000 ms even if the caller drops them.
void CVTPresenterUtility::present_after_delay(std::shared_ptr<CVTViewController> controller,
                                              std::shared_ptr<CVTViewController> parent, bool modal) {
    Glib::signal_timeout().connect_once(
        [controller = std::move(controller), parent = std::move(parent), modal] { present(parent, controller, modal); },
        1000);
}

void CVTPresenterUtility::dismiss(const std::shared_ptr<CVTViewController>& controller, Completion completion) {
    // A null pointer would otherwise match any listed window that has no content controller.
    if (!controller) return;
    CVTPresenterUtilityWindowManager::shared()->dismiss(controller, completion);
}

void CVTPresenterUtility::dismiss_after_delay(std::shared_ptr<CVTViewController> controller, Completion completion) {
    Glib::signal_timeout().connect_once(
        [controller = std::move(controller), completion = std::move(completion)] { dismiss(controller, completion); },
        1000);
}

bool CVTPresenterUtility::open_url(const std::string& url) {
    auto background = CVTPreferenceData::shared().get_value("pref_open_link_in_bg");
    // Only an integer 1 counts; a missing preference or a value of another type leaves the browser
    // coming to the front.
    bool in_background = background && std::holds_alternative<long long>(*background) &&
                         std::get<long long>(*background) == 1;
    // A launch context hands the browser the user's activation, which brings it to the front; without one
    // the desktop leaves it behind us.
    Glib::RefPtr<Gdk::AppLaunchContext> context;
    if (!in_background)
        if (auto display = Gdk::Display::get_default()) context = display->get_app_launch_context();
    // Made only when there is no display context, either because the link opens in the background
    // or because there is no default display. It is released when the function returns.
    g_autoptr(GAppLaunchContext) own = context ? nullptr : program_launch_context();
    if (context) give_program_environment(G_APP_LAUNCH_CONTEXT(context->gobj()));
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context->gobj()) : own,
                                                &error);
    if (error) g_error_free(error);
    return ok;
}

// Counts windows only; open sheets are not included.
size_t CVTPresenterUtility::open_window_count() { return CVTPresenterUtilityWindowManager::shared()->windows.size(); }

}  // namespace vantor
