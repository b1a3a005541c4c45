/*
 * Turns one user command into stored action records and returns a snapshot of the top one. run
 * sends folder-wide clean-ups, calendar answers and draft kinds down short paths of their own; the
 * rest goes to create_actions, which splits the items into one slice per account.
 * create_account_action then has create_folder_actions cut the slice into groups, and
 * create_action writes the records. A parent is added only where a level yields more than one
 * record, so a small command stays a single record. The whole tree is built in the one transaction
 * handed down.
 */
#include "CVTActionCreateDataOperation.h"

#include <algorithm>
#include <map>
#include <set>

#include "Actions/Utility/CVTActionNotice.h"
#include "Actions/Utility/CVTActionUtility.h"
#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Queries/FolderLookup.h"
#include "Store/Threads/CVTSortThreadUtility.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

using Slice = CVTActionCreateDataOperation::CVTAccountFolderAction;
using Item = std::shared_ptr<os::ManagedObject>;
using FolderPtr = std::shared_ptr<CVTFolder>;
using Folders = std::vector<FolderPtr>;
using Types = std::vector<folder_type>;

// False for a folder without an account; the callers test for that case before they ask.
bool is_unified(const CVTFolder& folder) {
    auto account = folder.account();
    return account && account->accountType_case() == account_type::all;
}

// The folder types a kind adds and removes where the request names no folders of its own.
std::pair<Types, Types> folder_changes(cvt_action_type kind, Types add, Types remove) {
    using enum cvt_action_type;
    // A listed kind fixes one side and passes the other through: archive always removes inbox,
    // whatever remove types were asked for, but keeps the requested add types. Kinds not listed,
    // such as trash, take both sides from the request.
    switch (kind) {
        case archive: return {add, {folder_type::inbox}};
        case mark_as_read: return {add, {folder_type::unread}};
        case mark_as_unread: return {{folder_type::unread}, remove};
        case mark_as_starred: return {{folder_type::starred}, remove};
        case mark_as_unstarred: return {add, {folder_type::starred}};
        case mark_as_spam: return {{folder_type::spam}, remove};
        case mark_as_unspam: return {add, {folder_type::spam}};
        case move_to_inbox: return {{folder_type::inbox}, remove};
        default: return {add, remove};
    }
}

// This account's folder standing for a folder of the request: itself when it is the account's own; for a
// unified folder or another account's system folder, the account's folder of that type; for another account's
// label, the account's label of the same path (label ids are each account's own, so another account's id would
// name another label). Nothing when the account has none.
FolderPtr own_folder(const FolderPtr& folder, const CVTAccount& account) {
    auto owner = folder->account();
    if (!owner) return nullptr;
    if (owner->object_id() == account.object_id()) return folder;
    auto type = folder->folderType_case();
    // System folders are matched by type alone. Only a generic folder, or one without a type, goes
    // on to the path comparison.
    if (type && *type != folder_type::generic) return account_folder_of_type(account, *type);
    auto path = folder->path();
    // Paths are compared whole, so a label "Work" does not match "Work/Bills". A folder without a
    // path has to stop here, or it would equal the first generic folder that has none either.
    if (!path || is_unified(*folder)) return nullptr;
    for (const auto& candidate : account.folders()) {
        if (candidate->folderType_case() == folder_type::generic && candidate->path() == path) return candidate;
    }
    return nullptr;
}

// Falls back from path to name to a question mark, so the notice to the user has something to show
// for each folder.
std::string folder_title(const CVTFolder& folder) { return folder.path().value_or(folder.name().value_or("?")); }

// The request's folders as this account's own; the titles of those it lacks go to `missing`.
Folders folders_for_account(const Folders& folders, const CVTAccount& account, std::vector<std::string>& missing) {
    Folders out;
    for (const auto& folder : folders) {
        // A folder without an account is passed over and not reported. The difference matters: a
        // single entry in `missing` makes create_actions leave the whole account alone.
        if (!folder->account()) continue;
        if (auto own = own_folder(folder, account)) {
            out.push_back(own);
        } else {
            missing.push_back(folder_title(*folder));
        }
    }
    return out;
}

Folders folders_of_types(const Types& types, const CVTAccount& account) {
    Folders out;
    for (auto type : types) {
        // Unlike folders_for_account, this drops a type the account lacks without reporting it,
        // and the command goes on with the others: inbox and unread on an account with no unread
        // folder give inbox alone.
        if (auto folder = account_folder_of_type(account, type)) out.push_back(folder);
    }
    return out;
}

std::shared_ptr<CVTAccount> item_account(const Item& item) {
    if (auto thread = std::dynamic_pointer_cast<CVTThread>(item)) return thread->account();
    if (auto message = std::dynamic_pointer_cast<CVTMessage>(item)) return message->account();
    return nullptr;
}

std::string description_of(const Item& item) {
    if (auto thread = std::dynamic_pointer_cast<CVTThread>(item)) return "thread " + thread->gmailThreadId().value_or("");
    if (auto message = std::dynamic_pointer_cast<CVTMessage>(item)) return "message " + message->gmailMessageId().value_or("");
    return "object";
}

// An empty list passes for any T, so callers that test for threads first take the thread branch
// when there are no items.
template <class T>
bool all_of_kind(const std::vector<Item>& items) {
    for (const auto& item : items) {
        if (!std::dynamic_pointer_cast<T>(item)) return false;
    }
    return true;
}

std::shared_ptr<CVTAction> new_action(cvt_action_type kind, os::Transaction& transaction) {
    auto action = transaction.create<CVTAction>();
    action->set_action_type(std::string(raw_value(kind)));
    return action;
}

// The flag must be set together with the relation. The clean-up of old records selects on
// action_has_parent == 0, so a child whose flag stayed 0 would be picked as a top-level record and
// deleted apart from its parent.
void link_child(const std::shared_ptr<CVTAction>& parent, const std::shared_ptr<CVTAction>& child) {
    child->set_parent_action(parent);
    child->set_action_has_parent(1);
}

// The parent names no threads, messages or folders; those stay on its children. The caller still
// has to set the undo flags and link the children.
std::shared_ptr<CVTAction> group_parent(cvt_action_type kind, os::Transaction& transaction) {
    auto parent = new_action(kind, transaction);
    parent->set_action_group(1);
    parent->set_action_is_retryable(1);
    return parent;
}

// Keeps the order of the items. A thread is taken or left as a whole, so a thread that is only
// partly unread goes into the mark_as_read record complete.
std::vector<Item> unread_items(const std::vector<Item>& items) {
    std::vector<Item> unread;
    for (const auto& item : items) {
        if (auto thread = std::dynamic_pointer_cast<CVTThread>(item)) {
            if (CVTThreadUtility::threads_any_unread({thread})) unread.push_back(item);
        } else if (auto message = std::dynamic_pointer_cast<CVTMessage>(item)) {
            if (message->unread() == 1) unread.push_back(item);
        }
    }
    return unread;
}

// The rows of the threads among the items that hold local messages, the only ones a draft can be: one query
// for all of them, so that the messages of the others need not be read.
using ThreadRows = std::set<std::int64_t>;
ThreadRows threads_with_local_messages(const std::vector<Item>& items, os::Transaction& transaction) {
    std::vector<os::Value> ids;
    for (const auto& item : items) {
        if (auto thread = std::dynamic_pointer_cast<CVTThread>(item)) ids.emplace_back(thread->object_id());
    }
    ThreadRows rows;
    // With only messages among the items there is no thread to ask about, and the query is
    // skipped.
    if (ids.empty()) return rows;
    os::FetchRequest request{std::string(CVTLocalMessage::entity_name)};
    request.where(os::key("thread").in(std::move(ids)));
    for (const auto& value : transaction.fetch_values(request, {"thread"})) {
        // Keeps the bare row number, which offline_drafts compares with thread->row(). Several
        // local messages of one thread leave a single entry in the set.
        if (const auto* id = value.get_if<os::ObjectID>()) rows.insert(id->row);
    }
    return rows;
}

// Drafts never uploaded among the group's items (of a thread, those not deleted here). local: the threads
// that may hold drafts.
std::vector<std::shared_ptr<CVTLocalMessage>> offline_drafts(const std::vector<Item>& items, const ThreadRows& local) {
    std::vector<std::shared_ptr<CVTMessage>> messages;
    for (const auto& item : items) {
        if (auto thread = std::dynamic_pointer_cast<CVTThread>(item)) {
            // The set decides before any message is read. It must therefore have been filled from
            // a list that includes these items; create_folder_actions fills it from the whole
            // slice and passes it to each group.
            if (!local.contains(thread->row())) continue;
            for (auto& m : CVTThreadUtility::thread_messages(*thread)) {
                if (m->local_deleted_draft() != 1) messages.push_back(m);
            }
        } else if (auto message = std::dynamic_pointer_cast<CVTMessage>(item)) {
            messages.push_back(message);
        }
    }
    return CVTMessageUtility::offline_local_drafts(messages);
}

// The upload records of the group's drafts that never reached Gmail, made by the drafts subsystem: a command
// on their conversation must not act on mail Gmail has never seen. A draft whose record cannot be made is
// left out of the command.
std::vector<std::shared_ptr<CVTAction>> draft_uploads(const Slice& slice, const std::vector<Item>& group,
                                                      const ThreadRows& local, os::Transaction& transaction) {
    std::vector<std::shared_ptr<CVTAction>> uploads;
    const auto& create = Services::current().hooks<DraftActionHooks>().create_draft_action;
    std::optional<os::ObjectID> folder;
    if (slice.current_folder) folder = slice.current_folder->object_id();
    for (const auto& draft : offline_drafts(group, local)) {
        // The try stands inside the loop so that a failing draft costs only its own upload: of
        // three drafts with the second failing, two records are returned. A missing hook takes the
        // same way out for each draft, so the command then goes on without uploads. Only CVTError
        // is held back here; other exceptions end the request.
        try {
            if (!create) throw CVTError(action_error::cannot_execute_unmapped);
            CVTLocalMessageInfo info(*draft);
            info.include_attachments = 1;
            info.delete_local = 1;
            uploads.push_back(create(info, cvt_action_type::update_draft, folder, transaction));
        } catch (const CVTError& error) {
            vantor::log_error("uploading only local message in a standard operation " + error.text());
        }
    }
    return uploads;
}

std::vector<std::shared_ptr<CVTAction>> create_group_actions(const Slice& slice, const std::vector<Item>& group,
                                                             cvt_action_type kind, bool no_draft_upload,
                                                             const ThreadRows& local, os::Transaction& transaction) {
    // The list is filled in a fixed order: draft uploads, then a mark_as_read if one is needed,
    // then the command itself. create_account_action links the records to their parent in that
    // order. Archiving one group that holds one draft to upload and some unread mail therefore
    // gives three records.
    std::vector<std::shared_ptr<CVTAction>> records;
    if (!no_draft_upload) records = draft_uploads(slice, group, local, transaction);
    // The records after the uploads read their snapshot again: the uploads change the drafts they name.
    bool needs_update = !records.empty();
    auto unread_in_group = unread_items(group);
    if ((kind == cvt_action_type::archive || kind == cvt_action_type::trash) && !unread_in_group.empty()) {
        // An account without an unread folder gets no mark_as_read record; the archive or trash
        // record is still made.
        if (auto unread = account_folder_of_type(*slice.account, folder_type::unread)) {
            // Only the unread items: undoing this record makes them unread again, and none that was read.
            Slice read_slice{slice.account, slice.current_folder, {}, {unread}, unread_in_group};
            auto read = CVTActionCreateDataOperation::create_action(read_slice, cvt_action_type::mark_as_read, transaction);
            if (needs_update) {
                read->set_action_needs_update_before_running(1);
                needs_update = false;
            }
            records.push_back(read);
        }
    }
    // Same folders as the slice, but only this group's items. Passing the slice itself would put
    // all of the account's items on each group's record.
    Slice main_slice{slice.account, slice.current_folder, slice.folder_add, slice.folder_remove, group};
    auto main = CVTActionCreateDataOperation::create_action(main_slice, kind, transaction);
    if (needs_update) main->set_action_needs_update_before_running(1);
    records.push_back(main);
    return records;
}

std::shared_ptr<CVTAction> create_account_action(const Slice& slice, cvt_action_type kind, os::Transaction& transaction) {
    auto records = CVTActionCreateDataOperation::create_folder_actions(slice, kind, false, transaction);
    // Reached only for a slice without items, as each group adds at least its main record.
    if (records.empty()) throw CVTError(action_error::missing_action);
    // A lone record needs no parent and keeps the undo flags create_action gave it. That is the
    // case for a single group with no drafts to upload and no separate mark_as_read.
    if (records.size() == 1) return records.front();
    auto parent = group_parent(cvt_action_type::act_group, transaction);
    parent->set_action_account(slice.account);
    // The group is one undo step only when every change in it can be taken back (draft uploads stay).
    bool invertible = std::ranges::all_of(records, [](const auto& record) {
        auto kind = action_type_from_raw(record->action_type().value_or(""));
        return kind && (is_draft_kind(*kind) || record->action_is_undoable() == 1);
    });
    parent->set_action_is_undoable(invertible ? 1 : 0);
    parent->set_action_is_redoable(invertible ? 1 : 0);
    for (const auto& record : records) link_child(parent, record);
    return parent;
}

// This transaction's records of the request's ones, in request order, those gone left out: read in batches
// (one query per table and batch), not one query per record.
template <class T>
std::vector<Item> own_records(const std::vector<std::shared_ptr<T>>& records, os::Transaction& transaction) {
    std::vector<Item> items;
    // Stays set only if each record's entity has a table and all share one root table. Otherwise
    // the loop resets it and the slower path below fetches the records one by one. An empty
    // request also ends up there and gives an empty list.
    const os::EntityDescription* root = nullptr;
    std::vector<std::int64_t> rows;
    for (const auto& record : records) {
        if (!record) continue;
        const auto* entity = transaction.model().find(record->object_id().entity);
        // The batch read takes one root table and plain row numbers. A row from a different root
        // would be looked up in the wrong table, so a single odd record sends the whole list down
        // the slower path.
        if (!entity || !entity->has_table() || (root && entity->table().root != root)) {
            root = nullptr;
            break;
        }
        root = entity->table().root;
        rows.push_back(record->row());
    }
    if (!root) {
        for (const auto& record : records) {
            if (auto own = transaction.fetch_existing<T>(record)) items.push_back(own);
        }
        return items;
    }
    for (auto& own : transaction.records_for(*root, rows)) {
        // Rows are looked up in the root table, which can be shared by other entities, so a record
        // that is not a T is dropped. A null entry fails the cast as well.
        if (std::dynamic_pointer_cast<T>(own)) items.push_back(std::move(own));
    }
    return items;
}

// message_folders: whether the records below read the messages of every thread and their folders (flag
// changes, the Drafts folder's drafts); otherwise they read those of the few threads holding drafts.
std::vector<Item> refetch_items(const CVTRunActionInfo& info, bool message_folders, os::Transaction& transaction) {
    std::vector<Item> items;
    // Threads win when both lists are given, and an empty thread list does not fall back to the
    // messages. No list, an empty list and a list whose records are all gone end in the same
    // error.
    if (info.threads) {
        items = own_records(*info.threads, transaction);
    } else if (info.messages) {
        items = own_records(*info.messages, transaction);
    } else {
        throw CVTError(action_error::missing_threads_messages);
    }
    if (items.empty()) throw CVTError(action_error::missing_threads_messages);
    // The records below read these relations of every item: one query per relation for all of them, not one
    // per item.
    if (info.threads) {
        // The list rows are read as records only where the flag rules rework them; hiding rows reads values.
        std::vector<std::string> paths{"account", "folders", "actions"};
        if (message_folders) paths.insert(paths.end(), {"sort_threads", "messages.folders"});
        transaction.prefetch(items, paths);
    } else {
        transaction.prefetch(items, {"account", "folders", "thread"});
    }
    return items;
}

Folders refetch_folders(const std::optional<Folders>& folders, os::Transaction& transaction) {
    Folders out;
    if (!folders) return out;
    for (const auto& folder : *folders) {
        if (auto own = transaction.fetch_existing<CVTFolder>(folder)) out.push_back(own);
    }
    return out;
}

// In the Drafts folder a command on threads acts on their drafts alone.
std::vector<Item> drafts_of(const std::vector<Item>& items) {
    // The result holds messages even when threads came in: a thread with two drafts among seven
    // messages becomes two items, and one without drafts disappears. The records made from it then
    // name messages, not threads.
    std::vector<Item> out;
    for (const auto& item : items) {
        std::vector<std::shared_ptr<CVTMessage>> messages;
        if (auto thread = std::dynamic_pointer_cast<CVTThread>(item)) {
            messages = CVTThreadUtility::thread_messages(*thread);
        } else if (auto message = std::dynamic_pointer_cast<CVTMessage>(item)) {
            messages = {message};
        }
        for (const auto& m : messages) {
            if (m->local_deleted_draft() == 1) continue;
            if (CVTMessageUtility::has_folder_of_type(*m, folder_type::draft)) out.push_back(m);
        }
    }
    return out;
}

std::shared_ptr<CVTActionShadow> shadow_of(const CVTAction& action) { return std::make_shared<CVTActionShadow>(action); }

}  // namespace

ActionShadows CVTActionCreateDataOperation::run(os::Transaction& transaction) {
    if (!info) throw CVTError(action_error::missing_run_action_info);
    using enum cvt_action_type;
    auto kind = info->action_type;
    // These two kinds work on a whole folder, so no threads or messages are fetched. The folder
    // goes into the removal list because CVTCleanLabelFromMessagesActionOperation reads its target
    // from the first entry there.
    if (kind == archive_all || kind == clean_all) {
        auto action = new_action(kind, transaction);
        if (auto folder = transaction.fetch_existing<CVTFolder>(info->current_folder)) {
            action->set_action_folders_remove({folder});
            action->set_action_account(folder->account());
        }
        return {shadow_of(*action)};
    }
    if (kind == modify_calendar) {
        std::shared_ptr<CVTAttachment> attachment;
        // Only the first attachment is used. No list, an empty list and an attachment that is gone
        // all lead to missing_attachment below.
        if (info->attachments && !info->attachments->empty()) {
            attachment = transaction.fetch_existing<CVTAttachment>(info->attachments->front());
        }
        if (!attachment) throw CVTError(data_error::missing_attachment);
        return {shadow_of(*create_calendar_action(attachment, kind, info->calendar_action, transaction))};
    }
    if (is_draft_kind(kind)) {
        if (!info->draft_info) throw CVTError(draft_error::missing_draft);
        const auto& create = Services::current().hooks<DraftActionHooks>().create_draft_action;
        // Here a missing hook ends the request, because the draft record is all that was asked
        // for. In draft_uploads the same lack is only logged, as the main command can still be
        // recorded.
        if (!create) {
            vantor::log_error("create_draft_action not available");
            throw CVTError(action_error::cannot_execute_unmapped);
        }
        std::optional<os::ObjectID> folder;
        if (info->current_folder) folder = info->current_folder->object_id();
        return {shadow_of(*create(*info->draft_info, kind, folder, transaction))};
    }
    return create_actions(*info, transaction);
}

ActionShadows CVTActionCreateDataOperation::create_actions(const CVTRunActionInfo& info, os::Transaction& transaction) {
    // Looked up before the items, because whether this is the Drafts folder decides how much
    // refetch_items loads in advance.
    auto current = transaction.fetch_existing<CVTFolder>(info.current_folder);
    using enum cvt_action_type;
    auto kind = info.action_type;
    bool in_drafts = current && current->folderType_case() == folder_type::draft;
    bool flag_change = kind == mark_as_read || kind == mark_as_unread || kind == mark_as_starred || kind == mark_as_unstarred;
    auto items = refetch_items(info, in_drafts || flag_change, transaction);
    // Checked after the items, so a request that lacks both fails with missing_threads_messages.
    if (!current) throw CVTError(action_error::missing_current_folder);

    auto explicit_add = refetch_folders(info.folders_add, transaction);
    auto explicit_remove = refetch_folders(info.folders_remove, transaction);
    auto [add_types, remove_types] = folder_changes(info.action_type, info.folders_add_type.value_or(Types{}),
                                                    info.folders_remove_type.value_or(Types{}));

    // Must come before the grouping, which then sees the draft messages in place of their threads.
    // If no drafts are left, no group forms and the request ends in missing_account below.
    if (current->folderType_case() == folder_type::draft) items = drafts_of(items);

    // Grouped by the account's address, each group in request order.
    std::map<std::string, std::vector<Item>> groups;
    // The map sorts by address, so the order in which accounts first appear is kept here: items of
    // accounts B, A, B give the order B, A, with two items under B.
    std::vector<std::string> order;
    for (const auto& item : items) {
        if (!std::dynamic_pointer_cast<CVTThread>(item) && !std::dynamic_pointer_cast<CVTMessage>(item)) {
            vantor::log_error("thread_message not thread not message " + description_of(item));
            continue;
        }
        auto account = item_account(item);
        auto mail = account ? account->mail() : std::nullopt;
        if (!mail) {
            vantor::log_error("thread_message not account_mail " + description_of(item));
            continue;
        }
        if (!groups.contains(*mail)) order.push_back(*mail);
        groups[*mail].push_back(item);
    }

    std::vector<Slice> slices;
    // Accounts whose items are left as they were because they lack a folder the command names.
    std::vector<std::string> left_alone;
    for (const auto& mail : order) {
        auto& group = groups[mail];
        auto account = item_account(group.front());
        Slice slice;
        slice.account = account;
        // The current folder is the same for each group, so without an account on it no slice is
        // made at all and the request fails below.
        if (!current->account()) continue;
        std::vector<std::string> missing;
        // A lacking folder is handled in two ways. Under a unified folder, an account with no
        // folder of that type is left out without a notice. Under an ordinary folder, the title
        // goes to `missing` and the user is told.
        if (is_unified(*current)) {
            auto type = current->folderType_case();
            slice.current_folder = type ? account_folder_of_type(*account, *type) : nullptr;
            if (!slice.current_folder) continue;
        } else {
            slice.current_folder = own_folder(current, *account);
            if (!slice.current_folder) missing.push_back(folder_title(*current));
        }
        // A folder list in the request takes precedence over the types, even when the list is
        // empty; the types count only when no list was given. The two sides are decided
        // separately, so a request may name folders to add and leave the removal to its kind.
        slice.folder_add =
            info.folders_add ? folders_for_account(explicit_add, *account, missing) : folders_of_types(add_types, *account);
        slice.folder_remove = info.folders_remove ? folders_for_account(explicit_remove, *account, missing)
                                                  : folders_of_types(remove_types, *account);
        // All or nothing for each account: one lacking folder leaves out all its items. Otherwise
        // a move could take mail out of one label without putting it into the other. Two lacking
        // labels are joined as "Work", "Bills" in the notice.
        if (!missing.empty()) {
            std::string names;
            for (const auto& name : missing) names += (names.empty() ? "\"" : ", \"") + name + "\"";
            left_alone.push_back(format_text("%s has no %s: its conversations were left as they were.", {mail, names}));
            continue;
        }
        // A record names either threads or messages, so a group that mixes them is dropped whole.
        if (!all_of_kind<CVTThread>(group) && !all_of_kind<CVTMessage>(group)) {
            vantor::log_error("thread_message not account");
            continue;
        }
        slice.threads_messages = group;
        slices.push_back(std::move(slice));
    }

    // One notice covers all the accounts left out, a line for each. It has to come before the
    // check for empty slices, so that the user hears the reason even when the request then throws.
    if (!left_alone.empty()) {
        std::string text;
        for (const auto& line : left_alone) text += (text.empty() ? "" : "\n") + line;
        vantor::log_warn("actions left accounts alone: " + text);
        tell_user(text);
    }
    if (slices.empty()) {
        vantor::log_warn("no account_actions for action");
        // Nothing could be placed: a record of the kind alone would only fail when run, so the request fails
        // here and its caller hears why.
        throw CVTError(action_error::missing_account);
    }
    if (slices.size() == 1) return {shadow_of(*create_account_action(slices.front(), info.action_type, transaction))};

    // Each account gets its own top record first. With two accounts, where the first needs one
    // record and the second three, the tree is an act_account_group over a plain record and an
    // act_group, with the three below that.
    std::vector<std::shared_ptr<CVTAction>> tops;
    for (const auto& slice : slices) tops.push_back(create_account_action(slice, info.action_type, transaction));
    auto parent = group_parent(cvt_action_type::act_account_group, transaction);
    parent->set_action_account_group(1);
    // One command over several accounts is one undo step, as it is over one.
    bool invertible = std::ranges::all_of(tops, [](const auto& top) { return top->action_is_undoable() == 1; });
    parent->set_action_is_undoable(invertible ? 1 : 0);
    parent->set_action_is_redoable(invertible ? 1 : 0);
    for (const auto& top : tops) link_child(parent, top);
    return {shadow_of(*parent)};
}

std::vector<std::shared_ptr<CVTAction>> CVTActionCreateDataOperation::create_folder_actions(
    const CVTAccountFolderAction& slice, cvt_action_type kind, bool no_draft_upload, os::Transaction& transaction) {
    std::vector<std::shared_ptr<CVTAction>> records;
    const auto& items = slice.threads_messages;
    ThreadRows local;
    // Asked once for the whole slice, not once per group. With no_draft_upload the set stays
    // empty, and create_group_actions does not look at it then.
    if (!no_draft_upload) local = threads_with_local_messages(items, transaction);
    // The last group takes what is left, and the minimum keeps its end inside the list. If
    // group_size were 50, 120 items would make groups of 50, 50 and 20. No items means no groups
    // and an empty result.
    for (std::size_t start = 0; start < items.size(); start += group_size) {
        auto end = std::min(items.size(), start + group_size);
        std::vector<Item> group(items.begin() + static_cast<std::ptrdiff_t>(start), items.begin() + static_cast<std::ptrdiff_t>(end));
        auto made = create_group_actions(slice, group, kind, no_draft_upload, local, transaction);
        records.insert(records.end(), made.begin(), made.end());
    }
    // The rows the new records hide, for all the groups at once.
    if (all_of_kind<CVTThread>(items)) {
        std::vector<std::shared_ptr<CVTThread>> threads;
        // The static cast relies on the check just above, which found each item to be a thread.
        // Slices of messages skip this step.
        for (const auto& item : items) threads.push_back(std::static_pointer_cast<CVTThread>(item));
        CVTSortThreadUtility::apply_pending_actions(threads, transaction);
    }
    return records;
}

std::shared_ptr<CVTAction> CVTActionCreateDataOperation::create_action(const CVTAccountFolderAction& slice,
                                                                       cvt_action_type kind,
                                                                       os::Transaction& transaction) {
    auto action = new_action(kind, transaction);
    action->set_action_account(slice.account);
    action->set_action_current_folder(slice.current_folder);
    // Only a change that can be taken back is an undo step: an open or a delete must not bury the last one.
    std::int16_t invertible = CVTActionUtility::can_invert(kind) ? 1 : 0;
    action->set_action_is_undoable(invertible);
    action->set_action_is_redoable(invertible);
    action->set_action_is_retryable(1);

    // Filled only when the items are threads. The flag step at the end loops over this list, so
    // for messages it has nothing to go through.
    std::vector<std::shared_ptr<CVTThread>> threads;
    if (all_of_kind<CVTThread>(slice.threads_messages)) {
        for (const auto& item : slice.threads_messages) threads.push_back(std::static_pointer_cast<CVTThread>(item));
        action->set_action_threads(threads);
    } else if (all_of_kind<CVTMessage>(slice.threads_messages)) {
        std::vector<std::shared_ptr<CVTMessage>> messages;
        for (const auto& item : slice.threads_messages) messages.push_back(std::static_pointer_cast<CVTMessage>(item));
        action->set_action_messages(messages);
    } else {
        // Items of mixed kinds end up here, and the record then names neither threads nor
        // messages. create_actions drops such groups before they get this far.
        vantor::log_error("create_action missing threads_messages");
    }
    action->set_action_folders_add(slice.folder_add);
    // For this kind the slice's removal list is not used: the items leave the folder they are
    // viewed in. Seen from a label, the record removes that label; seen from all mail, or with no
    // current folder, it removes nothing.
    if (kind == cvt_action_type::move_to_inbox) {
        bool from_all_mail = slice.current_folder && slice.current_folder->folderType_case() == folder_type::all_mail;
        action->set_action_folders_remove(from_all_mail || !slice.current_folder ? Folders{} : Folders{slice.current_folder});
    } else {
        action->set_action_folders_remove(slice.folder_remove);
    }
    // Worked out from the record itself, so it must follow the setters above. Asked earlier, it
    // would judge a record whose folders are not yet filled in.
    action->set_action_temp_remove_folder(CVTActionUtility::removes_from_folder(*action) ? 1 : 0);

    using enum cvt_action_type;
    if (kind == mark_as_read || kind == mark_as_unread || kind == mark_as_starred || kind == mark_as_unstarred) {
        // A set, because the calls for different threads may report the same changed thread. Each
        // is then refreshed once, and only after the flags of all the threads have been applied.
        std::set<std::shared_ptr<CVTThread>> touched;
        for (const auto& thread : threads) {
            for (auto& changed : CVTSortThreadUtility::apply_flag_action(thread, std::string(raw_value(kind)))) {
                touched.insert(changed);
            }
        }
        for (const auto& thread : touched) CVTThreadUtility::refresh_thread(thread, transaction);
    }
    return action;
}

std::shared_ptr<CVTAction> CVTActionCreateDataOperation::create_calendar_action(
    const std::shared_ptr<CVTAttachment>& attachment, cvt_action_type kind, calendar_action answer,
    os::Transaction& transaction) {
    auto own = transaction.fetch_existing<CVTAttachment>(attachment);
    if (!own) throw CVTError(data_error::missing_attachment);
    auto action = new_action(kind, transaction);
    // An attachment without a message leaves the account unset, and the record is still made.
    if (auto message = own->message()) action->set_action_account(message->account());
    action->set_action_attachment(own);
    action->set_attachment_calendar_action(static_cast<std::int16_t>(answer));
    // The uid is what the calendar operation later finds the event by. With the answer none the
    // event is not looked up, and an attachment that yields no event leaves the uid unset.
    if (answer != calendar_action::none) {
        if (auto event = CVTAttachmentUtility::calendar_event(*own)) action->set_attachment_calendar_event_uid(event->uid);
    }
    return action;
}

}  // namespace vantor
