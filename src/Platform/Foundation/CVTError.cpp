/*
 * Turns error codes into the text shown to users and the form written to logs. An enumeration case
 * is identified by its enumeration's name and its position; its description is looked up once, at
 * construction, its name each time it is asked for. Errors from outside bring their own domain and
 * text and bypass both lookups.
 */
#include "CVTError.h"
#include "Platform/Foundation/Localization.h"

#include <array>

namespace vantor {

namespace {
constexpr std::string_view kGeneric = N_("A generic error has occured");

// Codes are plain ints so that cases of different enumerations fit one table; the enumeration name
// tells equal codes apart.
struct CaseText {
    std::string_view enumeration;
    int code;
    std::string_view text;
};

// The few cases with a text of their own.
constexpr std::array kCaseTexts{
    CaseText{"data_error", static_cast<int>(data_error::invalid_email), N_("Invalid Email")},
    CaseText{"data_error", static_cast<int>(data_error::account_mail_already_exist), N_("Account already present")},
    CaseText{"data_error", static_cast<int>(data_error::cannot_tweet), N_("Cannot post on Twitter")},
    CaseText{"js_error", static_cast<int>(js_error::invalid_action), N_("Invalid Action")},
    CaseText{"login_error", static_cast<int>(login_error::sign_in_expired),
             N_("Google no longer accepts the sign-in (it expired or was revoked). Sign in again.")},
    CaseText{"icon_error", static_cast<int>(icon_error::contacts_not_authorized),
             N_("The address book is not available: the desktop's address book service is missing or refused "
                "access.")},
};

template <ErrorEnum E>
std::string name_of(int code) {
    using T = error_enum_traits<E>;
    // With 3 cases, codes 0 to 2 have names; others give an empty string instead of reading past
    // the array.
    if (code < 0 || code >= T::count) return {};
    return std::string(T::case_names[code]);
}

// The sentence for a failure with no text of its own: its domain and code.
std::string operation_failed(std::string_view domain, long code) {
    // Domain "HTTP" with code 404 ends in "(HTTP error 404.)".
    return format_text("The operation couldn't be completed. (%s error %s.)", {domain, std::to_string(code)});
}

std::string case_name_of(std::string_view enumeration, int code) {
// Expands to one comparison per enumeration, turning a runtime name into the matching template. An
// enumeration added to VANTOR_ERROR_ENUMS is covered without a change here.
#define VANTOR_ERROR_NAME_LOOKUP(enum_name, cases) \
    if (enumeration == #enum_name) return name_of<enum_name>(code);
    VANTOR_ERROR_ENUMS(VANTOR_ERROR_NAME_LOOKUP)
#undef VANTOR_ERROR_NAME_LOOKUP
    return {};
}
}  // namespace

std::string CVTError::case_description(std::string_view enumeration, int code) {
    // Searched first because data_error has both texts of its own and the generic fallback.
    for (const auto& entry : kCaseTexts) {
        if (entry.enumeration == enumeration && entry.code == code) return std::string(entry.text);
    }
    // data_error and action_error describe every other case with the generic sentence.
    if (enumeration == "data_error" || enumeration == "action_error") return std::string(kGeneric);
    return operation_failed(enumeration, code);
}

CVTError CVTError::platform(std::string_view domain, long code, std::string text) {
    CVTError error;
    error.domain_ = std::string(domain);
    error.code_ = code;
    // Keeps an outside error unequal to an enumeration case even if domain and code coincide.
    error.is_case_ = false;
    error.description_ = text.empty() ? operation_failed(error.domain_, code) : std::move(text);
    return error;
}

std::string CVTError::case_name() const { return is_case_ ? case_name_of(domain_, static_cast<int>(code_)) : ""; }

std::string CVTError::text() const {
    if (is_case_) return case_name();
    return domain_ + " " + std::to_string(code_) + ": " + description_;
}

}  // namespace vantor
