#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Content/Parsing/CVTAddressUtility.h"
#include "Core/Utilities/CVTMulticastDelegate.h"
#include "Drafts/CVTComposerModel.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

class CVTAccount;
class CVTLocalMessage;

// Told when a composer model becomes modified (the send buttons, the signature preferences).
class CVTComposerProxyBaseProtocol {
public:
    virtual ~CVTComposerProxyBaseProtocol() = default;
    virtual void composer_proxy_did_modify() = 0;
};

// The sending account or alias of a model.
class CVTComposerRenderSender {
public:
    explicit CVTComposerRenderSender(const CVTAccount& account) : account_shadow(std::make_shared<CVTAccountShadow>(account)) {}
    std::shared_ptr<CVTAccountShadow> account_shadow;

    bool operator==(const CVTComposerRenderSender& other) const { return account_shadow->zguid == other.account_shadow->zguid; }
    std::string description() const { return "CVTComposerRenderSender <" + account_shadow->mail + ">"; }
};

// What the editor side sees of a model: a draft's message or a signature being edited.
class CVTComposerMessageProtocol {
public:
    virtual ~CVTComposerMessageProtocol() = default;

    composer_style style = composer_style::html;
    composer_type type = composer_type::new_message;
    std::shared_ptr<CVTComposerRenderSender> sender;
    std::vector<CVTComposerAttachment> attachments;
    std::optional<std::filesystem::path> composer_folder;
    std::string subject;
    std::string html;
    std::string typo_data;
    std::string typo_other_html;
    // The editor holds more than a message may carry: html is the last text that fit, not what the editor
    // shows, so it is neither sent nor saved over the draft until the editor's text fits again.
    bool body_over_limit = false;

    bool is_ever_modified() const { return ever_modified_; }
    bool is_modified() const { return modififed_; }
    void mark_modified() { set_modified(true); }
    // Applied in a later turn of the main queue, in call order; only true tells the listeners.
    void set_modified(bool value);

    virtual std::vector<CVTComposerAddress> recipients(recipient_type type) const = 0;
    virtual void set_recipients(recipient_type type, std::vector<CVTComposerAddress> list) = 0;
    virtual bool is_signature() const = 0;
    virtual bool can_send_and_archive() const = 0;
    virtual bool has_recipients() const = 0;

    CVTMulticastDelegate<CVTComposerProxyBaseProtocol>& listeners() { return *listeners_; }

protected:
    CVTComposerMessageProtocol() = default;

private:
    bool modififed_ = false;
    bool ever_modified_ = false;
    std::shared_ptr<CVTMulticastDelegate<CVTComposerProxyBaseProtocol>> listeners_ =
        std::make_shared<CVTMulticastDelegate<CVTComposerProxyBaseProtocol>>();
    // The main-queue hop checks it, so a flag change posted just before the model goes lands nowhere.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    CVTComposerMessageProtocol(const CVTComposerMessageProtocol&) = delete;
    CVTComposerMessageProtocol& operator=(const CVTComposerMessageProtocol&) = delete;
};

// The model of a draft being written: made from a local draft, edited on the main thread, copied for every
// save and written back into the draft by the save.
class CVTComposerProxyMessage : public CVTComposerMessageProtocol {
public:
    // Throws draft_error missing_sender_account for a draft without sender.
    explicit CVTComposerProxyMessage(std::shared_ptr<CVTLocalMessage> draft);

    std::string zguid;
    int end_editing = 0;
    std::shared_ptr<CVTLocalMessage> draft;
    std::vector<CVTComposerAddress> to, cc, bcc, reply_to;

    // A deep copy for a background save; the live model itself (logged) when the draft lost its sender.
    std::shared_ptr<CVTComposerProxyMessage> copy(const std::shared_ptr<CVTComposerProxyMessage>& self) const;

    std::vector<CVTComposerAddress> recipients(recipient_type type) const override;
    void set_recipients(recipient_type type, std::vector<CVTComposerAddress> list) override;
    bool is_signature() const override { return false; }
    bool can_send_and_archive() const override;
    bool has_recipients() const override { return !to.empty() || !cc.empty() || !bcc.empty(); }
};

}  // namespace vantor
