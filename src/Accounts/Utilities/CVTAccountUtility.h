#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantor {

class CVTAccount;
class CVTFolder;

// Where the avatar cache keeps an account's picture, and the bytes to draw it from.
struct CVTAvatarSource {
    std::string cache_key;
    std::vector<std::uint8_t> data;
};

// Look-ups from an account record to its folders, name, picture and own addresses. They read live records:
// call them in the transaction or on the thread that owns the records.
struct CVTAccountUtility {
    // Addresses are kept and compared trimmed of spaces and tabs and lower-cased.
    static std::string normalized_mail(const std::string& mail);
    static bool same_mail(const std::optional<std::string>& a, const std::optional<std::string>& b);

    static std::shared_ptr<CVTFolder> folder_of_type(const CVTAccount& account, std::int16_t folder_type);
    static std::shared_ptr<CVTFolder> folder_with_label_id(const std::string& label_id, const CVTAccount& account);
    static std::shared_ptr<CVTFolder> folder_with_zguid(const std::string& zguid, const CVTAccount& account);

    // The name when it has a character other than spaces and tabs (as stored), else the address, else "".
    static std::string display_name(const CVTAccount* account);

    // The picture to draw at 256 by 256 (an alias shows its owner's); nothing without address or picture.
    static std::optional<CVTAvatarSource> account_avatar(const CVTAccount* account);
    // Forgets the cached picture of the account (an alias: its owner's) so the next display draws it anew.
    static void remove_cached_avatar(const CVTAccount* account);
    // "<mail>_64.0_false_256_256": the avatar cache's key of an account's picture.
    static std::string avatar_cache_key(const std::string& mail);

    // A path no folder of the account has: the base, else base_1 ... base_999; nothing when all are taken.
    static std::optional<std::string> unique_folder_path(const CVTAccount& account, const std::string& base);

    // The account's own address and its aliases' addresses, lower-cased.
    static std::set<std::string> account_mail_set(const CVTAccount& account);
    // Each account followed by its aliases.
    static std::vector<std::shared_ptr<CVTAccount>> accounts_with_aliases(
        const std::vector<std::shared_ptr<CVTAccount>>& accounts);
    // The account or alias owning one of the addresses; nothing when none does.
    static std::shared_ptr<CVTAccount> account_matching_mails(const std::set<std::string>& mails,
                                                              const std::vector<std::shared_ptr<CVTAccount>>& accounts);
};

}  // namespace vantor
