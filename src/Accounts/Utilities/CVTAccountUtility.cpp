/*
 * Answers questions about an account record by walking its folders and aliases and comparing text.
 * The folder look-ups share one guarded read of the relation, so a store error turns into an empty
 * answer instead of an exception. Address comparisons go through one Unicode lower-casing helper,
 * and the picture methods first resolve an alias to its owner, so both use the owner's cache key.
 * Nothing is cached here: the relations are read again on each call.
 */
#include "CVTAccountUtility.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Accounts/Services/CVTAccountsHooks.h"
#include "Core/Utilities/AsciiText.h"
#include "Core/Singletons/Log.h"
#include "Platform/ObjectStore/StoreError.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {

namespace {
// The root locale keeps the result independent of the user's language; under Turkish rules, for
// example, "I" would become a dotless i and addresses would stop matching.
std::string unicode_lower(const std::string& text) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}

// The account's folders; nothing (with the warning) when the relation cannot be read.
std::optional<std::vector<std::shared_ptr<CVTFolder>>> folders_of(const CVTAccount& account) {
    try {
        return account.folders();
    } catch (const os::StoreError&) {
        log_warn("missing folders");
        return std::nullopt;
    }
}

// An alias is itself an account by type, so it is answered with an empty list before its own
// relation is touched. A store error also counts as having no aliases, here without a warning.
std::vector<std::shared_ptr<CVTAlias>> aliases_of(const CVTAccount& account) {
    if (dynamic_cast<const CVTAlias*>(&account)) return {};
    try {
        return account.aliases();
    } catch (const os::StoreError&) {
        return {};
    }
}

// The record whose picture and address stand for the account: an alias's owner.
const CVTAccount* picture_owner(const CVTAccount* account, std::shared_ptr<CVTAccount>& keep) {
    if (!account) return nullptr;
    if (auto* alias = dynamic_cast<const CVTAlias*>(account)) {
        keep = alias->account();
        return keep.get();
    }
    return account;
}
}  // namespace

std::string CVTAccountUtility::normalized_mail(const std::string& mail) { return unicode_lower(trim_blanks(mail)); }

bool CVTAccountUtility::same_mail(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return false;
    return normalized_mail(*a) == normalized_mail(*b);
}

std::shared_ptr<CVTFolder> CVTAccountUtility::folder_of_type(const CVTAccount& account, std::int16_t folder_type) {
    auto folders = folders_of(account);
    if (!folders) return nullptr;
    // When several folders have the type, the first in the relation's order wins.
    for (auto& folder : *folders) {
        if (folder->folderType() == folder_type) return folder;
    }
    return nullptr;
}

std::shared_ptr<CVTFolder> CVTAccountUtility::folder_with_label_id(const std::string& label_id,
                                                                   const CVTAccount& account) {
    auto folders = folders_of(account);
    if (!folders) return nullptr;
    for (auto& folder : *folders) {
        if (folder->gmailLabelId() == label_id) return folder;
    }
    return nullptr;
}

std::shared_ptr<CVTFolder> CVTAccountUtility::folder_with_zguid(const std::string& zguid, const CVTAccount& account) {
    auto folders = folders_of(account);
    if (!folders) return nullptr;
    for (auto& folder : *folders) {
        if (folder->zguid() == zguid) return folder;
    }
    return nullptr;
}

std::string CVTAccountUtility::display_name(const CVTAccount* account) {
    if (!account) return {};
    auto name = account->name();
    // The blank test works on a trimmed copy; a name of "  " falls through to the address, while "
    // Ann" is returned with its space.
    if (name && !trim_blanks(*name).empty()) return *name;
    return account->mail().value_or("");
}

std::string CVTAccountUtility::avatar_cache_key(const std::string& mail) { return mail + "_64.0_false_256_256"; }

std::optional<CVTAvatarSource> CVTAccountUtility::account_avatar(const CVTAccount* account) {
    std::shared_ptr<CVTAccount> keep;
    const CVTAccount* owner = picture_owner(account, keep);
    if (!owner) return std::nullopt;
    auto mail = owner->mail();
    auto data = owner->imageData();
    // An empty picture counts as none, so a returned source has at least one byte to draw from.
    if (!mail || !data || data->empty()) return std::nullopt;
    return CVTAvatarSource{avatar_cache_key(*mail), *data};
}

void CVTAccountUtility::remove_cached_avatar(const CVTAccount* account) {
    std::shared_ptr<CVTAccount> keep;
    const CVTAccount* owner = picture_owner(account, keep);
    if (!owner) return;
    auto mail = owner->mail();
    if (!mail) return;
    auto& hooks = CVTAccountsHooks::shared();
    // The hook is optional; while it is unset the call does nothing.
    if (hooks.remove_cached_image) hooks.remove_cached_image(avatar_cache_key(*mail));
}

std::optional<std::string> CVTAccountUtility::unique_folder_path(const CVTAccount& account, const std::string& base) {
    std::string candidate = base;
    // The number lags one round behind the test: round 1 tries the base, round 2 base_1, and round
    // 1000 base_999. If that is taken too, n is above 999 and the search ends. Folders that cannot
    // be read end it at once with the current candidate.
    for (int n = 1;; ++n) {
        auto folders = folders_of(account);
        if (!folders) return candidate;
        bool taken = false;
        for (auto& folder : *folders) {
            if (folder->path() == candidate) {
                taken = true;
                break;
            }
        }
        if (!taken) return candidate;
        if (n > 999) return std::nullopt;
        candidate = base + "_" + std::to_string(n);
    }
}

std::set<std::string> CVTAccountUtility::account_mail_set(const CVTAccount& account) {
    std::set<std::string> mails;
    // Case is folded here but blanks are kept, unlike in normalized_mail. Addresses differing in
    // case alone become one entry.
    if (auto mail = account.mail()) mails.insert(unicode_lower(*mail));
    for (auto& alias : aliases_of(account)) {
        if (auto mail = alias->mail()) mails.insert(unicode_lower(*mail));
    }
    return mails;
}

std::vector<std::shared_ptr<CVTAccount>> CVTAccountUtility::accounts_with_aliases(
    const std::vector<std::shared_ptr<CVTAccount>>& accounts) {
    std::vector<std::shared_ptr<CVTAccount>> out;
    for (auto& account : accounts) {
        // Null entries are dropped, so the result holds no null from the input list.
        if (!account) continue;
        out.push_back(account);
        for (auto& alias : aliases_of(*account)) out.push_back(alias);
    }
    return out;
}

std::shared_ptr<CVTAccount> CVTAccountUtility::account_matching_mails(
    const std::set<std::string>& mails, const std::vector<std::shared_ptr<CVTAccount>>& accounts) {
    for (const auto& raw : mails) {
        auto address = unicode_lower(raw);
        for (auto& account : accounts) {
            if (!account) continue;
            if (auto mail = account->mail(); mail && unicode_lower(*mail) == address) return account;
            for (auto& alias : aliases_of(*account)) {
                if (auto mail = alias->mail(); mail && unicode_lower(*mail) == address) return alias;
            }
        }
    }
    return nullptr;
}

}  // namespace vantor
