/*
 * Builds the subject of a reply or forward from the subject of the message it answers. A leading
 * prefix of the opposite kind is removed, one of the same kind is kept, and otherwise "Re: " or
 * "Fwd: " is put in front. Prefixes are compared after Unicode case folding, so their case in the
 * mail and in the lists does not matter.
 */
#include <unicode/unistr.h>

#include "Drafts/Create/CVTDraftUtility.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

namespace {

std::string folded(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.foldCase();
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string trimmed(const std::string& text) {
    // Without this check a blank text would reach substr with npos as its start, which throws.
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The text after the first ":", trimmed; the text itself without one.
std::string without_prefix(const std::string& text) {
    auto colon = text.find(':');
    return colon == std::string::npos ? text : trimmed(text.substr(colon + 1));
}

}  // namespace

const std::vector<std::string>& DraftSubjectPrefixes::forward() {
    static const std::vector<std::string> list = {"fw:", "fwd:", "vs:", "doorst:", "vl:",  "tr:",  "wg:",  "πρθ:",  "i:",
                                                  "fs:", "trs:", "vb:", "rv:",     "enc:", "pd:",  "İlt:", "aw:", "הועבר:"};
    return list;
}

const std::vector<std::string>& DraftSubjectPrefixes::reply() {
    static const std::vector<std::string> list = {"re:",   "ris:", "關於/关于:", "antw:", "vs:", "aw:",
                                                  "απ:",   "σχετ:", "תגובה:",   "vá:",   "r:",  "rif:",
                                                  "sv:",   "bls:", "sv:",       "odp:",  "ynt:"};
    return list;
}

bool DraftSubjectPrefixes::begins_with_any(const std::string& text, const std::vector<std::string>& prefixes) {
    // The prefixes are folded like the text, since the lists also hold entries with capitals.
    std::string l = folded(text);
    for (const auto& p : prefixes) {
        if (l.starts_with(folded(p))) return true;
    }
    return false;
}

// Other composer types and messages without a subject give an empty text. Replying to "Fwd: Plan"
// drops the forward prefix, leaving "Plan", and returns "Re: Plan"; replying to "re: Plan" returns
// it unchanged. Only the start of the subject is examined, so "Re: Fwd: Plan" also stays as it is
// in a reply.
std::string CVTDraftUtility::draft_subject(composer_type type, const CVTMessage* message) {
    const bool reply = type == composer_type::reply || type == composer_type::reply_all;
    if (!reply && type != composer_type::forward) return {};
    if (!message || !message->subject()) return {};
    const auto& drop = reply ? DraftSubjectPrefixes::forward() : DraftSubjectPrefixes::reply();
    const auto& keep = reply ? DraftSubjectPrefixes::reply() : DraftSubjectPrefixes::forward();
    std::string t = trimmed(*message->subject());
    std::string s = DraftSubjectPrefixes::begins_with_any(t, drop) ? without_prefix(t) : t;
    if (DraftSubjectPrefixes::begins_with_any(t, keep)) return s;
    return std::string(reply ? "Re" : "Fwd") + ": " + s;
}

}  // namespace vantor
