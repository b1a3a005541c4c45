/*
 * Looks up the avatar already stored for a sender, without starting a fetch. The record step reads
 * the sender's CVTIcon record and names the source to read from; the file step then loads that
 * source's file. A record that is new, not yet at fetched 2 or without any source flag leads to
 * the initials picture of the person module instead. The answer tells the two paths apart by
 * ir_person.
 */
#include "CVTIconGetOperation.h"

#include <filesystem>

#include "Core/Operations/CVTComposite.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTIcon.h"

namespace vantor {

namespace {

// A file that cannot be decoded or has no pixels counts as no picture.
std::optional<CVTImagePath> image_at(const std::string& path) {
    auto image = load_image_file(path);
    if (!image || image->width() == 0 || image->height() == 0) return std::nullopt;
    return CVTImagePath{std::move(image), path};
}

}  // namespace

// Both fields must be set, though the name may be empty. The returned answer is valid only when a
// finished fetch left at least one flag; otherwise the file step turns to the initials.
CVTIconFetch CVTIconGetDataOperation::run(os::Transaction& transaction) {
    if (!mail || !user_name) throw CVTError(operation_error::invalid_input);
    CVTIconFetch answer;
    answer.mail = normalised_key(*mail);
    answer.name = normalised_key(*user_name);
    auto record = transaction.fetch_one<CVTIcon>(os::fetch_of<CVTIcon>().where(CVTIcon::k_mail == *answer.mail));
    if (!record) {
        // The fetch job's record step looks records up but creates none, so this is what lets it
        // find the sender later.
        record = transaction.create<CVTIcon>();
        record->set_mail(*answer.mail);
        return answer;
    }
    // Before 2 the flags do not yet describe a finished fetch, so they are not read.
    if (record->fetched() != 2) return answer;
    if (auto stored = record->mail()) answer.mail = *stored;
    // The order decides when several flags are set, and it matches the order in which the sources
    // are asked: with gravatar and storage both 1, Gravatar wins.
    const std::pair<std::int16_t, icon_module_type> flags[] = {{record->contact(), icon_module_type::icon_contacts},
                                                               {record->gmail(), icon_module_type::icon_gmail},
                                                               {record->gravatar(), icon_module_type::icon_gravatar},
                                                               {record->storage(), icon_module_type::icon_storage}};
    for (const auto& [flag, type] : flags) {
        if (flag >= 1) {
            answer.icon_type = type;
            answer.valid = true;
            break;
        }
    }
    return answer;
}

// Loads exactly the variant asked for: when the grey file is missing, the coloured one does not
// stand in for it.
std::optional<CVTImagePath> CVTIconGetDiskOperation::plain_lookup(const CVTGetIconInfo& info, const CVTIconFetch& fetch) {
    if (!info.icon_path || !info.icon_extension) return std::nullopt;
    auto path = icon_file_path(*info.icon_path, *info.icon_extension, fetch, info.bw);
    if (!path) return std::nullopt;
    return image_at(*path);
}

// The record says that Gmail gave a picture but not through which account, so the account folders
// are searched for the sender's file name. The first folder that has the file decides, in whatever
// order the directory is listed.
std::optional<CVTImagePath> CVTIconGetDiskOperation::gmail_lookup(const CVTGetIconInfo& info, const CVTIconFetch& fetch) {
    if (!fetch.mail || !info.gmail_path || !info.icon_extension) return std::nullopt;
    auto name = safe_path_segment(*fetch.mail + (info.bw ? ".bw" : "") + "." + *info.icon_extension);
    if (!name) return std::nullopt;
    std::error_code ec;
    std::filesystem::directory_iterator entries(*info.gmail_path, ec);
    if (ec) return std::nullopt;
    for (const auto& entry : entries) {
        auto folder = entry.path().filename().string();
        // Hidden entries are no account folders; icon_file_path refuses account names that start
        // with a dot.
        if (folder.empty() || folder.front() == '.') continue;
        auto candidate = entry.path() / *name;
        if (std::filesystem::exists(candidate, ec)) return image_at(candidate.string());
    }
    return std::nullopt;
}

std::optional<CVTImagePath> CVTIconGetDiskOperation::domain_lookup(const CVTGetIconInfo& info, CVTIconFetch& fetch) {
    if (!fetch.mail) return std::nullopt;
    if (auto parent = mail_parent_domain(*fetch.mail)) {
        fetch.domain = parent;
        if (auto found = plain_lookup(info, fetch)) return found;
    }
    auto domain = mail_domain(*fetch.mail);
    if (!domain) return std::nullopt;
    fetch.domain = domain;
    return plain_lookup(info, fetch);
}

void CVTIconGetDiskOperation::execute() {
    if (!icon_fetch || !icon_info || !icon_info->mail || !icon_info->user_name) {
        throw CVTError(operation_error::invalid_input);
    }
    CVTGetIconResult result;
    result.ir_mail = icon_info->mail;
    if (icon_fetch->valid) {
        std::optional<CVTImagePath> found;
        switch (icon_fetch->icon_type) {
            case icon_module_type::icon_storage:
                found = domain_lookup(*icon_info, *icon_fetch);
                if (!found) found = plain_lookup(*icon_info, *icon_fetch);
                break;
            case icon_module_type::icon_gmail: found = gmail_lookup(*icon_info, *icon_fetch); break;
            case icon_module_type::icon_contacts:
            case icon_module_type::icon_gravatar: found = plain_lookup(*icon_info, *icon_fetch); break;
        }
        // When the record names a source but its file is gone, the result has no picture and
        // ir_person stays false; the initials are not used here.
        if (found) {
            result.ir_image = found->image;
            result.ir_path = found->path;
        }
    } else {
        if (icon_info->person_module) {
            if (auto person = icon_info->person_module->person_icon(*icon_info->mail, *icon_info->user_name, icon_info->bw)) {
                result.ir_image = person->image;
                result.ir_path = person->path;
            }
        }
        // Set even when the person module is absent or draws nothing, so the caller knows that no
        // source picture was recorded.
        result.ir_person = true;
    }
    finish_result(std::move(result));
}

// The request goes to both steps, while the record step's answer reaches the file step through
// feed. The file step's result is the answer of the lookup.
void CVTIconGetOperation::execute() {
    if (!icon_info) throw CVTError(operation_error::invalid_input);
    auto record = make_op<CVTIconGetDataOperation>();
    record->mail = icon_info->mail;
    record->user_name = icon_info->user_name;
    auto disk = make_op<CVTIconGetDiskOperation>();
    disk->icon_info = icon_info;
    feed(record, disk, &CVTIconGetDiskOperation::icon_fetch);
    run_steps(*this, ChildrenRules::one_level(), last_result{}, record, disk);
}

}  // namespace vantor
