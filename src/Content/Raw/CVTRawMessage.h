#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// A folder of the client's private temporary folder that is removed with its last owner.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct CVTRawAddress {
    std::string mail;
    std::string name;  // empty when there is none
};

struct CVTRawAttachment {
    std::string name;
    std::optional<std::string> content_id;
    std::int64_t size = 0;
    std::filesystem::path local_url;  // the temporary file with the attachment's bytes
    bool is_internal = false;
    // Keeps the temporary file's folder; it goes when the last copy of the attachment goes.
    std::shared_ptr<const TemporaryFolder> folder;
};

// A message read from an .eml or TNEF file, before it is stored.
struct CVTRawMessage {
    std::optional<CVTRawAddress> from;
    std::vector<CVTRawAddress> to;
    std::vector<CVTRawAddress> cc;
    std::vector<CVTRawAddress> bcc;
    std::vector<CVTRawAddress> reply_to;
    std::chrono::system_clock::time_point date = std::chrono::system_clock::now();
    std::string subject;
    std::string text;
    std::string html;
    std::vector<CVTRawAttachment> attachments;
};

using CVTRawMessagePtr = std::shared_ptr<CVTRawMessage>;

}  // namespace vantor
