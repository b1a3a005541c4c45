/*
 * Prepares a draft for the composer page. Each draft gets a folder of its own under the configured
 * composer path, into which its attachments and its signature's images are copied, and the body is
 * rewritten to go with those copies. create_composer_message must come first, because it sets the
 * folder that write_composer_render and prepare_attach need. Attachments that can't be copied are
 * logged and left out, while a missing render path is thrown as an error.
 */
#include "CVTComposerProxyMessageUtility.h"

#include <fstream>

#include "Content/Attachments/ExclusiveCopy.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Errors/CVTError.h"
#include "Core/Singletons/Log.h"
#include "Drafts/Folder/ComposerFiles.h"
#include "Drafts/Folder/ComposerPage.h"
#include "Platform/ObjectStore/Uuid.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Files/SafeFileName.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTSignatureAttachment.h"
#include "Platform/Foundation/Localization.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {

// Addresses without a mail are logged and left out, so the composer's lists can be shorter than
// the draft's.
std::vector<CVTComposerAddress> composer_addresses(const CVTLocalMessage& draft, recipient_type type) {
    std::vector<CVTComposerAddress> out;
    for (const auto& a : CVTAddressUtility::addresses_of_type(draft, type)) {
        auto mail = a->mail();
        if (!mail || mail->empty()) {
            log_warn("create_composer_address missing mail " + a->description());
            continue;
        }
        out.emplace_back(*mail, a->fullName().value_or(""));
    }
    return out;
}

// Takes the list by value, so erasing here leaves the caller's attachments alone.
std::vector<std::shared_ptr<CVTAttachment>> internal_only(std::vector<std::shared_ptr<CVTAttachment>> list) {
    std::erase_if(list, [](const auto& a) { return a->external() == 1; });
    return list;
}

CVTComposerAttachment composer_attachment_from_stored(const CVTAttachment& a, const fs::path& file) {
    return CVTComposerAttachment::make(file, a.external() == 0, true, a.contentId().value_or(""),
                                       a.is_signature() > 0, a.zguid().value_or(""));
}

}  // namespace

// Throws when no composer path is configured, and also when the folder can't be removed or
// created, since those calls take no error code.
std::shared_ptr<CVTComposerProxyMessage> CVTComposerProxyMessageUtility::create_composer_message(
    const std::shared_ptr<CVTLocalMessage>& draft, composer_appearance appearance) {
    auto model = std::make_shared<CVTComposerProxyMessage>(draft);
    const auto& root = CVTConfig::shared().app_html_composer_path;
    if (!root) throw CVTError(render_error::missing_render_path);
    fs::path folder = join_inside(*root, model->zguid);
    // Clears what an earlier opening of the same draft left behind, so old copies neither pile up
    // nor take the names of the new ones.
    fs::remove_all(folder);
    fs::create_directories(folder);
    model->composer_folder = folder;

    model->to = composer_addresses(*draft, recipient_type::to);
    model->cc = composer_addresses(*draft, recipient_type::cc);
    model->bcc = composer_addresses(*draft, recipient_type::bcc);
    model->reply_to = composer_addresses(*draft, recipient_type::replyto);
    model->subject = draft->subject().value_or("");

    // The body goes through safe_body before the attachment references are replaced, so the
    // replacements are made in the cleaned text. External attachments are kept out here but are
    // copied with the others below.
    std::string body = ComposerPage::replace_internal_attachments(ComposerPage::safe_body(draft->html().value_or("")), internal_only(draft->attachments()));
    model->attachments = copy_draft_attachments(draft->attachments(), folder);
    auto account = draft->sender();
    // The signature's files are needed only when the draft has a signature and its sender has
    // signatures turned on; otherwise the body stays as it is.
    if (auto signature = draft->signature(); signature && account && account->useSignature() > 0) {
        body = signature_into_folder(std::move(body), *signature, folder);
    }
    model->html = ComposerPage::page_with_content(body, appearance);
    return model;
}

// Returns the html with the signature's attachments replaced, after copying their files into the
// folder so that the page can load them.
std::string CVTComposerProxyMessageUtility::signature_into_folder(std::string html, const CVTSignature& signature,
                                                                  const fs::path& folder) {
    auto files = signature.signature_attachments();
    // The helpers take a list of base class pointers, so the signature attachments are copied into
    // one.
    std::vector<std::shared_ptr<CVTAttachment>> attachments(files.begin(), files.end());
    // The returned list is dropped on purpose: the signature's images belong to the body and do
    // not join the model's attachments.
    copy_draft_attachments(attachments, folder);
    return ComposerPage::replace_internal_attachments(std::move(html), attachments);
}

// Keeps the order of the input but may return fewer entries: one without a stored file, not
// downloaded or failing to copy is skipped, and the rest go on.
std::vector<CVTComposerAttachment> CVTComposerProxyMessageUtility::copy_draft_attachments(
    const std::vector<std::shared_ptr<CVTAttachment>>& attachments, const fs::path& folder) {
    std::vector<CVTComposerAttachment> out;
    for (const auto& a : attachments) {
        auto source = stored_attachment_file(*a, "create_composer_message cannot copy attachment ");
        // With an error code exists returns false instead of throwing, so an unreadable path is
        // skipped like a missing file.
        std::error_code ec;
        if (!source || !fs::exists(*source, ec)) continue;
        if (a->downloaded() < 1) {
            log_warn("attachment not dowloaded " + a->description());
            continue;
        }
        // An attachment without a name gets a translated placeholder, since the copy needs a file
        // name.
        auto copied = copy_into_composer_folder(*source, folder, a->name().value_or(translated_file_name(N_("Unknow"))));
        if (!copied) {
            log_error("create_composer_message cannot copy attachment " + copied.error());
            continue;
        }
        // The entry points to the copy, so the composer works on its own file and not on the
        // stored one.
        out.push_back(composer_attachment_from_stored(*a, *copied));
    }
    return out;
}

// Brings a file the user adds into the composer's folder: a folder is zipped and a file copied
// under its own name. None is returned when there is no composer folder or the zip or copy fails,
// with the reason in the log.
std::optional<CVTComposerAttachment> CVTComposerProxyMessageUtility::prepare_attach(
    const fs::path& file, bool is_internal, const std::optional<fs::path>& composer_folder) {
    if (!composer_folder) {
        log_warn("prepare_attach missing composer_folder");
        return std::nullopt;
    }
    std::error_code ec;
    fs::path destination;
    // If the status can't be read this is false, and the copy below then reports the failure.
    if (fs::is_directory(file, ec)) {
        auto zipped = zip_into_composer_folder(file, *composer_folder);
        if (!zipped) {
            if (zipped.error() == "no folder name") log_warn("check_zip_folder no folder name");
            log_error("check_zip_folder fail");
            return std::nullopt;
        }
        destination = *zipped;
    } else {
        auto copied = copy_into_composer_folder(file, *composer_folder, file.filename().string());
        if (!copied) {
            log_error("prepare_attach copy attachment " + copied.error());
            return std::nullopt;
        }
        destination = *copied;
    }
    // An internal attachment gets a fresh content id by which the body can refer to it; any other
    // has an empty one.
    return CVTComposerAttachment::make(destination, is_internal, false, is_internal ? os::make_uuid_text() : "", false, "");
}

// Writes the model's own html; the overload below takes other html for the same folder.
fs::path CVTComposerProxyMessageUtility::write_composer_render(const CVTComposerMessageProtocol& model) {
    return write_composer_render(model, model.html);
}

fs::path CVTComposerProxyMessageUtility::write_composer_render(const CVTComposerMessageProtocol& model, const std::string& html) {
    if (!model.composer_folder) throw CVTError(render_error::missing_render_path);
    // The name is fixed, so each call replaces the draft's previous page.
    fs::path page = *model.composer_folder / "composer_render.html";
    // Made again from the draft whenever it opens: it needs no flush to the disk, which held the composer's
    // opening on the main thread for 30 to 300 ms while the disk was busy.
    write_file_atomically(page, html, /*synced=*/false);
    return page;
}

// A contact without a mail can't be a recipient, so it gives none and a warning; a missing full
// name becomes an empty one.
std::optional<CVTComposerAddress> CVTComposerProxyMessageUtility::create_composer_contact(const CVTContact* contact) {
    if (!contact || !contact->mail() || contact->mail()->empty()) {
        log_warn(std::string("create_composer_contact missing mail ") + (contact ? contact->description() : "none"));
        return std::nullopt;
    }
    return CVTComposerAddress(*contact->mail(), contact->fullName().value_or(""));
}

}  // namespace vantor
