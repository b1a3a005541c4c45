#include "AddressText.h"

#include <algorithm>
#include <cctype>

#include "Content/Text/HeaderText.h"

namespace vantor {

std::vector<std::string> split_address_list(std::string_view raw) {
    std::string value = unfold_header_value(raw);
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    int angle = 0;
    auto flush = [&] {
        auto piece = trim_blanks(current);
        if (!piece.empty()) out.push_back(piece);
        current.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quoted) {
            current += c;
            if (c == '\\' && i + 1 < value.size()) current += value[++i];
            else if (c == '"') quoted = false;
            continue;
        }
        switch (c) {
            case '"': quoted = true; current += c; break;
            case '<': ++angle; current += c; break;
            case '>': angle = std::max(0, angle - 1); current += c; break;
            case ',':
                if (angle == 0) flush();
                else current += c;
                break;
            case ':':
                // A group's name is not an address.
                if (angle == 0) current.clear();
                else current += c;
                break;
            case ';':
                if (angle == 0) flush();
                else current += c;
                break;
            default: current += c;
        }
    }
    flush();
    return out;
}

NameAndMail split_name_and_mail(std::string_view raw) {
    std::string value = unfold_header_value(raw);
    std::size_t open = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            open = i;
        }
    }
    if (open == std::string::npos) return {"", lower_ascii(trim_blanks(value))};
    std::string mail = value.substr(open + 1);
    std::erase(mail, '>');
    std::erase(mail, '<');
    return {trim_blanks(decode_encoded_words(trim_blanks(value.substr(0, open)))), lower_ascii(trim_blanks(mail))};
}

}  // namespace vantor
