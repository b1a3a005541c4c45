#pragma once
#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// The keys of a reader page's "msg" bodies, in the order they are examined: the first present key acts. The
// first eleven carry a String (a present key with another value is passed over); the others act on any value.
inline constexpr std::array<std::string_view, 16> reader_page_keys{
    "cvt_label_select", "cvt_select_message", "cvt_label_remove",  "cvt_star",
    "cvt_reply",        "cvt_reply_all",      "cvt_forward",       "cvt_save_all_attachment",
    "cvt_menu",         "cvt_load_icon",      "cvt_address_menu",  "cvt_expand_thread",
    "cvt_multi_select_archive", "cvt_multi_select_trash", "cvt_tweet", "mac_doc_ready"};
inline constexpr std::size_t reader_page_string_keys = 11;

struct ReaderPageCommand {
    std::string_view key;
    std::string value;  // the String value; empty for the keys that take any value
};

// The command of a page message, or none when no key acts (also for a body that is not an object).
std::optional<ReaderPageCommand> reader_page_command(const nlohmann::json& body);

// Identifiers inside pages: a zguid with every "-" as "_", and back.
std::string page_form(std::string_view zguid);
std::string record_form(std::string_view page_id);

}  // namespace vantor
