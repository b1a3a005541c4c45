#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Actions/Manager/CVTActionManager.h"
#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"
#include "Drafts/Operations/CVTComposerMessageDraftUpdateDataOperation.h"
#include "Drafts/Operations/CVTDraftChangeSenderDataOperation.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"

namespace vantor {

// The work a composer controller does on its draft: the draft's reference, finding it on Gmail, saving a copy
// of the model into it, deleting it, and moving the message to another sender. It works on any controller
// with the fields composer_message, draft_monitor, composer_queue, auto_save_timer and auto_saving and the
// members start_auto_save(), remove_draft_monitor() and show_error(error). Every entry hops to the main
// thread; only copies of the model go to the controller's queue. Completions of queued work hold the
// controller weakly, so a closed composer is not kept for them, and reach it again on the main thread.
template <class Controller>
struct CVTComposerDraftOperations {
    using ControllerPtr = std::shared_ptr<Controller>;
    using DraftInfo = std::shared_ptr<CVTLocalMessageInfo>;
    using SaveCompletion = std::function<void(const DraftInfo&, const std::optional<CVTError>&)>;

    // The reference of the monitored draft, or why there is none (no draft, or the reference cannot be made).
    // Main thread.
    static std::expected<DraftInfo, CVTError> draft_info_of(Controller& controller) {
        auto draft = controller.draft_monitor ? controller.draft_monitor->object() : nullptr;
        if (!draft) return std::unexpected(CVTError(draft_error::missing_draft));
        try {
            return std::make_shared<CVTLocalMessageInfo>(*draft);
        } catch (const CVTError& error) {
            log_verbose("create_draft_info " + error.text());
            return std::unexpected(error);
        }
    }

    // The reference of the monitored draft for the continuation; without one the error is shown and the
    // continuation is not called. Main thread.
    static void create_draft_info(const ControllerPtr& controller, const std::function<void(const DraftInfo&)>& next) {
        auto info = draft_info_of(*controller);
        if (!info) return controller->show_error(info.error());
        next(*info);
    }

    // Asks Gmail for a draft being edited whose Gmail id is not known.
    static void find_gmail_draft(const ControllerPtr& controller) {
        main_queue::run_or_async([controller] {
            create_draft_info(controller, [](const DraftInfo& info) {
                if (!info->gmail_draft_id.empty()) return;
                CVTActionArguments arguments;
                arguments.draft_info = info;
                CVTActionManager::shared().run_action(cvt_action_type::find_draft, std::move(arguments));
            });
        });
    }

    // Saves a copy of the live model into the draft on the controller's queue; the completion always hears,
    // on the main thread: the reference and the save's error, or no reference and why the draft could not be
    // found (its callers show it, so an auto-save that cannot save is never left waiting).
    static void update_draft(const ControllerPtr& controller, SaveCompletion completion) {
        main_queue::run_or_async([controller, completion = std::move(completion)] {
            auto found = draft_info_of(*controller);
            if (!found) {
                if (completion) completion(nullptr, found.error());
                return;
            }
            DraftInfo info = *found;
            auto save = std::make_shared<CVTComposerMessageDraftUpdateDataOperation>();
            save->draft_info = info;
            save->composer_message = model_copy(*controller);
            save->complete_block = [info, completion](const CVTBaseOperation::Ptr& op) {
                main_queue::run_or_async([info, completion, error = op->error()] {
                    if (completion) completion(info, error);
                });
            };
            controller->composer_queue->add_operation(save);
        });
    }

    // Deletes the draft, on Gmail and locally; an error of the deletion goes to show_on.
    static void delete_draft(const ControllerPtr& controller, std::function<void(const CVTError&)> show_on) {
        main_queue::run_or_async([controller, show_on = std::move(show_on)] {
            create_draft_info(controller, [&](const DraftInfo& info) {
                info->delete_local = 1;
                CVTActionArguments arguments;
                arguments.draft_info = info;
                arguments.block = [show_on](std::optional<CVTError> error) {
                    if (!error || !show_on) return;
                    main_queue::run_or_async([show_on, error = *error] { show_on(error); });
                };
                CVTActionManager::shared().run_action(cvt_action_type::delete_draft, std::move(arguments));
            });
        });
    }

    // The sender pop-up chose another account: the current text is saved, a draft is made for the new sender
    // and the old one is deleted. Main thread.
    static void editor_did_change_sender(const ControllerPtr& controller, const std::optional<CVTError>& error,
                                         const std::shared_ptr<CVTAccount>& account) {
        if (error) return log_error("editor_did_change_sender " + error->text());
        std::weak_ptr<Controller> weak = controller;
        update_draft(controller, [weak, account](const DraftInfo& info, const std::optional<CVTError>& save_error) {
            auto alive = weak.lock();
            if (save_error) {
                log_error("editor_did_change_sender composer_save " + save_error->text());
                if (alive) alive->show_error(*save_error);
                return;
            }
            // The draft is replaced below: no upload of the one saved here.
            info->include_attachments = info->delete_local = info->send_archive = info->end_editing = 0;
            if (alive) start_change_sender(alive, account);
        });
    }

private:
    static std::shared_ptr<CVTComposerProxyMessage> model_copy(const Controller& controller) {
        const auto& live = controller.composer_message;
        return live ? live->copy(live) : nullptr;
    }

    static void start_change_sender(const ControllerPtr& controller, const std::shared_ptr<CVTAccount>& account) {
        auto old_draft = controller->draft_monitor ? controller->draft_monitor->object() : nullptr;
        controller->auto_saving = true;
        if (controller->auto_save_timer) controller->auto_save_timer->pause();
        controller->auto_save_timer.reset();
        controller->remove_draft_monitor();
        auto change = std::make_shared<CVTDraftChangeSenderDataOperation>();
        change->account = account;
        change->draft = old_draft;
        change->composer_message = model_copy(*controller);
        // The copy is written into the new draft: it must name the new sender, or the save sets the old one back.
        if (change->composer_message && account) {
            change->composer_message->sender = std::make_shared<CVTComposerRenderSender>(*account);
        }
        std::weak_ptr<Controller> weak = controller;
        change->complete_block = [weak, account, old_draft, copy = change->composer_message](const CVTBaseOperation::Ptr& op) {
            auto new_draft = std::static_pointer_cast<CVTDraftChangeSenderDataOperation>(op)->typed_result().value_or(nullptr);
            main_queue::run_or_async([weak, account, old_draft, copy, new_draft, error = op->error()] {
                auto alive = weak.lock();
                if (!alive) return;
                if (error) {
                    alive->show_error(*error);
                    return resume_editing(alive, old_draft);
                }
                if (!new_draft) {
                    log_error("start_change_sender missing draft");
                    alive->show_error(CVTError(draft_error::missing_draft));
                    return resume_editing(alive, old_draft);
                }
                end_change_sender(alive, account, new_draft, old_draft, copy);
            });
        };
        controller->composer_queue->add_operation(change);
    }

    // Watches the draft again and restarts auto-save, so nothing typed after a failed change is lost.
    static void resume_editing(const ControllerPtr& controller, const std::shared_ptr<CVTLocalMessage>& draft) {
        if (draft) watch(controller, draft);
        controller->auto_save_timer = controller->start_auto_save();
        controller->auto_save_timer->start();
        controller->auto_saving = false;
    }

    static void watch(const ControllerPtr& controller, const std::shared_ptr<CVTLocalMessage>& draft) {
        if (auto store = os::ObjectStore::default_store()) {
            controller->draft_monitor = store->template monitor_object<CVTLocalMessage>(draft->object_id());
        }
    }

    static void end_change_sender(const ControllerPtr& controller, const std::shared_ptr<CVTAccount>& account,
                                  const std::shared_ptr<CVTLocalMessage>& new_draft,
                                  const std::shared_ptr<CVTLocalMessage>& old_draft,
                                  const std::shared_ptr<CVTComposerProxyMessage>& saved) {
        if (auto& model = controller->composer_message) {
            model->sender = std::make_shared<CVTComposerRenderSender>(*account);
            model->draft = new_draft;
            // The window is found by its draft's id (editing the moved draft brings it to the front); the
            // composer folder keeps the name it was made with.
            if (new_draft) model->zguid = new_draft->zguid().value_or(model->zguid);
            // The new draft's attachment records: a later save keeps them instead of making them again.
            if (saved) {
                for (auto& live : model->attachments) {
                    for (const auto& written : saved->attachments) {
                        if (written.local_url == live.local_url) live.original_attachment_zguid = written.original_attachment_zguid;
                    }
                }
            }
        }
        resume_editing(controller, new_draft);
        if (!old_draft) return;
        DraftInfo info;
        try {
            info = std::make_shared<CVTLocalMessageInfo>(*old_draft);
        } catch (const CVTError&) {
            return log_error("end_change_sender");
        }
        // The old draft goes from the store as well as from Gmail: it is no longer any composer's.
        info->delete_local = 1;
        CVTActionArguments arguments;
        arguments.draft_info = info;
        arguments.block = [](std::optional<CVTError> error) {
            if (error) log_error("end_change_sender delete_draft " + error->text());
        };
        CVTActionManager::shared().run_action(cvt_action_type::delete_draft, std::move(arguments));
    }
};

}  // namespace vantor
