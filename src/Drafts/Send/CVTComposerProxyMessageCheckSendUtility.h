#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "Drafts/Alerts/CVTDraftAlert.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"

namespace vantor {

// The checks before a composed message is sent, in order: a recipient, every recipient's mail being an
// address, the sender when the preferences ask
// for it, an empty subject, the attachments' total size. Each may ask through a sheet on the composer's
// window; only its first button goes on.
class CVTComposerProxyMessageCheckSendUtility {
public:
    // The sheets of the composer's window at the moment one is needed; none when the window is gone.
    using SheetSource = std::function<std::shared_ptr<CVTDraftAlertPresenter>()>;

    static constexpr std::int64_t largest_quiet_attachments_size = 4'999'999;

    // Main thread. The completion hears exactly once: true to send, false to stop. The model is read at
    // once; the sheets come later.
    static void check_send(const CVTComposerMessageProtocol& message, SheetSource sheets,
                           std::function<void(bool)> completion);

    // A controller's sheets: its sheet_presenter() while it lives.
    template <class Controller>
    static void check_send(const CVTComposerMessageProtocol& message, const std::shared_ptr<Controller>& controller,
                           std::function<void(bool)> completion) {
        check_send(
            message,
            [weak = std::weak_ptr<Controller>(controller)]() -> std::shared_ptr<CVTDraftAlertPresenter> {
                auto alive = weak.lock();
                return alive ? alive->sheet_presenter() : nullptr;
            },
            std::move(completion));
    }
};

}  // namespace vantor
