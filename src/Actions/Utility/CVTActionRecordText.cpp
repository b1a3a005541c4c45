/*
 * Turns one stored action into the title, subject and detail lines of the actions window.
 * CVTActionRecordText::of reads the record and its relations without changing them, takes action
 * names from the presentation table through type_name, and appends the optional parts only where
 * the record has them.
 */
#include "CVTActionRecordText.h"

#include "Actions/Utility/CVTActionUtility.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Core/Utilities/DateFormatter.h"
#include "Platform/Foundation/Localization.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

namespace {

// A missing or unknown raw type falls back to none, which has no table row, so the name is the one
// a new CVTActionUIInfo holds.
std::string type_name(const std::optional<std::string>& raw) {
    auto type = raw ? action_type_from_raw(*raw) : std::nullopt;
    return CVTActionUtility::ui_info(type.value_or(cvt_action_type::none))->name;
}

const char* state_name(cvt_action_run_state state) {
    switch (state) {
        case cvt_action_run_state::created: return _("created");
        case cvt_action_run_state::running: return _("running");
        // TRANSLATORS: the state of an action waiting for its next try, spelt as the actions window shows it.
        case cvt_action_run_state::retryng: return _("retryng");
        case cvt_action_run_state::done: return _("done");
        case cvt_action_run_state::failed: return _("failed");
        case cvt_action_run_state::canceled: return _("canceled");
    }
    // Reached only by a value outside the enumeration.
    return _("created");
}

const char* flag(bool on) { return on ? _("true") : _("false"); }

// The first subject found wins, searched in the order threads, messages, draft. A subject from a
// thread stands alone; the other two get a suffix that names their source. With none the result is
// empty.
std::string subject_of(const CVTAction& action) {
    for (auto& thread : action.action_threads()) {
        for (auto& message : thread->messages()) {
            if (auto subject = message->subject()) return *subject;
        }
    }
    for (auto& message : action.action_messages()) {
        if (auto subject = message->subject()) return format_text("%s, Type: Message", *subject);
    }
    if (auto draft = action.draft()) {
        if (auto subject = draft->subject()) return format_text("%s, Type: Draft", *subject);
    }
    return {};
}

void append_folders(std::string& line, const std::string& label, const std::vector<std::shared_ptr<CVTFolder>>& folders) {
    if (folders.empty()) return;
    line += label;
    for (auto& folder : folders) line += " " + CVTFolderUtility::folder_name(folder.get()) + ", ";
    // Drops only the last space, so the comma stays: folders A and B after "Add:" give "Add: A,
    // B,".
    line.pop_back();
}

// Medium date and time, today and yesterday by name, in the zone current when first used.
const DateFormatter& shared_date_formatter() {
    static const DateFormatter formatter =
        DateFormatter::with_styles(DateFormatter::Style::medium_style, DateFormatter::Style::medium_style, true);
    return formatter;
}

}  // namespace

CVTActionRecordText CVTActionRecordText::of(const CVTAction& action) {
    CVTActionRecordText text;
    // A stored state that matches no case is shown as created.
    auto state = action.action_run_state_case().value_or(cvt_action_run_state::created);

    text.name = type_name(action.action_type());
    if (action.action_is_undo() == 1) text.name += std::string(" ") + _("(Undo)");
    if (action.action_is_redo() == 1) text.name += std::string(" ") + _("(Redo)");
    auto subs = action.sub_actions();
    for (auto& sub : subs) text.name += " " + type_name(sub->action_type()) + ",";
    // Removes the comma after the last sub-action: a group of archive and trash reads "Group
    // Archive, Trash". Without the check, an action with no sub-actions would lose the last letter
    // of its name.
    if (!subs.empty()) text.name.pop_back();
    auto error = action.action_error();
    // The error is shown only in the failed state, so one left on a record that is running again
    // stays out of the title.
    if (state == cvt_action_run_state::failed && error && !error->empty()) text.name += " - " + format_text("Error: %s", localized(*error));

    text.subject = subject_of(action);

    std::string& detail = text.detail;
    append_folders(detail, _("Add:"), action.action_folders_add());
    append_folders(detail, std::string(" ") + _("Remove:"), action.action_folders_remove());
    if (action.action_retry() > 0) detail += " " + format_text("Retry: %s", std::to_string(action.action_retry()));
    // A single thread is the ordinary case and is not counted in the line.
    if (auto threads = action.action_threads().size(); threads > 1)
        detail += " " + format_text("Threads: %s", std::to_string(threads));
    detail += " " + format_text("State: %s", state_name(state)) + ",";
    detail += " " + format_text("Retryable: %s", flag(action.action_is_retryable() == 1)) + ",";
    // The stored flag is the negative one: a no-run of 0 shows as "Run: true".
    detail += " " + format_text("Run: %s", flag(action.action_no_run() == 0)) + ",";
    if (auto date = action.date()) detail += " " + format_text("Date: %s", shared_date_formatter().format(*date));
    return text;
}

}  // namespace vantor
