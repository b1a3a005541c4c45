/*
 * Picks the one command a page message stands for, by the order of the key table, and converts
 * identifiers between their page and record forms.
 */
#include "ReaderPageCommand.h"

#include <algorithm>

namespace vantor {

std::optional<ReaderPageCommand> reader_page_command(const nlohmann::json& body) {
    if (!body.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < reader_page_keys.size(); ++i) {
        auto key = reader_page_keys[i];
        auto found = body.find(std::string(key));
        if (found == body.end()) continue;
        if (i < reader_page_string_keys) {
            // The search goes on past a wrong type: {"cvt_star": 5, "cvt_menu": "a"} gives
            // cvt_menu with "a".
            if (!found->is_string()) continue;
            return ReaderPageCommand{key, found->get<std::string>()};
        }
        return ReaderPageCommand{key, {}};
    }
    return std::nullopt;
}

std::string page_form(std::string_view zguid) {
    std::string id(zguid);
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

std::string record_form(std::string_view page_id) {
    std::string id(page_id);
    std::replace(id.begin(), id.end(), '_', '-');
    return id;
}

}  // namespace vantor
