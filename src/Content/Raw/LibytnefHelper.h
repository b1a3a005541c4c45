#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "LibytnefItem.h"

namespace vantor {

// Reads a TNEF file (winmail.dat) once with libytnef: sender, subject, sent date, body and the list of items
// (file attachments, and contacts, tasks and appointments rendered as text). Messages embedded in
// attachments (PR_ATTACH_DATA_OBJ) are parsed too, at most max_nesting_depth levels deep. Nothing of the
// message is printed or logged. Items point into the reader's structures: use them while the reader lives.
class LibytnefHelper {
public:
    static constexpr int max_nesting_depth = 8;
    static constexpr std::size_t max_nested_messages = 256;
    static constexpr std::size_t max_file_bytes = 256u << 20;

    // initWithFile: reads the whole file at once; a failure leaves a negative parseResult (the library's
    // codes; a file that cannot be opened gives YTNEF_CANNOT_INIT_DATA).
    explicit LibytnefHelper(const std::filesystem::path& file);
    // The same over bytes already in memory.
    explicit LibytnefHelper(std::span<const std::uint8_t> bytes);
    ~LibytnefHelper();
    LibytnefHelper(const LibytnefHelper&) = delete;
    LibytnefHelper& operator=(const LibytnefHelper&) = delete;

    const TNEFStruct& tnefStruct() const { return tnef_; }
    // The embedded message parsed from a property value, or none.
    const TNEFStruct* embedded_message(const variableLength* value) const;
    std::size_t nested_message_count() const { return nested_.size(); }
    // Every embedded message parsed, outer ones first.
    const std::vector<std::unique_ptr<TNEFStruct>>& nested_messages() const { return nested_; }

    int parseResult = YTNEF_CANNOT_INIT_DATA;
    std::optional<std::string> from;
    std::optional<std::string> subject;
    std::optional<std::chrono::system_clock::time_point> date;
    std::optional<std::string> body;  // plain text of the compressed RTF body
    std::optional<ByteArray> bodyRTF;  // never set by the reader
    std::optional<std::string> bodyHTML;
    bool bodyIsHTML = false;
    std::vector<std::unique_ptr<LibytnefItem>> fileItems;

private:
    void parse();
    void parse_embedded(const MAPIProps& props, int depth);
    void read_body();
    void read_attachments();
    void add_message_item(const TNEFStruct& message, bool log_other_classes);

    TNEFStruct tnef_;
    std::string cStringPath;
    std::vector<std::unique_ptr<TNEFStruct>> nested_;
    std::map<const variableLength*, const TNEFStruct*> embedded_;
};

}  // namespace vantor
