#pragma once
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Accounts/Palette/CVTGmailPalette.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Google/Resources/GmailLabels.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

enum class folder_crud_type { create, delete_label /* "delete" */, update, get };

// users.labels.create with the label as body; finishes with the created label.
class CVTCreateFolderGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::Label> {
public:
    std::optional<gmail::Label> gmail_label;

    GoogleQuery build_query() override;
    void finish_with_response(std::optional<gmail::Label> response, std::optional<CVTError> error) override;
};

// users.labels.delete of the label; no result.
class CVTDeleteFolderGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::NoContent> {
public:
    std::optional<std::string> folder_identifier;

    GoogleQuery build_query() override;
};

// Changes the fields the label carries and only those (users.labels.patch: a full update would clear the
// colour of a renamed label and the name of a recoloured one); finishes with the updated label.
class CVTUpdateFolderGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::Label> {
public:
    std::optional<gmail::Label> gmail_label;
    std::optional<std::string> folder_identifier;

    GoogleQuery build_query() override;
    void finish_with_response(std::optional<gmail::Label> response, std::optional<CVTError> error) override;
};

// What a label change gives back: the label created or updated, the label read, or the empty reply of a delete.
using CVTFolderChangeReply = std::variant<gmail::Label, gmail::LabelFields, gmail::NoContent>;

// One change of a label on Gmail (or a read of it), then the account's labels listed again without counters
// so that the folders follow. Finishes with the result of the Gmail step; the local All Mail folder has no
// label, so a request naming it finishes at once without result.
class CVTCRUDFoldersConnOperation : public CVTOperation<CVTFolderChangeReply> {
public:
    std::optional<gmail::Label> gmail_label;
    std::optional<std::string> folder_identifier;
    std::optional<folder_crud_type> folder_crud;
    std::shared_ptr<CVTAccountShadow> account_shadow;

    void execute() override;

    // The commands of the labels pane, built from records the caller's thread owns.
    // A new label named "new label" (numbered when taken); nothing when no free name is found.
    static std::shared_ptr<CVTCRUDFoldersConnOperation> add_label(const CVTAccount& account);
    static std::shared_ptr<CVTCRUDFoldersConnOperation> rename_label(const CVTFolder& folder, const std::string& name);
    // Only user labels take a colour: the palette colour as text on white. Nothing for other folders.
    static std::shared_ptr<CVTCRUDFoldersConnOperation> change_label_color(const CVTFolder& folder,
                                                                           const CVTGmailLabelColor& color);
    static std::shared_ptr<CVTCRUDFoldersConnOperation> delete_label(const CVTFolder& folder);
};

}  // namespace vantor
