#include "CVTActionRecordText.h"

#include "Actions/Utility/CVTActionUtility.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Core/Utilities/DateFormatter.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

namespace {

std::string type_name(const std::optional<std::string>& raw) {
    auto type = raw ? action_type_from_raw(*raw) : std::nullopt;
    return CVTActionUtility::ui_info(type.value_or(cvt_action_type::none))->name;
}

std::string_view state_name(cvt_action_run_state state) {
    switch (state) {
        case cvt_action_run_state::created: return "created";
        case cvt_action_run_state::running: return "running";
        case cvt_action_run_state::retryng: return "retryng";
        case cvt_action_run_state::done: return "done";
        case cvt_action_run_state::failed: return "failed";
        case cvt_action_run_state::canceled: return "canceled";
    }
    return "created";
}

std::string subject_of(const CVTAction& action) {
    for (auto& thread : action.action_threads()) {
        for (auto& message : thread->messages()) {
            if (auto subject = message->subject()) return *subject;
        }
    }
    for (auto& message : action.action_messages()) {
        if (auto subject = message->subject()) return *subject + ", Type: Message";
    }
    if (auto draft = action.draft()) {
        if (auto subject = draft->subject()) return *subject + ", Type: Draft";
    }
    return {};
}

void append_folders(std::string& line, const std::string& label, const std::vector<std::shared_ptr<CVTFolder>>& folders) {
    if (folders.empty()) return;
    line += CVTFolderUtility::localized(label);
    for (auto& folder : folders) line += " " + CVTFolderUtility::folder_name(folder.get()) + ", ";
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
    auto state = action.action_run_state_case().value_or(cvt_action_run_state::created);

    text.name = type_name(action.action_type());
    if (action.action_is_undo() == 1) text.name += " (Undo)";
    if (action.action_is_redo() == 1) text.name += " (Redo)";
    auto subs = action.sub_actions();
    for (auto& sub : subs) text.name += " " + type_name(sub->action_type()) + ",";
    if (!subs.empty()) text.name.pop_back();
    auto error = action.action_error();
    if (state == cvt_action_run_state::failed && error && !error->empty()) text.name += " - Error: " + *error;

    text.subject = subject_of(action);

    std::string& detail = text.detail;
    append_folders(detail, "Add:", action.action_folders_add());
    append_folders(detail, " Remove:", action.action_folders_remove());
    if (action.action_retry() > 0) detail += " Retry: " + std::to_string(action.action_retry());
    if (auto threads = action.action_threads().size(); threads > 1) detail += " Threads: " + std::to_string(threads);
    detail += " State: " + std::string(state_name(state)) + ",";
    detail += std::string(" Retryable: ") + (action.action_is_retryable() == 1 ? "true" : "false") + ",";
    detail += std::string(" Run: ") + (action.action_no_run() != 0 ? "false" : "true") + ",";
    if (auto date = action.date()) detail += " Date: " + shared_date_formatter().format(*date);
    return text;
}

}  // namespace vantor
