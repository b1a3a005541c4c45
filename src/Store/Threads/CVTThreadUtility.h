#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/ObjectStore/Context.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;
class CVTAttachment;
class CVTFolder;
class CVTLocalMessage;
class CVTMessage;
class CVTThread;
class CVTThreadSort;

enum class local_draft_mode { any = 0, editing = 1, not_editing = 2 };

// The rules that derive a thread's state from its messages, attach new messages to their threads and answer
// the interface's questions about a selection of threads. Everything runs on the records of one context.
// "The messages of a thread" leave out local drafts marked deleted, except in the folder union.
struct CVTThreadUtility {
    using Threads = std::vector<std::shared_ptr<CVTThread>>;
    using Messages = std::vector<std::shared_ptr<CVTMessage>>;
    using Folders = std::vector<std::shared_ptr<CVTFolder>>;

    static Messages thread_messages(const CVTThread& thread);
    static Messages sorted_thread_messages(const CVTThread& thread, bool ascending);
    // thread.folders := the union of its messages' folders (deleted drafts included); true when that changed
    // it, and then updateDate is now.
    static bool update_thread_folders(CVTThread& thread);
    static void update_thread_flags(CVTThread& thread);
    static bool thread_all_spam(const CVTThread& thread);
    static bool thread_all_trash(const CVTThread& thread);
    static bool thread_has_folder_type(const CVTThread& thread, folder_type type);
    // When the thread holds a draft beside other messages: the Gmail ids of those others. Gmail puts no label
    // on a draft and refuses a thread's label change that would touch one, so such a change goes to them.
    static std::optional<std::vector<std::string>> undrafted_message_ids(const CVTThread& thread);
    // The same of a thread's messages already read.
    static std::optional<std::vector<std::string>> undrafted_message_ids(const Messages& messages);
    static Folders sorted_folders(const CVTThread& thread);
    static std::shared_ptr<CVTThreadSort> thread_sort_for_folder(const std::shared_ptr<CVTThread>& thread,
                                                                 const std::shared_ptr<CVTFolder>& folder);
    static std::shared_ptr<CVTThreadSort> sort_row_for_folder_zguid(const std::vector<std::shared_ptr<CVTThreadSort>>& rows,
                                                                    const std::string& zguid);
    static std::shared_ptr<CVTMessage> latest_message(const std::shared_ptr<CVTThread>& thread,
                                                      const std::shared_ptr<CVTFolder>& folder);
    static Messages messages_for_folder(const CVTThread& thread, const std::shared_ptr<CVTFolder>& folder);
    // The rows of the same messages in the same order, read as values: a page that shows a few of a long
    // thread's messages loads only their records.
    static std::vector<std::int64_t> message_rows_for_folder(os::Context& context, const CVTThread& thread,
                                                             const std::shared_ptr<CVTFolder>& folder);
    static std::vector<std::shared_ptr<CVTAttachment>> thread_attachments(const CVTThread& thread,
                                                                          attachment_type_filter kind, int downloaded);

    static std::shared_ptr<CVTThread> find_thread(const CVTAccount& account,
                                                  const std::optional<std::string>& gmail_thread_id,
                                                  os::Transaction& transaction);
    // Puts the message into its thread, creating the thread when needed, and refreshes the thread.
    static std::pair<std::shared_ptr<CVTThread>, bool> attach_message_to_thread(const std::shared_ptr<CVTAccount>& account,
                                                                               const std::shared_ptr<CVTMessage>& message,
                                                                               os::Transaction& transaction);
    // The refresh every writer runs after changing a thread's messages: folder union, flags when the folders
    // changed, then the per-folder ordering.
    static void refresh_thread(const std::shared_ptr<CVTThread>& thread, os::Transaction& transaction);

    static bool threads_any_in_inbox(const Threads& threads);
    static bool threads_any_unread(const Threads& threads);
    static bool threads_any_starred(const Threads& threads);
    static bool threads_any_in_drafts(const Threads& threads);
    static bool threads_all_in_drafts(const Threads& threads);
    static bool threads_all_trash(const Threads& threads);
    static bool threads_all_spam(const Threads& threads);
    static bool threads_all_local_draft(const Threads& threads);
    static bool threads_have_local_draft(const Threads& threads, local_draft_mode mode);
    // Threads: any unread thread; messages: any with unread = 1; anything else: false.
    static bool items_any_unread(const std::vector<std::shared_ptr<os::ManagedObject>>& items);

    static Messages messages_of_threads(const Threads& threads);
    static Folders folders_of_threads(const Threads& threads);
    static std::vector<std::shared_ptr<CVTLocalMessage>> local_messages_of_threads(const Threads& threads);

    // "LOCAL_GMAIL_THREAD_ID_" + a new UUID: the identifier of a thread that exists only here.
    static std::string make_local_thread_id();
};

}  // namespace vantor
