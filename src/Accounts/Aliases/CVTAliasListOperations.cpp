/*
 * Brings an account's send-as addresses from Gmail into the store as alias records and signatures.
 * The list operation feeds Gmail's reply to the sync operation, which first merges entry by entry
 * and then gives every remaining record without a signature a plain one. The two outer operations
 * repeat this for several accounts: one takes a list of snapshots, the other first obtains that
 * list from the store.
 */
#include "CVTAliasListOperations.h"

#include <filesystem>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Accounts/Utilities/CVTAliasUtility.h"
#include "CVTAliasGmailOperations.h"
#include "Core/Singletons/Log.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

namespace {
std::string error_text(const std::exception& error) {
    // A CVTError gives its own text; other exceptions fall back to what().
    if (auto* value = dynamic_cast<const CVTError*>(&error)) return value->text();
    return error.what();
}

// The record's Gmail signature: its first signature with signGmail set.
std::shared_ptr<CVTSignature> gmail_signature(const CVTAccount& record) {
    for (auto& signature : record.signatures()) {
        if (signature->signGmail() > 0) return signature;
    }
    return nullptr;
}

// Expects a record without a Gmail signature; it does not look for one itself, so callers check
// with gmail_signature first to avoid duplicates. The HTML may be absent.
void create_gmail_signature(os::Transaction& transaction, const std::shared_ptr<CVTAccount>& record,
                            const std::optional<std::string>& html) {
    auto signature = transaction.create<CVTSignature>();
    signature->set_account(record);
    // A folder that cannot be made leaves the record without flags or text, as before.
    CVTPathUtility::create_signature_folder(*signature);
    signature->set_signGmail(1);
    signature->set_signDefault(1);
    signature->set_signHtml(html);
}
}  // namespace

bool CVTAliasListSyncDataOperation::run(os::Transaction& transaction) {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    auto account = transaction.edit<CVTAccount>(account_shadow->account);
    if (!account) throw CVTError(data_error::missing_account);

    bool changed = false;
    // Without a response the loop runs over an empty vector, and the pass for missing signatures
    // below still takes place.
    for (const auto& send_as : response ? response->send_as : std::vector<gmail::SendAs>{}) {
        // Each entry has its own try block, so one that fails is logged and the rest are still
        // merged.
        try {
            auto address = CVTAccountUtility::normalized_mail(send_as.send_as_email);
            const auto& signature = send_as.signature;
            auto record = CVTAccountQueryUtility::fetch_account_by_mail(address, transaction);
            if (record) {
                if (auto alias = std::dynamic_pointer_cast<CVTAlias>(record); alias && alias->alias() == 1) {
                    auto owner = alias->account();
                    // Owners are compared by object id, so state and type are copied only to
                    // aliases of this account. An alias owned by another account is left
                    // untouched, and neither case counts as a change.
                    if (owner && owner->object_id() == account->object_id()) {
                        alias->set_accountState(account->accountState());
                        alias->set_accountType(account->accountType());
                    }
                    continue;
                }
                if (record->alias() != 0) continue;
                // Another account of the store is that account's own business.
                if (record->object_id() != account->object_id()) continue;
                // An existing Gmail signature is never overwritten. The first sync creates one for
                // the account's own address and reports a change; a second sync with the same list
                // stops here and reports none.
                if (gmail_signature(*record)) continue;
                changed = true;
                create_gmail_signature(transaction, record, signature);
                continue;
            }
            // No record was found under this address, yet it can still match the account's own
            // mail; without this check the account would become an alias of itself.
            if (CVTAccountUtility::same_mail(account->mail(), address)) continue;
            auto alias = CVTAliasUtility::create_alias(address, account, transaction);
            alias->set_name(send_as.display_name);
            if (gmail_signature(*alias)) continue;
            changed = true;
            create_gmail_signature(transaction, alias, signature);
        } catch (const std::exception& error) {
            vantor::log_error("CVTAliasListSyncDataOperation " + error_text(error));
        }
    }

    std::vector<std::shared_ptr<CVTAccount>> owners{account};
    // This pass covers the account together with its aliases, including those that were not in
    // Gmail's reply.
    for (auto& record : CVTAccountUtility::accounts_with_aliases(owners)) {
        if (record->signatures_count() > 0) continue;
        // This signature gets no signGmail flag, so gmail_signature does not find it and a later
        // sync can still add the Gmail one beside it.
        auto signature = transaction.create<CVTSignature>();
        signature->set_account(record);
        try {
            std::filesystem::path folder = CVTPathUtility::signature_folder(*signature);
            // The error code keeps the filesystem calls from throwing. A failed creation is turned
            // into a CVTError so that the catch below logs it; the signature then stays in the
            // store without the default flag.
            std::error_code ec;
            if (!std::filesystem::exists(folder, ec)) {
                std::filesystem::create_directories(folder, ec);
                if (ec) throw CVTError::platform(error_domain::file, ec.value(), ec.message());
            }
            signature->set_signDefault(1);
        } catch (const std::exception& error) {
            vantor::log_error("CVTAliasListSyncDataOperation create missing signature " + error_text(error));
        }
    }
    // True means that a Gmail signature was due for at least one record; copied alias states and
    // the plain signatures do not set it.
    return changed;
}

void CVTAliasListOperation::execute() {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    auto request = make_op<CVTAliasListGmailOperation>();
    request->account_shadow = account_shadow;
    make_independent(*request);
    auto merge = make_op<CVTAliasListSyncDataOperation>();
    merge->account_shadow = account_shadow;
    // The merge step reads the reply from its response field, so the request has to come first in
    // the list.
    feed(request, merge, &CVTAliasListSyncDataOperation::response);
    run_children({request, merge}, chain_mode::op_none);
}

void CVTMultipleAliasListOperation::execute() {
    if (!account_multiple_shadow) throw CVTError(data_error::missing_account);
    // One list operation is made per snapshot, in the given order; an empty list produces no
    // children.
    std::vector<Ptr> children;
    for (auto& shadow : *account_multiple_shadow) {
        auto list = make_op<CVTAliasListOperation>();
        list->account_shadow = shadow;
        children.push_back(list);
    }
    run_children(children, chain_mode::op_none);
}

void CVTAllAliasesListOperation::execute() {
    auto accounts = make_op<CVTGmailAccountsShadowDataOperation>();
    auto lists = make_op<CVTMultipleAliasListOperation>();
    // The accounts are read from the store when the chain runs, so the lists are built from the
    // result of that step.
    feed(accounts, lists, &CVTMultipleAliasListOperation::account_multiple_shadow);
    run_children({accounts, lists}, chain_mode::op_last);
}

}  // namespace vantor
