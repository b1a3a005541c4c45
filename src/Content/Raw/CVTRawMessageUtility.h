#pragma once
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CVTRawMessage.h"
#include "Core/Errors/CVTError.h"
#include "Content/Parsing/MimeMessage.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAccount;
class CVTAddress;
class CVTTempAttachment;
class CVTTempMessage;
class CVTThread;

// Messages stored in files (.eml and TNEF) read into raw messages, and raw messages stored as temporary
// messages on threads of their own. The readers return their failure; the store steps run inside the
// caller's transaction and throw CVTError like the other store utilities.
struct CVTRawMessageUtility {
    // The sender of a file that names none; a placeholder of the build, never a real mailbox.
    static constexpr const char* default_sender_mail = VANTOR_DEFAULT_SENDER_MAIL;
    // Where the temporary files of raw attachments go: a private (0700) folder of the user's cache.
    static std::filesystem::path temporary_root();

    static std::expected<CVTRawMessagePtr, CVTError> parse_eml(const std::string& path);
    static std::expected<CVTRawMessagePtr, CVTError> parse_eml_bytes(std::string_view bytes);
    static std::expected<CVTRawMessagePtr, CVTError> parse_tnef(const std::string& path);
    static std::expected<CVTRawMessagePtr, CVTError> parse_tnef_bytes(std::span<const std::uint8_t> bytes);

    static std::vector<std::shared_ptr<MimePart>> attachment_parts(const std::shared_ptr<MimePart>& part);
    static std::expected<CVTRawAttachment, CVTError> raw_attachment_from_part(const MimePart& part);
    // The name is reduced to one safe file name; every attachment gets a folder of its own.
    static std::expected<CVTRawAttachment, CVTError> write_raw_attachment(const std::string& name,
                                                                          std::span<const std::uint8_t> bytes,
                                                                          bool is_internal);
    static std::expected<CVTRawAddress, CVTError> raw_address(const MimeAddress& address);

    static std::shared_ptr<CVTThread> create_temp_message(const CVTRawMessage& raw,
                                                          const std::shared_ptr<CVTAccount>& account,
                                                          os::Transaction& transaction);
    static std::vector<std::shared_ptr<CVTAddress>> address_records(const std::vector<CVTRawAddress>& addresses,
                                                                    os::Transaction& transaction);
    static std::shared_ptr<CVTTempAttachment> create_temp_attachment(const std::shared_ptr<CVTTempMessage>& message,
                                                                     const CVTRawAttachment& attachment,
                                                                     os::Transaction& transaction);
};

}  // namespace vantor
