// The attachment side of the reader's pane: downloads of the shown thread's attachments on the attachment
// queue, then the opened copy, the saved copies or the page's images.
#include "CVTDetailFullWebViewController.h"

#include "Content/Attachments/CVTAttachmentManager.h"
#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Reader/Render/PageAttachment.h"
#include "Reader/View/OutsideOpening.h"
#include "Reader/View/ReaderPageCommand.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Shadows/CVTAttachmentShadow.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

using Attachments = std::vector<std::shared_ptr<CVTAttachment>>;

// Flattens the messages' attachments into one list, in message order. A message whose
// local_deleted_draft is not 0 adds none, so its attachments can be neither opened nor saved
// through the callers here.
Attachments attachments_of(const std::vector<std::shared_ptr<CVTMessage>>& messages) {
    Attachments out;
    for (const auto& message : messages)
        if (message->local_deleted_draft() == 0)
            for (const auto& attachment : message->attachments()) out.push_back(attachment);
    return out;
}

}  // namespace

// Sends the page one call per attachment, with the same state for the whole list. The page is told
// by id, so an attachment without a zguid is passed over. The callers send "downloading" before
// the fetch, then "done" or "failed" once its outcome is known.
void CVTDetailFullWebViewController::attachment_progress(const Attachments& attachments, const char* state) {
    for (const auto& attachment : attachments)
        if (auto zguid = attachment->zguid())
            call_page_function("cvt_attachment_state", nlohmann::json{{"attach_guid", page_form(*zguid)}, {"state", state}});
}

// Works in two halves. The first finds the clicked attachment in the shown thread and queues a
// fetch for its whole message; the second, run when the fetch ends, makes a temporary copy of just
// the clicked one and opens it. Only the id travels between the halves, not the record.
void CVTDetailFullWebViewController::open_attachment(const std::string& attachment_zguid) {
    std::shared_ptr<CVTAttachment> clicked;
    for (const auto& attachment : attachments_of(thread_messages()))
        if (attachment->zguid() == attachment_zguid) clicked = attachment;
    auto message = clicked ? clicked->message() : nullptr;
    // The fetch needs the message, so an attachment that has lost its message ends here just like
    // an id the thread does not hold.
    if (!message) return log_error("open_attachment not in the shown thread " + attachment_zguid);
    attachment_progress({clicked}, "downloading");
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    auto op = CVTAttachmentManager::shared().fetch_message_attachments_op(
        *message, attachment_type_filter::all, false,
        [weak, attachment_zguid](std::optional<CVTAttachmentShadows> list, std::optional<CVTError> error) {
            // The completion may run off the main thread, while the records, the page and the
            // settings' callbacks are used on it. Of the list only its presence is passed on, as
            // the records are read afresh there.
            main_queue::async([weak, attachment_zguid, ended = list.has_value(), error] {
                auto self = weak.lock();
                if (!self) return;
                if (error) log_error("error open_attachment " + error->text());
                // Looked up again: the page may show another thread by now, and the record has changed.
                std::shared_ptr<CVTAttachment> attachment;
                for (const auto& candidate : attachments_of(self->thread_messages()))
                    if (candidate->zguid() == attachment_zguid) attachment = candidate;
                if (!attachment) return;
                // Both conditions count: a list says that the fetch gave a result, but not that
                // this one attachment arrived. With a list and downloaded still 0 no copy is
                // tried, and the page gets "failed".
                auto copy = ended && attachment->downloaded() != 0
                                ? CVTAttachmentUtility::copy_to_temp_folder(*attachment)
                                : std::nullopt;
                // The state speaks of the download and the copy, not of the opening: a program the
                // user declines below has already been reported as "done".
                self->attachment_progress({attachment}, copy ? "done" : "failed");
                if (!copy) return;
                // Something that would run rather than show opens only once the user says so.
                if (opens_as_program(*copy) && !(self->settings_.confirm_open && self->settings_.confirm_open(*copy))) {
                    // An unset confirm_open leads here too, so what opens_as_program reports is
                    // not opened unasked. The copy was made just for this opening and is removed
                    // with it.
                    CVTAttachmentUtility::remove_temp_copy(*copy);
                    return log_info("open_attachment declined for a program " + fs::path(*copy).filename().string());
                }
                if (self->settings_.open_file) self->settings_.open_file(*copy);
            });
        });
    if (!op) return log_error("fetch_detail_message_attachments_op missing op");
    attachment_detail_queue.add_operation(op);
}

// The last step of a save, on the main thread. An error is logged but does not stop the export, so
// whatever did arrive is still written to the folder. The list gets one common state: "done" as
// soon as one copy was made, "failed" when there was none.
void CVTDetailFullWebViewController::save_downloaded(const std::string& log_prefix, std::optional<fs::path> folder,
                                                     std::function<Attachments()> attachments,
                                                     std::optional<CVTError> error) {
    if (error) log_error("error " + log_prefix + " " + error->text());
    // The lister is called only now, after the download, so the export works from the attachments
    // as they stand at this point.
    auto list = attachments();
    auto last = export_attachments_to_disk(std::move(folder), list);
    attachment_progress(list, last ? "done" : "failed");
    // One reveal for the whole save, on the last copy, instead of one for each file.
    if (last && settings_.reveal_file) settings_.reveal_file(*last);
}

namespace {

// The completion of a save's download: back on the main thread, the attachments the lister names are saved.
CVTAttachmentManager::Completion save_when_downloaded(std::weak_ptr<CVTDetailFullWebViewController> weak,
                                                      std::string log_prefix, std::optional<fs::path> folder,
                                                      std::function<Attachments()> attachments) {
    // Both lambdas capture by value, as they run after this function has returned. The lister's
    // copy keeps its message or thread alive until the save is done; the controller is held
    // weakly, so a pending download does not keep a closed reader alive.
    return [=](std::optional<CVTAttachmentShadows>, std::optional<CVTError> error) {
        main_queue::async([=] {
            if (auto self = weak.lock()) self->save_downloaded(log_prefix, folder, attachments, error);
        });
    };
}

}  // namespace

// Saves the attachments of one message rather than opening them. The fetch is queued here, and
// save_when_downloaded carries on from its end to save_downloaded. An empty folder is passed along
// as it is and resolved only at the export.
void CVTDetailFullWebViewController::open_message_attachments(const std::shared_ptr<CVTMessage>& message,
                                                              std::optional<fs::path> folder) {
    if (!message) return;
    attachment_progress(attachments_of({message}), "downloading");
    auto op = CVTAttachmentManager::shared().fetch_message_attachments_op(
        *message, attachment_type_filter::all, false,
        save_when_downloaded(weak_from_this(), "export_message_attachments", std::move(folder),
                             [message] { return attachments_of({message}); }));
    if (!op) return log_error("fetch_detail_message_attachments_op missing op");
    attachment_detail_queue.add_operation(op);
}

// The same path as for a single message, with the whole thread as source. The lister keeps the
// thread, not a list of attachments, so its messages are walked again when the download ends.
void CVTDetailFullWebViewController::save_all_attachments(const std::shared_ptr<CVTThread>& thread,
                                                          std::optional<fs::path> folder) {
    if (!thread) return;
    attachment_progress(attachments_of(thread->messages()), "downloading");
    auto op = CVTAttachmentManager::shared().fetch_thread_attachments_op(
        *thread, attachment_type_filter::all, false,
        save_when_downloaded(weak_from_this(), "export_thread_attachments", std::move(folder),
                             [thread] { return attachments_of(thread->messages()); }));
    if (!op) return log_error("fetch_detail_thread_attachments_op missing op");
    attachment_detail_queue.add_operation(op);
}

// Copies what has been downloaded and returns the path of the last copy that worked; nullopt means
// that nothing was written. With three attachments, the second not downloaded and the third
// failing to copy, the result is the path of the first.
std::optional<fs::path> CVTDetailFullWebViewController::export_attachments_to_disk(std::optional<fs::path> folder,
                                                                                   const Attachments& attachments) {
    // A folder given by the caller wins; the downloads folder is asked for only when there is
    // none.
    if (!folder && settings_.downloads_folder) folder = settings_.downloads_folder();
    if (!folder) {
        log_error("error export_attachments_to_disk missing path");
        if (settings_.show_error)
            settings_.show_error(CVTError::platform(error_domain::file, ENOENT,
                                                    _("The attachments could not be saved: there is no Downloads folder.")));
        return std::nullopt;
    }
    std::optional<fs::path> last;
    for (const auto& attachment : attachments) {
        // Without a download there is no file to copy, and without a name nothing to call the
        // copy.
        if (attachment->downloaded() == 0 || !attachment->name()) continue;
        std::string path;
        try {
            path = CVTPathUtility::attachment_path(*attachment);
        } catch (const std::exception&) {
            // A path that cannot be built costs only this attachment; the loop goes on with the
            // others.
            continue;
        }
        // The name is made one safe file name there, and a name already taken gets the next free number.
        if (auto copy = CVTAttachmentUtility::copy_attachment_to_folder(path, attachment->name(), folder->string()))
            last = *copy;
    }
    return last;
}

// Fetches the thread's attachments and hands the downloaded images to the page already shown,
// without rendering it again. The copies go beside the rendered page, so there is nothing to do
// before a first render.
void CVTDetailFullWebViewController::load_thread_images(const std::shared_ptr<CVTThread>& thread,
                                                        attachment_type_filter filter, bool force) {
    if (!thread || !last_render) return;
    // Taken by value now: the completion makes its copies off the main thread and must not read
    // last_render there, where a new render could be changing it.
    auto page_folder = last_render->parent_path();
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    auto op = CVTAttachmentManager::shared().fetch_thread_attachments_op(
        *thread, filter, force,
        [weak, page_folder](std::optional<CVTAttachmentShadows> list, std::optional<CVTError> error) {
            if (error) return log_error("error get attachment " + error->text());
            if (!list || list->empty()) return;
            // The fetch was for a single thread, so the first attachment's thread stands for the
            // whole list.
            const auto& first = list->front()->message;
            auto thread_zguid = first && first->thread ? first->thread->zguid : std::string();
            // The copies beside the page are made here, off the main thread; the page hears of them there.
            std::vector<PageAttachment> shown;
            // Only a copy that was really made is reported. Of five attachments with three images,
            // two of them downloaded, the page hears of two at most, and of one if
            // set_page_attachment gives nothing for the other.
            for (const auto& attachment : *list)
                if (attachment->is_image == 1 && attachment->downloaded == 1)
                    if (auto page = set_page_attachment(*attachment, page_folder)) shown.push_back(std::move(*page));
            main_queue::async([weak, thread_zguid, shown = std::move(shown)] {
                auto self = weak.lock();
                // The user has moved on to another thread: its page has none of these.
                if (!self || !self->last_thread_zguid || *self->last_thread_zguid != thread_zguid) return;
                for (const auto& page : shown)
                    self->call_page_function("cvt_set_attachment", nlohmann::json{{"message_guid", page.message_guid},
                                                                                  {"attach_guid", page.attach_guid},
                                                                                  {"name", page.name},
                                                                                  {"src", page.src}});
            });
        });
    if (!op) return log_error("fetch_detail_thread_attachments_op missing op");
    attachment_detail_queue.add_operation(op);
}

}  // namespace vantor
