/*
 * Works out where the files of accounts, messages, signatures and attachments live, and creates or
 * deletes those folders. The paths nest: the account's folder under the configured files folder,
 * then a message or signature folder, then one for the attachment, named after the records'
 * zguids. Deeper paths are built from the ones above, so a missing owner or zguid surfaces as a
 * thrown CVTError. The clean methods catch such exceptions and log them, and delete through one
 * helper that waits for the record's transaction.
 */
#include "CVTPathUtility.h"

#include <glib.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "Core/Config/CVTConfig.h"
#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"
#include "Platform/ObjectStore/Context.h"
#include "Platform/System/Paths.h"
#include "SafeFileName.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTSignatureAttachment.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void throw_file_error(const std::error_code& ec, const fs::path& path) {
    throw CVTError::platform(error_domain::file, ec.value(), ec.message() + ": " + path.string());
}

// The zguid becomes a folder name, so an absent one and one that fails is_safe_component are
// refused with the same error.
std::string required_zguid(const std::optional<std::string>& zguid) {
    if (!zguid || !is_safe_component(*zguid)) throw CVTError(data_error::missing_zguid);
    return *zguid;
}

void create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw_file_error(ec, folder);
}

// Removes a folder tree at once; the text of the failure, or nothing.
std::optional<std::string> remove_tree(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return std::nullopt;
    fs::remove_all(folder, ec);
    if (ec) return ec.message() + ": " + folder.string();
    return std::nullopt;
}

// Runs the removal after the record's transaction commits, or now outside one.
void remove_after_commit(const os::ManagedObject& record, fs::path folder, std::string prefix) {
    // Taken now, because the work may run after the commit, when the record may no longer be
    // readable; the work holds only text and a path, not the record.
    std::string description = record.description();
    auto work = [folder = std::move(folder), prefix = std::move(prefix), description] {
        if (auto failure = remove_tree(folder)) log_error(prefix + description + " " + *failure);
    };
    try {
        auto& context = record.context();
        // A deleted tree cannot be brought back, so inside a writable transaction the deletion
        // waits for the commit. With a context that is not writable it runs at once, below.
        if (context.is_writable()) {
            context.after_commit(std::move(work));
            return;
        }
    } catch (const os::StoreError&) {
        // Not in a transaction: nothing to wait for.
    }
    work();
}
}  // namespace

std::string CVTPathUtility::account_folder(const CVTAccount& account) {
    const auto& files = CVTConfig::shared().app_file_path;
    if (!files) throw CVTError(path_error::invalid_file_path);
    return (fs::path(*files) / required_zguid(account.zguid())).string();
}

// With create false the path is only computed, which lets clean_message_folder ask for it without
// making the folder.
std::string CVTPathUtility::message_folder(const CVTMessage& message, bool create) {
    auto account = message.account();
    if (!account) throw CVTError(data_error::missing_account);
    std::string zguid = required_zguid(message.zguid());
    // Local drafts carry a prefix before the zguid; the start-up sweep strips the same prefix to
    // find the record, so both must agree.
    bool local = message.as_local_draft() != nullptr;
    fs::path folder = fs::path(account_folder(*account)) / messages_folder_name / ((local ? local_message_prefix : "") + zguid);
    if (create) {
        std::error_code ec;
        if (!fs::exists(folder, ec)) create_folder(folder);
    }
    return folder.string();
}

std::string CVTPathUtility::signature_folder(const CVTSignature& signature) {
    auto account = signature.account();
    if (!account) throw CVTError(data_error::missing_account);
    std::string zguid = required_zguid(signature.zguid());
    return (fs::path(account_folder(*account)) / signatures_folder_name / zguid).string();
}

// Returns the full path of the attachment's file and, for a message attachment, creates the
// folders leading to it. The file itself is not created.
std::string CVTPathUtility::attachment_path(const CVTAttachment& attachment) {
    std::string file_name = safe_file_name(attachment.name().value_or(""));
    if (file_name.empty()) {
        auto zguid = attachment.zguid();
        file_name = zguid && is_safe_component(*zguid) ? *zguid : "no_name";
    }
    // The attachment's own folder keeps same-named attachments of one message apart.
    std::string own = required_zguid(attachment.zguid());
    fs::path folder;
    if (attachment.is_signature() == 0) {
        auto message = attachment.message();
        if (!message) throw CVTError(data_error::missing_message);
        folder = join_inside(message_folder(*message, true), own);
        create_folder(folder);
    } else {
        auto* signature_attachment = dynamic_cast<const CVTSignatureAttachment*>(&attachment);
        auto signature = signature_attachment ? signature_attachment->signature() : nullptr;
        if (!signature) throw CVTError(data_error::missing_signature);
        fs::path signature_root = signature_folder(*signature);
        folder = join_inside(signature_root, own);
        std::error_code ec;
        // The attachment's folder is made only if the signature's own folder already exists, so
        // create_signature_folder has to come first; otherwise the returned path lies in a folder
        // that is not there.
        if (fs::is_directory(signature_root, ec)) create_folder(folder);
    }
    return join_inside(folder, file_name).string();
}

// Records without a usable zguid share the name "guid"; nothing is created here.
std::string CVTPathUtility::render_file_path(const CVTBase& record) {
    const auto& render = CVTConfig::shared().app_render_path;
    if (!render) throw CVTError(render_error::missing_render_path);
    auto zguid = record.zguid();
    return (fs::path(*render) / (zguid && is_safe_component(*zguid) ? *zguid : std::string("guid"))).string();
}

std::optional<std::string> CVTPathUtility::downloads_url() {
    // GLib may return null when no such folder is set, and keeps ownership of the string;
    // downloads_folder_for handles the null and copies the text.
    return downloads_folder_for(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), paths::home());
}

std::optional<std::string> CVTPathUtility::downloads_folder_for(const char* desktop_folder, const fs::path& home) {
    std::error_code ec;
    // A desktop setting that points at the home folder itself counts as unset. A path that cannot
    // be compared, such as one that does not exist, is returned as it stands.
    if (desktop_folder && *desktop_folder && !fs::equivalent(desktop_folder, home, ec)) return std::string(desktop_folder);
    fs::path folder = home / "Downloads";
    // True only for a folder just made, so the owner-only permissions are not applied to one that
    // was already there.
    if (fs::create_directory(folder, ec)) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        log_error("no Downloads folder " + folder.string());
        return std::nullopt;
    }
    return folder.string();
}

std::string CVTPathUtility::create_account_folders(const CVTAccount& account) {
    fs::path folder = account_folder(account);
    std::error_code ec;
    // Refused before anything is written, so the files of an existing account folder are not
    // overwritten.
    if (fs::exists(folder, ec)) throw CVTError(path_error::already_exist);
    create_folder(folder);
    for (const char* sub : {"AIcon", messages_folder_name, signatures_folder_name}) create_folder(folder / sub);
    if (auto image = account.imageData()) {
        std::ofstream icon(folder / "AIcon" / "icon.png", std::ios::binary | std::ios::trunc);
        icon.write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
        if (!icon) throw_file_error(std::make_error_code(std::errc::io_error), folder / "AIcon" / "icon.png");
    }
    // Written to a side file and renamed, so a reader never sees half of it.
    std::string info = std::string(account.alias() ? "alias" : "account") + ": " + account.mail().value_or("None");
    fs::path target = folder / "aainfo.txt";
    fs::path side = folder / ".aainfo.txt.partial";
    {
        // The inner block closes the stream, which flushes it, before the rename below.
        std::ofstream out(side, std::ios::binary | std::ios::trunc);
        out << info;
        if (!out) throw_file_error(std::make_error_code(std::errc::io_error), side);
    }
    fs::rename(side, target, ec);
    if (ec) throw_file_error(ec, target);
    return folder.string();
}

std::string CVTPathUtility::create_signature_folder(const CVTSignature& signature) {
    fs::path folder = signature_folder(signature);
    std::error_code ec;
    if (!fs::exists(folder, ec)) create_folder(folder);
    return folder.string();
}

void CVTPathUtility::clean_message_folder(const CVTMessage& message) {
    try {
        // Without an account message_folder would throw and log an error, so this returns quietly.
        if (!message.account()) return;
        fs::path folder = message_folder(message, false);
        remove_after_commit(message, folder, "error cleaning message ");
    } catch (const std::exception& e) {
        log_error("error cleaning message " + message.description() + " " + e.what());
    }
}

void CVTPathUtility::clean_account_folder(const CVTAccount& account) {
    try {
        fs::path folder = account_folder(account);
        remove_after_commit(account, folder, "error cleaning account ");
    } catch (const std::exception& e) {
        log_error("error cleaning account " + account.description() + " " + e.what());
    }
}

void CVTPathUtility::clean_attachment_folder(const CVTAttachment& attachment, const std::string& log_prefix) {
    try {
        // The file's parent is the attachment's own folder, so its siblings stay. For a message
        // attachment, working out the path also creates that folder if it was missing.
        fs::path folder = fs::path(attachment_path(attachment)).parent_path();
        remove_after_commit(attachment, folder, log_prefix);
    } catch (const std::exception& e) {
        log_error(log_prefix + attachment.description() + " " + e.what());
    }
}

}  // namespace vantor
