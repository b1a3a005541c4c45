/*
 * Turns mail addresses into the keys, domains and file paths under which avatar pictures are
 * stored and found again. Writing and reading go through the same icon_file_path, so a picture
 * saved for an answer is met later by an answer with the same source, mail and domain. Text that
 * becomes part of a file name passes safe_path_segment first. Nothing here touches the disk.
 */
#include "CVTIconFetch.h"

#include <glib.h>
#include <libpsl.h>

#include <filesystem>

#include "Platform/Foundation/AsciiCase.h"

namespace vantor {

namespace {

constexpr std::size_t max_file_name = 200;

// "bob@" gives an empty domain, not nothing; "bob" and "a@b@c" give nothing.
std::optional<std::string> split_domain(std::string_view mail) {
    auto at = mail.find('@');
    if (at == std::string_view::npos || mail.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    return std::string(mail.substr(at + 1));
}

}  // namespace

// These strings name folders on disk, so changing one leaves the pictures already stored under the
// old name unreachable.
std::string_view raw_value(icon_module_type type) {
    switch (type) {
        case icon_module_type::icon_contacts: return "Contact";
        case icon_module_type::icon_gravatar: return "Gravatar";
        case icon_module_type::icon_gmail: return "Gmail";
        case icon_module_type::icon_storage: return "Storage";
    }
    return "Contact";
}

// The match is exact, case included: "Gmail" is found, "gmail" is not.
std::optional<icon_module_type> icon_module_type_from_raw(std::string_view raw) {
    for (auto type : {icon_module_type::icon_contacts, icon_module_type::icon_gravatar, icon_module_type::icon_gmail,
                      icon_module_type::icon_storage}) {
        if (raw_value(type) == raw) return type;
    }
    return std::nullopt;
}

std::string normalised_key(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t");
    std::string key(text.substr(first, last - first + 1));
    // Lower-cases every letter, not only ASCII: the same address in capitals meets its stored record.
    g_autofree gchar* lowered = g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)
                                    ? g_utf8_strdown(key.data(), static_cast<gssize>(key.size()))
                                    : nullptr;
    // GLib may only lower-case valid UTF-8; other bytes fall back to the ASCII rule.
    return lowered ? std::string(lowered) : ascii_lower(key);
}

// The limit counts bytes and covers the whole name with its extension: a mail of 197 bytes plus
// ".png" makes 201 and is refused.
std::optional<std::string> safe_path_segment(std::string_view name) {
    if (name.empty() || name.size() > max_file_name || name == "." || name == ".." || name.front() == '.') {
        return std::nullopt;
    }
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> icon_file_path(const std::string& folder, const std::string& extension,
                                          const CVTIconFetch& fetch, bool bw) {
    if (!fetch.mail || folder.empty()) return std::nullopt;
    namespace fs = std::filesystem;
    fs::path directory = fs::path(folder) / std::string(raw_value(fetch.icon_type));
    if (fetch.icon_type == icon_module_type::icon_gmail && fetch.gmail_mail) {
        auto account = safe_path_segment(*fetch.gmail_mail);
        if (!account) return std::nullopt;
        directory /= *account;
    }
    std::string base = fetch.icon_type == icon_module_type::icon_storage && fetch.domain ? *fetch.domain : *fetch.mail;
    if (bw) base += ".bw";
    auto name = safe_path_segment(base + "." + extension);
    if (!name || extension.empty()) return std::nullopt;
    fs::path file = directory / *name;
    // The name is one segment: the file stays inside the source's folder.
    if (file.parent_path() != directory) return std::nullopt;
    return file.string();
}

std::optional<std::string> mail_domain(std::string_view mail) { return split_domain(mail); }

std::optional<std::string> mail_parent_domain(std::string_view mail) {
    auto domain = split_domain(mail);
    if (!domain || domain->empty()) return std::nullopt;
    std::string lowered = ascii_lower(*domain);
    const psl_ctx_t* list = psl_builtin();
    if (!list) return std::nullopt;
    // libpsl compares lower-case names and returns a pointer into the string it was given, so
    // lowered must outlive the copy made below.
    const char* registrable = psl_registrable_domain(list, lowered.c_str());
    if (!registrable) return std::nullopt;
    std::string parent(registrable);
    if (parent.size() >= lowered.size()) return std::nullopt;
    return parent;
}

}  // namespace vantor
