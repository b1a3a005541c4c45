#pragma once
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "ErrorCases.h"

namespace vantor {

#define VANTOR_ERROR_CASE(name) name,
#define VANTOR_DECLARE_ERROR_ENUM(enum_name, cases) enum class enum_name : int { cases(VANTOR_ERROR_CASE) };
VANTOR_ERROR_ENUMS(VANTOR_DECLARE_ERROR_ENUM)
#undef VANTOR_DECLARE_ERROR_ENUM
#undef VANTOR_ERROR_CASE

// Name and case names of each error enumeration.
template <class E>
struct error_enum_traits;

#define VANTOR_ERROR_CASE_NAME(name) #name,
#define VANTOR_DECLARE_ERROR_TRAITS(enum_name, cases)                                         \
    template <>                                                                               \
    struct error_enum_traits<enum_name> {                                                     \
        static constexpr std::string_view name = #enum_name;                                 \
        static constexpr std::string_view case_names[] = {cases(VANTOR_ERROR_CASE_NAME)};    \
        static constexpr int count = static_cast<int>(std::size(case_names));                 \
    };
VANTOR_ERROR_ENUMS(VANTOR_DECLARE_ERROR_TRAITS)
#undef VANTOR_DECLARE_ERROR_TRAITS
#undef VANTOR_ERROR_CASE_NAME

template <class E>
concept ErrorEnum = requires { error_enum_traits<E>::name; };

// Well-known domains of errors that come from outside our enumerations.
namespace error_domain {
inline constexpr std::string_view http = "HTTP";        // code: the HTTP status
inline constexpr std::string_view url = "URLSession";   // code: the transport failure (cancelled is -999)
inline constexpr std::string_view json = "JSON";        // a reply that is not valid JSON
inline constexpr std::string_view store = "Store";      // code: the SQLite result code
inline constexpr std::string_view file = "FileSystem";  // code: errno
}  // namespace error_domain

inline constexpr int url_error_cancelled = -999;

// An error value: either a case of one of the error enumerations (its code is the case's position) or an
// error from outside (HTTP, transport, JSON, store, file system) that keeps its own domain, code and text.
// Thrown inside operations and carried by them.
class CVTError : public std::exception {
public:
    template <ErrorEnum E>
    CVTError(E value)  // NOLINT: an enumeration case converts to its error on purpose
        : domain_(error_enum_traits<E>::name), code_(static_cast<int>(value)), is_case_(true) {
        description_ = case_description(domain_, code_);
    }

    static CVTError platform(std::string_view domain, long code, std::string text);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    bool is_enumeration_case() const { return is_case_; }

    template <ErrorEnum E>
    bool is(E value) const {
        return is_case_ && domain_ == error_enum_traits<E>::name && code_ == static_cast<int>(value);
    }
    bool is_domain(std::string_view domain) const { return domain_ == domain; }

    // The case's name ("missing_account"); empty for outside errors.
    std::string case_name() const;
    // The text shown to users: the case's description, the generic text naming enumeration and code, or
    // the outside error's own text.
    const std::string& localized_description() const { return description_; }
    // The textual form written into logs: the case name, or "domain code: text".
    std::string text() const;

    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const CVTError& other) const {
        return domain_ == other.domain_ && code_ == other.code_ && is_case_ == other.is_case_;
    }

    // The description of an enumeration case (exposed for the tables of tests and the presenter).
    static std::string case_description(std::string_view enumeration, int code);

private:
    CVTError() = default;
    std::string domain_;
    long code_ = 0;
    bool is_case_ = false;
    std::string description_;
};

// The numeric code of any error: a case's position, or the code an outside error carries (an HTTP status).
inline long ns_error_code(const CVTError& error) { return error.code(); }

}  // namespace vantor
