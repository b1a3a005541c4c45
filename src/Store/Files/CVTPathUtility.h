#pragma once
#include <optional>
#include <string>

namespace vantor {

class CVTAccount;
class CVTAttachment;
class CVTBase;
class CVTMessage;
class CVTSignature;

// The one place that knows where the files of records live. Under the configuration's "Files" folder each
// account (or alias) has a folder named by its zguid with "aainfo.txt", "AIcon", "AMessages" and
// "ASignatures"; a message's files lie in "AMessages"/<zguid> ("local_" + zguid for a draft), a signature's
// in "ASignatures"/<zguid>. Each attachment gets a folder of its own, named by its zguid, inside its
// message's or signature's folder, so that two attachments with the same name never share a file.
// Errors are CVTError values.
struct CVTPathUtility {
    static constexpr const char* messages_folder_name = "AMessages";
    static constexpr const char* signatures_folder_name = "ASignatures";
    static constexpr const char* local_message_prefix = "local_";  // a draft's message folder

    static std::string account_folder(const CVTAccount& account);
    static std::string message_folder(const CVTMessage& message, bool create);
    static std::string signature_folder(const CVTSignature& signature);
    // The file of an attachment; creates its message's folders (never a signature's folder).
    static std::string attachment_path(const CVTAttachment& attachment);
    // Where a rendered page of the record goes: app_render_path / zguid ("guid" without one).
    static std::string render_file_path(const CVTBase& record);
    // The desktop's Downloads folder; when the desktop names none (or names the home folder, which means
    // none), "Downloads" in the home folder, made private when missing. None when that cannot be had.
    static std::optional<std::string> downloads_url();
    static std::optional<std::string> downloads_folder_for(const char* desktop_folder, const std::filesystem::path& home);

    static std::string create_account_folders(const CVTAccount& account);
    static std::string create_signature_folder(const CVTSignature& signature);

    // Remove the folders of a record being deleted: inside a transaction, once it has committed (a rollback
    // keeps them); failures are logged, never thrown.
    static void clean_message_folder(const CVTMessage& message);
    static void clean_account_folder(const CVTAccount& account);
    // Removes the attachment's own folder with its file (after the commit inside a transaction); failures
    // are logged with the prefix, never thrown.
    static void clean_attachment_folder(const CVTAttachment& attachment, const std::string& log_prefix);
};

}  // namespace vantor
