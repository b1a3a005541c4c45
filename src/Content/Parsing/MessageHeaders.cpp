// The headers of a Gmail message: subject, addresses, Message-IDs and dates.
#include <chrono>
#include <set>

#include "CVTAddressUtility.h"
#include "CVTMessageUtility.h"
#include "Core/Utilities/AsciiText.h"
#include "Content/Text/HeaderText.h"
#include "RFC822DateFormatter.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTMessageId.h"

namespace vantor {

namespace {
template <class T>
std::vector<std::shared_ptr<T>> unique_records(const std::vector<std::shared_ptr<T>>& records) {
    std::set<std::int64_t> seen;
    std::vector<std::shared_ptr<T>> out;
    for (auto& r : records) {
        if (seen.insert(r->row()).second) out.push_back(r);
    }
    return out;
}

std::string without_brackets(std::string text) {
    std::erase(text, '<');
    std::erase(text, '>');
    return trim_blanks(text);
}

std::vector<std::shared_ptr<CVTMessageId>> message_id_records(const std::string& value, os::Transaction& t) {
    std::vector<std::shared_ptr<CVTMessageId>> out;
    for (auto& text : CVTMessageUtility::message_id_texts(value))
        out.push_back(CVTMessageUtility::find_or_create_message_id(text, t));
    return out;
}
}  // namespace

std::vector<std::string> CVTMessageUtility::message_id_texts(const std::string& value) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::string current;
    auto flush = [&] {
        std::string text = without_brackets(current);
        current.clear();
        if (!text.empty() && seen.insert(text).second) out.push_back(std::move(text));
    };
    for (char c : value) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') flush();
        else current += c;
    }
    flush();
    return out;
}

std::shared_ptr<CVTMessageId> CVTMessageUtility::find_message_id(const std::string& text, os::Transaction& transaction) {
    return transaction.fetch_one<CVTMessageId>(os::fetch_of<CVTMessageId>().where(CVTMessageId::k_messageId == text));
}

std::shared_ptr<CVTMessageId> CVTMessageUtility::find_or_create_message_id(const std::string& raw,
                                                                           os::Transaction& transaction) {
    std::string text = without_brackets(unfold_header_value(raw));
    if (auto found = find_message_id(text, transaction)) return found;
    auto record = transaction.create<CVTMessageId>();
    record->set_messageId(text);
    return record;
}

bool CVTMessageUtility::read_headers(const MessagePtr& m, const gmail::Message& gmail, os::Transaction& t) {
    if (!gmail.payload) return false;
    for (auto& header : gmail.payload->headers) {
        if (!header.name) continue;
        std::string name = lower_ascii(*header.name);
        const std::string value = header.value.value_or("");
        if (name == "subject") {
            m->set_subject(header.value ? std::optional(decode_encoded_words(unfold_header_value(value))) : std::nullopt);
        } else if (name == "message-id") {
            m->set_messageId(find_or_create_message_id(value, t));
        } else if (name == "from") {
            m->set_from(CVTAddressUtility::address_from_header(value, t));
        } else if (name == "to") {
            m->set_to(unique_records(CVTAddressUtility::addresses_from_header(value, t)));
        } else if (name == "cc") {
            m->set_cc(unique_records(CVTAddressUtility::addresses_from_header(value, t)));
        } else if (name == "bcc") {
            m->set_bcc(unique_records(CVTAddressUtility::addresses_from_header(value, t)));
        } else if (name == "reply-to") {
            m->set_replyTo(unique_records(CVTAddressUtility::addresses_from_header(value, t)));
        } else if (name == "references") {
            m->set_references(message_id_records(value, t));
        } else if (name == "in-reply-to") {
            m->set_inReplyTo(message_id_records(value, t));
        } else if (name == "date" && !value.empty()) {
            if (auto date = RFC822DateFormatter::shared().date_from_string(value)) m->set_date(*date);
        }
    }
    // Whole seconds: the milliseconds are dropped. A date past what we can hold reads as none (1970).
    const auto internal = os::date_from_unix_millis(static_cast<double>(gmail.internal_date.value_or(0) / 1000 * 1000));
    m->set_internal_date(internal.value_or(os::Date{}));
    if (!m->date()) m->set_date(m->internal_date());
    if (!m->from()) m->set_from(CVTAddressUtility::find_or_create_address("Unknown", "Unknown", t));
    return true;
}

}  // namespace vantor
