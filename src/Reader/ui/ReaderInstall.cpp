/*
 * Builds the reader controller and the print operation from the program's shared configuration and
 * managers. The controller gets its folders, its page script and its ways to render, open, save,
 * alert and select through one Settings value, mostly as callbacks. Once built, it is registered
 * with the account manager, and the returned pointer undoes that when its last copy goes. Reader
 * and printing take their render and rules folders from the same places.
 */
#include "ReaderInstall.h"

#include <gio/gio.h>

#include <fstream>
#include <iterator>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Core/Config/CVTConfig.h"
#include "Platform/Foundation/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Platform/AppKit/Alert.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTThreadMacWebDetailDataOperation.h"
#include "Store/Files/CVTPathUtility.h"
#include "Reader/ui/CVTPrintOperation.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "ViewKit/Windows/CVTPresenterUtility.h"
#include "ViewKit/CVTColorManager.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor::reader {

namespace {

// A file that cannot be opened reads as an empty string, so one test covers a missing and an empty
// script. The reader is still built then; only the log tells of it.
std::string page_script() {
    std::ifstream in(CVTHtmlManager::resources_folder() / "reader" / "reader.js", std::ios::binary);
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (script.empty()) log_error("reader.js missing: reader pages cannot report back");
    return script;
}

// One source for the reader and the print operation, so that both use the same folder: a temp path
// of /tmp/app gives /tmp/app/WebRules.
std::filesystem::path rules_folder() {
    return std::filesystem::path(CVTConfig::shared().app_custom_temp_path.value_or("")) / "WebRules";
}

}  // namespace

// The operation is given object ids, not the model objects themselves. A null argument leaves its
// field untouched.
std::shared_ptr<CVTBaseOperation> make_print_operation(const std::shared_ptr<CVTThread>& thread,
                                                       const std::shared_ptr<CVTMessage>& message,
                                                       const std::shared_ptr<CVTFolder>& folder) {
    auto op = make_op<CVTPrintOperation>();
    if (thread) op->thread = thread->object_id();
    if (message) op->message = message->object_id();
    if (folder) op->current_folder = folder->object_id();
    op->render_folder = CVTConfig::shared().app_render_path.value_or("");
    op->rules_folder = rules_folder();
    return op;
}

// The callbacks look up the shared managers at each call instead of capturing them; what they do
// capture comes from the caller's arguments.
std::shared_ptr<CVTDetailFullWebViewController> make_reader_controller(
    std::function<void(const std::filesystem::path&)> reveal_file, std::function<bool()> inbox_vantor,
    std::function<EmptyFolderPicture()> empty_folder_picture) {
    auto& config = CVTConfig::shared();
    CVTDetailFullWebViewController::Settings settings;
    settings.render_folder = config.app_render_path.value_or("");
    settings.rules_folder = rules_folder();
    settings.page_script = page_script();
    // Each request gets an operation of its own, filled with ids and plain values. The cast leaves
    // the controller with just the result type, not the class that renders.
    settings.render = [empty_folder_picture](const CVTReaderRenderRequest& request) {
        auto op = make_op<CVTThreadMacWebDetailDataOperation>();
        for (const auto& thread : request.threads) op->threads.push_back(thread->object_id());
        if (request.current_folder) op->current_folder = request.current_folder->object_id();
        op->inbox_vantor = request.inbox_vantor;
        // The chooser runs only for a request that shows this picture, so rendering a thread does
        // not use up a choice.
        if (request.inbox_vantor && empty_folder_picture) {
            auto picture = empty_folder_picture();
            op->inbox_vantor_image_path = std::move(picture.path);
            op->inbox_vantor_credit = std::move(picture.credit);
        }
        op->load_remote_images = request.load_remote_images;
        return std::static_pointer_cast<CVTOperation<CVTRenderResult>>(op);
    };
    // Links of mail open in the desktop's browser through the presenter, never through the sign-in's opener
    // (which the demo points at a fetcher of its own).
    settings.open_url = [](const std::string& uri) {
        if (!CVTPresenterUtility::open_url(uri)) log_error("open link: no application took it");
    };
    settings.open_file = [](const std::filesystem::path& file) {
        // Null when the path cannot become a URI, as with a relative one. The launch is then
        // skipped, and g_free accepts the null.
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        GError* error = nullptr;
        g_autoptr(GAppLaunchContext) context = program_launch_context();
        if (uri && !g_app_info_launch_default_for_uri(uri, context, &error))
            log_error(std::string("open attachment ") + (error ? error->message : "no application"));
        if (error) g_error_free(error);
        g_free(uri);
    };
    settings.confirm_open = [](const std::filesystem::path& file) {
        auto answer = run_modal_alert(format_text("Open \u201c%s\u201d?", file.filename().string()),
                                      _("It is a program or a script: opening it may run it on this computer."),
                                      {_("Cancel"), _("Open")});
        // The answer is the button's place in the list: 0 is Cancel, 1 is Open. Anything but 1
        // counts as a no.
        return answer == 1;
    };
    settings.reveal_file = std::move(reveal_file);
    settings.show_error = [](const CVTError& error) { CVTErrorUtility::show_error(error); };
    settings.inbox_vantor = std::move(inbox_vantor);
    settings.downloads_folder = []() -> std::optional<std::filesystem::path> {
        // Having no folder is passed on as nullopt, which makes the reader's export show its own
        // error instead of writing somewhere unexpected.
        if (auto folder = CVTPathUtility::downloads_url()) return std::filesystem::path(*folder);
        return std::nullopt;
    };
    settings.run_action_info = [](std::shared_ptr<CVTRunActionInfo> info) {
        CVTActionManager::shared().run_action_info(std::move(info));
    };
    settings.selected_folder = [] { return CVTAccountManager::shared()->my_selected_folder; };
    settings.selected_threads = [] { return CVTAccountManager::shared()->my_selected_threads; };
    settings.select_folder = [](const std::shared_ptr<CVTFolder>& folder) {
        CVTAccountManager::shared()->select_folder(folder, false);
    };
    settings.dark_mode = [] {
        // Without a dark setting the reader counts as light.
        const auto* dark = CVTColorManager::shared().dark;
        return dark && dark->is_dark();
    };
    auto controller = std::make_shared<CVTDetailFullWebViewController>(std::move(settings));
    CVTAccountManager::shared()->add_listener(controller);
    // Ties the listening to the life of the returned pointer. The destructor's body runs before
    // its member is released, so the controller is still alive while it is taken off the manager.
    struct Holder {
        std::shared_ptr<CVTDetailFullWebViewController> controller;
        ~Holder() {
            auto manager = CVTAccountManager::shared();
            if (manager && controller) manager->remove_listener(controller);
        }
    };
    auto holder = std::make_shared<Holder>();
    holder->controller = controller;
    // This pointer shares the holder's count but points at the controller, so dropping the last
    // copy runs ~Holder. Returning the plain controller would leave the listener registered. The
    // controller's weak_from_this still works, as it belongs to the inner pointer that the holder
    // keeps.
    return std::shared_ptr<CVTDetailFullWebViewController>(holder, controller.get());
}

}  // namespace vantor::reader
