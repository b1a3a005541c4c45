#pragma once
#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/UrlSession.h"

namespace vantor {

// A transport failure of the URL session as the error value operations carry: domain error_domain::url,
// curl's code (or url_error_cancelled) and its text.
inline CVTError cvt_error_from(const UrlSessionError& error) {
    return CVTError::platform(error.domain, error.code, error.text);
}

}  // namespace vantor
