#include "CVTComposerManager.h"

#include "Composer/CVTComposerViewController.h"
#include "Composer/Editor/PreparedComposerWebView.h"
#include "Composer/Window/CVTComposerWindowController.h"
#include "Core/Singletons/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

namespace {
// Long enough for a composer's page to load and draw; the user rarely opens another sooner.
constexpr unsigned prepare_again_after_ms = 1500;
}  // namespace

void CVTComposerManager::launch_composer_completion(const std::shared_ptr<CVTLocalMessage>& draft,
                                                    const std::optional<CVTError>& error) {
    auto present = [this](const CVTError& e) {
        if (show_error) show_error(e);
        else CVTErrorUtility::show_error(e);
    };
    if (error) {
        log_error("launch_composer " + error->text());
        return present(*error);
    }
    if (!draft) {
        log_error("launch_composer missing draft");
        return present(CVTError(draft_error::missing_draft));
    }
    open_composer(draft);
}

void CVTComposerManager::open_composer(const std::shared_ptr<CVTLocalMessage>& draft) {
    std::weak_ptr<CVTComposerManager> weak = weak_from_this();
    main_queue::async([weak, draft] {
        auto self = weak.lock();
        if (!self) return;
        auto controller = make_window_controller<CVTComposerWindowController>(composer_frame_key, weak);
        auto composer = controller->composer_view_controller();
        // A draft that cannot become a message has been explained in an alert: its window never shows and
        // goes with the controller.
        if (!composer || !composer->create_composer_message(draft)) return;
        self->composers.insert(controller);
        if (auto* window = controller->window()) window->present();
        if (self->on_open) self->on_open(controller);
    });
}

bool CVTComposerManager::front_composer_of_draft(const std::string& zguid) {
    if (zguid.empty()) return false;
    for (const auto& controller : composers) {
        auto composer = controller->composer_view_controller();
        auto* window = controller->window();
        if (!composer || !window || !window->get_visible() || !composer->composer_message) continue;
        const auto& draft = composer->composer_message->draft;
        bool same = composer->composer_message->zguid == zguid;
        if (!same && draft) {
            auto reply = draft->replyMessage();
            same = reply && reply->zguid().value_or("") == zguid;
        }
        if (!same) continue;
        window->present();
        return true;
    }
    return false;
}

void CVTComposerManager::window_controller_did_close(CVTGenericWindowController& controller) {
    for (auto it = composers.begin(); it != composers.end(); ++it) {
        if (it->get() != &controller) continue;
        // The window is inside its own close: it and its controllers go in a later turn.
        auto closing = *it;
        composers.erase(it);
        main_queue::async([closing] {});
        return;
    }
}

void CVTComposerManager::keep_editor_prepared(std::shared_ptr<PreparedComposerWebView> prepared) {
    prepared_editor_ = std::move(prepared);
    if (!prepared_editor_) return;
    std::weak_ptr<CVTComposerManager> weak = weak_from_this();
    // Not at once: a new view and its page, made while the composer that took the last one loads and first draws
    // its own page, held back the caret of a reply by up to 80 ms.
    prepared_editor_->on_taken = [weak] {
        Glib::signal_timeout().connect_once(
            [weak] {
                if (auto self = weak.lock()) self->prepare_editor_when_idle();
            },
            prepare_again_after_ms, Glib::PRIORITY_LOW);
    };
    prepare_editor_when_idle();
}

void CVTComposerManager::prepare_editor_when_idle() {
    if (preparing_ || !prepared_editor_) return;
    preparing_ = true;
    std::weak_ptr<CVTComposerManager> weak = weak_from_this();
    // Low priority: the start-up, or the composer that took the last view, has drawn and settled first.
    Glib::signal_idle().connect_once(
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->preparing_ = false;
            if (!self->prepared_editor_ || !gdk_display_get_default()) return;
            if (!self->prepared_editor_->prepare(ComposerPageSettings::standard()))
                log_warn("composer editor not prepared: the page settings name no folders");
        },
        Glib::PRIORITY_LOW);
}

}  // namespace vantor
