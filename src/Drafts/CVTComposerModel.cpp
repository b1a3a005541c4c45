/*
 * Builds the composer's value objects and reads its stored enumerations back. Addresses compare by
 * an id computed at construction, attachments by a key computed on demand from the stored record's
 * zguid or the file path.
 */
#include "CVTComposerModel.h"

#include "Content/Parsing/CVTAddressUtility.h"
#include "Core/Utilities/StringHelpers.h"

namespace vantor {

// The id is computed from the members, not the moved-from parameters; this relies on mail_ and
// name_ being declared before id_.
CVTComposerAddress::CVTComposerAddress(std::string mail, std::string name)
    : mail_(std::move(mail)), name_(std::move(name)), id_(CVTAddressUtility::unique_address_id(mail_, name_)) {}

std::string CVTComposerAddress::description() const {
    return "<CVTComposerAddress <" + mail_ + "> " + name_ + ">";
}

std::string CVTComposerAddress::display_address() const {
    return name_.empty() ? "<" + mail_ + ">" : name_ + " <" + mail_ + ">";
}

CVTComposerAttachment CVTComposerAttachment::make(const std::filesystem::path& local_url, bool is_internal,
                                                  bool added_from_start, std::string content_id, bool is_signature,
                                                  std::string original_attachment_zguid) {
    CVTComposerAttachment a;
    a.local_url = local_url;
    a.is_internal = is_internal;
    a.added_from_start = added_from_start;
    a.content_id = std::move(content_id);
    a.is_signature = is_signature;
    a.original_attachment_zguid = std::move(original_attachment_zguid);
    a.name = local_url.filename().string();
    // The size is read from disk at this moment, so copy(), which comes through here, picks up the
    // file's current size.
    a.size = url_file_size(local_url);
    return a;
}

// Takes the caller's size and does not touch the disk.
CVTComposerAttachment CVTComposerAttachment::from_file(const std::filesystem::path& file, long long size) {
    CVTComposerAttachment attachment;
    attachment.added_from_start = true;
    attachment.name = file.filename().string();
    attachment.size = size;
    attachment.local_url = file;
    return attachment;
}

// The key changes once a zguid is set, so copies from before and after that compare as different.
std::string CVTComposerAttachment::identity_key() const {
    if (!original_attachment_zguid.empty()) return original_attachment_zguid;
    return "file://" + std::filesystem::absolute(local_url).string();
}

composer_type composer_type_from_raw(std::int16_t raw) {
    // The range is checked before the cast: 0 and 9 both give new_message.
    return raw >= 1 && raw <= 8 ? static_cast<composer_type>(raw) : composer_type::new_message;
}

composer_style composer_style_from_raw(std::int16_t raw) {
    if (raw == 0) return composer_style::plain;
    if (raw == 2) return composer_style::markdown;
    return composer_style::html;
}

}  // namespace vantor
