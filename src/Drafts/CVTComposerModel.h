#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// A recipient of the composer model.
struct CVTComposerAddress {
    std::string mail;
    std::string name;
};

// An attachment of the composer model, made from a local file.
struct CVTComposerAttachment {
    bool added_from_start = false;
    std::string original_attachment_zguid;
    std::string name;
    long long size = 0;
    bool is_internal = false;
    std::string content_id;
    std::filesystem::path local_url;
    bool is_signature = false;

    // An attachment of a file the user handed over (opened files, log files).
    static CVTComposerAttachment from_file(const std::filesystem::path& file, long long size);
};

// The parameters of a new message made from outside the composer (opened files, the send-logs command).
struct CVTComposerInfoBag {
    std::vector<CVTComposerAddress> ci_to, ci_cc, ci_bcc;
    std::vector<CVTComposerAttachment> ci_attachments;
    std::optional<std::string> custom_html;
    std::optional<std::string> custom_subject;
};

// Opens a composer filled from a bag (the action manager's compose_custom). The composer registers it; until
// then a request is only logged.
struct CVTComposeService {
    static std::function<void(const CVTComposerInfoBag&)>& compose_custom();
};

}  // namespace vantor
