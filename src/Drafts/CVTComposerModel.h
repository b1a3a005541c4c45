#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

// A recipient of the composer model. The id is always computed from mail and name, so two addresses are
// equal exactly when their address keys are.
class CVTComposerAddress {
public:
    CVTComposerAddress() = default;
    CVTComposerAddress(std::string mail, std::string name);

    const std::string& mail() const { return mail_; }
    const std::string& name() const { return name_; }
    const std::string& unique_composer_addres_id() const { return id_; }

    CVTComposerAddress copy() const { return {mail_, name_}; }
    std::string description() const;
    // "name <mail>", or "<mail>" without a name.
    std::string display_address() const;

    bool operator==(const CVTComposerAddress& other) const { return id_ == other.id_; }

private:
    std::string mail_, name_, id_;
};

// An attachment of the composer model: a file inside the composer folder. Name and size always come from
// the file.
struct CVTComposerAttachment {
    bool added_from_start = false;
    std::string original_attachment_zguid;
    std::string name;
    long long size = 0;
    bool is_internal = false;
    std::string content_id;
    std::filesystem::path local_url;
    bool is_signature = false;

    static CVTComposerAttachment make(const std::filesystem::path& local_url, bool is_internal, bool added_from_start,
                                      std::string content_id, bool is_signature, std::string original_attachment_zguid);
    // An attachment of a file the user handed over (opened files, log files).
    static CVTComposerAttachment from_file(const std::filesystem::path& file, long long size);

    CVTComposerAttachment copy() const {
        return make(local_url, is_internal, added_from_start, content_id, is_signature, original_attachment_zguid);
    }
    // The stored record's zguid once saved, else the file's absolute path.
    std::string identity_key() const;
    bool operator==(const CVTComposerAttachment& other) const { return identity_key() == other.identity_key(); }
};

// The stored composer enumerations read back: values outside the cases give the defaults (type new,
// style html).
composer_type composer_type_from_raw(std::int16_t raw);
composer_style composer_style_from_raw(std::int16_t raw);

// The parameters of a new message made from outside the composer (opened files, the send-logs command).
struct CVTComposerInfoBag {
    std::vector<CVTComposerAddress> ci_to, ci_cc, ci_bcc;
    std::vector<CVTComposerAttachment> ci_attachments;
    std::optional<std::string> custom_html;
    std::optional<std::string> custom_subject;
};

}  // namespace vantor
