#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/Services.h"
#include "Platform/Layers/Image.h"

namespace vantor {

class CVTMessage;

// What the main window takes from the subsystems beside it. Unset, the reader's pane shows the waiting view.
struct CVTMainWindowHooks {
    static constexpr std::string_view group_name = "mainwindow";
    static CVTMainWindowHooks& shared() { return Services::current().hooks<CVTMainWindowHooks>(); }

    // The reader's controller, as its pane widget; the pointer keeps the controller alive.
    std::function<std::shared_ptr<Gtk::Widget>()> make_reader_pane;

    // The avatar manager's answer for a message's sender (black and white, fetched when missing): the sender's
    // picture, else its initials picture (none without a sender or while the manager cannot answer), and whether
    // that answer is final (a picture, or nothing more will come of this request). Unset, no answer comes and
    // rows show an empty avatar.
    std::function<void(const std::shared_ptr<CVTMessage>&, bool black_white, bool fetch,
                       std::function<void(std::shared_ptr<layers::Image> picture, bool final)>)>
        load_message_icon;

    // The initials picture of an account without a picture of its own (its address and name), as PNG bytes.
    std::function<std::optional<std::string>(const std::string& mail, const std::string& name)> account_initials;

    // The preferences window's header bar and panes, built into the window; the pointer keeps them alive.
    std::function<std::shared_ptr<void>(Gtk::Window&)> make_preference_content;

    // The contacts window's Sync: replaces every contact with the address book's, one run after another; the
    // completion gets the run's error (none on success), on any thread.
    std::function<void(std::function<void(const std::optional<CVTError>&)> done)> sync_contacts;

    std::vector<HookPresence> hook_presence() const {
        return {{"make_reader_pane", bool(make_reader_pane)},
                {"load_message_icon", bool(load_message_icon)},
                {"account_initials", bool(account_initials)},
                {"make_preference_content", bool(make_preference_content)},
                {"sync_contacts", bool(sync_contacts)}};
    }
};

}  // namespace vantor
