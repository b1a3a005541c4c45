/*
 * Turns a compose command into an open composer window. run_compose_action finds the message the
 * command refers to, open_composer builds the composer's parameters and fetches the message's
 * attachments if it has any, and create_draft queues the creation of the local draft, whose
 * completion calls the launch hook. Work that finishes on other queues returns to the main queue
 * before it touches a window. Custom composers, such as the one for the logs, enter through the
 * action manager.
 */
#include "CVTComposeEntry.h"

#include <algorithm>
#include <variant>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "CVTComposerMacManager.h"
#include "Content/Attachments/CVTAttachmentManager.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Singletons/CVTLogger.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Singletons/Log.h"
#include "Drafts/Operations/CVTDraftCreateDataOperation.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

bool needs_message(cvt_action_type kind) {
    return kind != cvt_action_type::compose && kind != cvt_action_type::compose_custom;
}

// The preference may be stored as an integer or as a boolean, so both are accepted; a missing
// value or one of another type counts as off.
bool always_reply_all() {
    auto value = CVTPreferenceData::shared().get_value("pref_always_reply_all");
    if (!value) return false;
    if (const auto* number = std::get_if<long long>(&*value)) return *number == 1;
    if (const auto* flag = std::get_if<bool>(&*value)) return *flag;
    return false;
}

ComposerManagerHooks& composer_hooks() { return Services::current().hooks<ComposerManagerHooks>(); }

// The draft creation, whose completion opens the composer window on the main queue.
void create_draft(const CVTComposerInfo& info, CVTComposerMacManager& manager) {
    auto create = std::make_shared<CVTDraftCreateDataOperation>();
    create->composer_info = info;
    // The services are captured when the operation is made, so the completion uses the set that
    // started it, whatever is current when it runs.
    create->complete_block = [services = Services::current_ptr()](const CVTBaseOperation::Ptr& op) {
        auto draft = std::static_pointer_cast<CVTDraftCreateDataOperation>(op)->typed_result().value_or(nullptr);
        auto error = op->error();
        // Guarantees that the launch hook receives a draft or an error, so a creation that ends
        // with neither is still reported to the user.
        if (!draft && !error) error = CVTError(draft_error::cannot_create_draft);
        main_queue::run_or_async([services, draft, error] {
            const auto& launch = services->hooks<ComposerManagerHooks>().launch_composer_completion;
            if (!launch) return log_error("launch_composer_completion not available: the composer window is not available");
            launch(draft, error);
        });
    };
    manager.composer_queue.add_operation(create);
}

}  // namespace

std::shared_ptr<CVTMessage> CVTComposeEntry::message_for_compose(const CVTRunActionInfo& request) {
    if (request.compose_message) return request.compose_message;
    if (request.threads && !request.threads->empty()) {
        // A thread without a sort entry for the current folder, or whose entry has no message,
        // falls through to the request's own messages.
        auto sort = CVTThreadUtility::thread_sort_for_folder(request.threads->front(), request.current_folder);
        if (auto message = sort ? sort->message() : nullptr) return message;
    }
    if (request.messages && !request.messages->empty()) return request.messages->front();
    return nullptr;
}

// Calls the request's block once on each path that has a request: with an error when a needed
// message is missing, otherwise with none as soon as the work is started. A caller therefore can't
// take success to mean that the window is open.
void CVTComposeEntry::run_compose_action(const std::shared_ptr<CVTRunActionInfo>& request) {
    if (!request) return;
    std::shared_ptr<CVTMessage> message;
    // For compose and compose_custom the message stays null even when the request carries a
    // selection, so a new message takes nothing from the selected thread.
    if (needs_message(request->action_type)) {
        message = message_for_compose(*request);
        if (!message) {
            log_error("no message for run_compose_action");
            if (request->block) request->block(CVTError(draft_error::missing_composer_message));
            return;
        }
    }
    open_composer(request->action_type, message, request->composer_bag, CVTComposerMacManager::shared());
    // The creation has started; its errors are the composer manager's to show.
    if (request->block) request->block(std::nullopt);
}

void CVTComposeEntry::compose_custom(std::shared_ptr<const CVTComposerInfoBag> bag) {
    CVTActionArguments arguments;
    arguments.composer_bag = std::move(bag);
    CVTActionManager::shared().run_action(cvt_action_type::compose_custom, std::move(arguments));
}

// The request becomes a bag and goes through compose_custom, so the logs open in an ordinary
// composer and the user decides about sending them.
void CVTComposeEntry::send_logs(const SendLogsRequest& request) {
    auto bag = std::make_shared<CVTComposerInfoBag>();
    bag->ci_to.emplace_back(request.to_address, request.to_name);
    bag->custom_subject = request.subject;
    for (const auto& file : request.files) {
        auto attachment = CVTComposerAttachment::from_file(file.path, file.size);
        // Replaces the name from_file gave with the one the request wants shown, before the
        // attachment is moved into the bag.
        attachment.name = file.name;
        bag->ci_attachments.push_back(std::move(attachment));
    }
    compose_custom(std::move(bag));
}

CVTComposerInfo CVTComposeEntry::composer_info(cvt_action_type kind, const std::shared_ptr<CVTMessage>& message,
                                               const CVTComposerInfoBag* bag, std::optional<os::ObjectID> selected_folder) {
    CVTComposerInfo info;
    info.selected_folder = selected_folder;
    // Changes the kind before the switch, so with the preference on a plain reply comes out as
    // composer_type::reply_all; forward and the other kinds are untouched.
    if (kind == cvt_action_type::reply && always_reply_all()) kind = cvt_action_type::reply_all;
    std::optional<os::ObjectID> id;
    // The parameters carry the message's object id and not the message itself.
    if (message) id = message->object_id();
    switch (kind) {
        case cvt_action_type::reply:
        case cvt_action_type::reply_all:
        case cvt_action_type::forward:
            info.reply_message = id;
            info.type = kind == cvt_action_type::reply       ? composer_type::reply
                        : kind == cvt_action_type::reply_all ? composer_type::reply_all
                                                             : composer_type::forward;
            break;
        case cvt_action_type::editor:
            info.editing_message = id;
            info.type = composer_type::editor;
            break;
        // A custom composer is built from the bag alone, so the info prepared above is dropped and
        // the folder is passed again.
        case cvt_action_type::compose_custom: return CVTComposerInfo::init_custom(selected_folder, bag);
        default: break;
    }
    return info;
}

// With no message, or one without attachments, the draft creation is queued at once. Otherwise it
// waits for the fetch, because the draft is made from attachments that should be on disk by then.
void CVTComposeEntry::open_composer(cvt_action_type kind, const std::shared_ptr<CVTMessage>& message,
                                    const std::shared_ptr<const CVTComposerInfoBag>& bag, CVTComposerMacManager& manager) {
    std::optional<os::ObjectID> selected;
    if (auto folder = CVTAccountManager::shared()->my_selected_folder) selected = folder->object_id();
    auto info = composer_info(kind, message, bag.get(), selected);
    if (!message || CVTMessageUtility::message_attachments(*message, attachment_type_filter::all, 0).empty()) {
        return create_draft(info, manager);
    }
    // Stays empty when no hook shows the download view, which is why it is tested before it is
    // called.
    std::function<void()> dismiss;
    if (const auto& present = composer_hooks().present_fetch_attachments) dismiss = present();
    // The draft is created whether or not the download worked: a failed one never keeps the composer shut.
    auto go_on = [info, &manager, dismiss, services = Services::current_ptr()](std::optional<CVTAttachmentShadows>,
                                                                               std::optional<CVTError> error) {
        if (error) log_error("open_composer fetch_message_attachments " + error->text());
        // The view is asked to go before the draft is queued, and both happen on the main queue
        // wherever the fetch ended.
        main_queue::run_or_async([info, &manager, dismiss, services] {
            if (dismiss) dismiss();
            create_draft(info, manager);
        });
    };
    auto fetch = CVTAttachmentManager::shared().fetch_message_attachments_op(*message, attachment_type_filter::all, false, go_on);
    // Without a fetch operation nothing would call go_on later, so it is called here; that
    // dismisses the view and still opens the composer.
    if (!fetch) return go_on(std::nullopt, CVTError(data_error::missing_attachment));
    CVTAttachmentManager::shared().attachment_queue.add_operation(fetch);
}

// A message that is not a local draft is free to be edited. For a local draft the sending check
// comes first, so one on its way out gives the alert even if a composer still shows it.
bool CVTComposeEntry::can_edit_draft(const std::shared_ptr<CVTMessage>& message) {
    if (!message) return false;
    if (message->local_draft() != 1) return true;
    auto zguid = message->zguid().value_or("");
    auto sending = CVTActionManager::shared().sending_guidx();
    auto& hooks = composer_hooks();
    if (std::ranges::find(sending, zguid) != sending.end()) {
        if (hooks.alerts) hooks.alerts->present({_("Sending"), _("The message is being sent"), {_("OK")}}, [](int) {});
        else log_error("can_edit_draft: the draft is being sent, and no alert is available");
        return false;
    }
    // The hook returns true when it found a composer and brought it forward, and a second one must
    // not open then. Without the hook the draft counts as not open.
    if (hooks.front_composer_of_draft && hooks.front_composer_of_draft(zguid)) return false;
    return true;
}

}  // namespace vantor
