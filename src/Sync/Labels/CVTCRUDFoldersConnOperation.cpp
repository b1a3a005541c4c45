/*
 * Sends one label change or read to Gmail and then lists the account's labels again. The static
 * builders fill a CVTCRUDFoldersConnOperation from stored records and send nothing themselves.
 * When it runs, execute picks the request operation by folder_crud and run_change puts the listing
 * after it. The create, delete and update requests check their own input in build_query, so
 * missing input throws before a request is built.
 */
#include "CVTCRUDFoldersConnOperation.h"

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Counters/CVTGetFolderGmailOperation.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"

namespace vantor {

namespace {

// The label id a request would carry; the local All Mail folder is no Gmail label and is never asked for.
const std::string& label_id_to_send(const std::optional<std::string>& id) {
    if (!id || id->empty()) throw CVTError(data_error::missing_folder);
    // execute already returns early for All Mail; this check covers a request operation that is
    // run on its own.
    if (!CVTFolderUtility::is_gmail_label_id(*id)) throw CVTError(gmail_error::skip_execute_query);
    // The result refers to the string inside the caller's optional, so it is valid only while that
    // optional is left unchanged.
    return *id;
}

// Finishes a label request with the label of its reply; an empty reply is an error, never an empty success.
void finish_with_label(CVTQueryServiceConnGmailOperation<gmail::Label>& op, std::optional<gmail::Label> label,
                       std::optional<CVTError> error) {
    // An error that came with the reply is kept; only a success without a label becomes
    // missing_response.
    if (!error && !label) {
        log_error(op.type_name() + " reply not read: no label");
        error = CVTError(gmail_error::missing_response);
    }
    op.finish(std::move(label), std::move(error));
}

std::shared_ptr<CVTCRUDFoldersConnOperation> command(folder_crud_type kind, const CVTAccount& account) {
    auto op = make_op<CVTCRUDFoldersConnOperation>();
    op->folder_crud = kind;
    // The operation keeps a shadow built from the account, not the record itself.
    op->account_shadow = std::make_shared<CVTAccountShadow>(account);
    return op;
}

std::shared_ptr<CVTCRUDFoldersConnOperation> folder_command(folder_crud_type kind, const CVTFolder& folder) {
    auto account = folder.account();
    // A folder without an account gives null, which the public builders pass on, so their callers
    // have to check the result.
    if (!account) return nullptr;
    auto op = command(kind, *account);
    // The id may be absent here; the request then fails with missing_folder in label_id_to_send
    // when it is run.
    op->folder_identifier = folder.gmailLabelId();
    return op;
}

// A label change naming the folder's label, with nothing else set yet.
gmail::Label label_of_folder(const CVTFolder& folder) {
    gmail::Label label;
    label.id = folder.gmailLabelId().value_or("");
    return label;
}
}  // namespace

GoogleQuery CVTCreateFolderGmailOperation::build_query() {
    if (!gmail_label) throw CVTError(data_error::missing_folder);
    return gmail::labels_create(gmail_label->to_json());
}

void CVTCreateFolderGmailOperation::finish_with_response(std::optional<gmail::Label> response,
                                                         std::optional<CVTError> error) {
    finish_with_label(*this, std::move(response), std::move(error));
}

// The reply handling of the base class is kept on purpose: a delete returns no label, so
// finish_with_label would turn its success into missing_response.
GoogleQuery CVTDeleteFolderGmailOperation::build_query() { return gmail::labels_delete(label_id_to_send(folder_identifier)); }

GoogleQuery CVTUpdateFolderGmailOperation::build_query() {
    // The id is checked before the label, so a request for All Mail ends with skip_execute_query
    // even when no label was set.
    const auto& id = label_id_to_send(folder_identifier);
    if (!gmail_label) throw CVTError(data_error::missing_folder);
    return gmail::labels_patch(id, gmail_label->to_json());
}

void CVTUpdateFolderGmailOperation::finish_with_response(std::optional<gmail::Label> response,
                                                         std::optional<CVTError> error) {
    finish_with_label(*this, std::move(response), std::move(error));
}

void CVTCRUDFoldersConnOperation::execute() {
    if (!folder_crud) throw CVTError(data_error::missing_folder_crud);
    if (!account_shadow) throw CVTError(data_error::missing_account);
    // An absent identifier does not equal the All Mail id, so a create, which has none, goes on to
    // the steps below.
    if (folder_identifier == CVTFolderUtility::all_mail_label_id()) return finish();

    auto list = make_op<CVTListFoldersConnOperation>();
    list->account_shadow = account_shadow;
    list->calculate_counters = false;
    // Whichever the Gmail step, its reply is the result; the listing after it only brings the folders along.
    auto run_change = [this, &list](const auto& change) {
        // `list` is captured by reference, which holds only because run_change is called before
        // execute returns.
        change->account_shadow = account_shadow;
        run_steps(*this, ChildrenRules::one_level(),
                  [](auto reply, std::optional<bool>) -> std::optional<CVTFolderChangeReply> {
                      if (!reply) return std::nullopt;
                      // The type of the reply selects the alternative of the variant: a Label from
                      // create and update, NoContent from a delete. The result of the listing is
                      // ignored.
                      return CVTFolderChangeReply(std::move(*reply));
                  },
                  change, list);
    };
    // A new folder_crud_type needs its own case: without one, execute would return with no step
    // started and finish never called.
    switch (*folder_crud) {
        case folder_crud_type::create: {
            auto op = make_op<CVTCreateFolderGmailOperation>();
            op->gmail_label = gmail_label;
            return run_change(op);
        }
        case folder_crud_type::delete_label: {
            auto op = make_op<CVTDeleteFolderGmailOperation>();
            op->folder_identifier = folder_identifier;
            return run_change(op);
        }
        case folder_crud_type::update: {
            auto op = make_op<CVTUpdateFolderGmailOperation>();
            op->folder_identifier = folder_identifier;
            op->gmail_label = gmail_label;
            return run_change(op);
        }
        case folder_crud_type::get: {
            auto op = make_op<CVTGetFolderGmailOperation>();
            op->folder_identifier = folder_identifier;
            return run_change(op);
        }
    }
}

std::shared_ptr<CVTCRUDFoldersConnOperation> CVTCRUDFoldersConnOperation::add_label(const CVTAccount& account) {
    auto path = CVTAccountUtility::unique_folder_path(account, CVTFolderUtility::localized("new label"));
    if (!path) return nullptr;
    auto op = command(folder_crud_type::create, account);
    op->gmail_label.emplace();
    // The label carries no id, since Gmail assigns one when it creates the label.
    op->gmail_label->name = *path;
    return op;
}

std::shared_ptr<CVTCRUDFoldersConnOperation> CVTCRUDFoldersConnOperation::rename_label(const CVTFolder& folder,
                                                                                      const std::string& name) {
    auto op = folder_command(folder_crud_type::update, folder);
    if (!op) return nullptr;
    op->gmail_label = label_of_folder(folder);
    // The name replaces the label's full path, so a nested label needs its parent levels too:
    // renaming "Work/Trips" to "Travel" moves it to the top level, while "Work/Travel" keeps it
    // under "Work".
    op->gmail_label->name = name;
    return op;
}

std::shared_ptr<CVTCRUDFoldersConnOperation> CVTCRUDFoldersConnOperation::change_label_color(
    const CVTFolder& folder, const CVTGmailLabelColor& color) {
    // Checked first, so a system folder gives null whether or not it has an account.
    if (!CVTFolderUtility::is_user_label(folder)) return nullptr;
    auto op = folder_command(folder_crud_type::update, folder);
    if (!op) return nullptr;
    op->gmail_label = label_of_folder(folder);
    // Gmail takes the text and background colour of a label as a pair, so both are set; the name
    // is left unset and the patch does not touch it.
    op->gmail_label->text_color = color.text_hex;
    op->gmail_label->background_color = color.hex;
    return op;
}

std::shared_ptr<CVTCRUDFoldersConnOperation> CVTCRUDFoldersConnOperation::delete_label(const CVTFolder& folder) {
    // The id alone is enough for a delete, so gmail_label stays empty. Null means that the folder
    // has no account.
    return folder_command(folder_crud_type::delete_label, folder);
}

}  // namespace vantor
