/*
 * Declares a value copy of a signature, its HTML and plain text held side by side, together with a
 * shadow of the account it belongs to.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "CVTAccountShadow.h"

namespace vantor {

class CVTSignature;

// A snapshot of a signature. Throws data_error missing_account.
class CVTSignatureShadow {
public:
    explicit CVTSignatureShadow(const CVTSignature& signature);

    std::string zguid;
    std::string sign_html;
    std::string sign_text;
    std::int16_t sign_gmail = 0;
    std::int16_t sign_default = 0;
    std::string sign_identifier;
    os::ObjectID signature;
    std::shared_ptr<CVTAccountShadow> account;
};

}  // namespace vantor
