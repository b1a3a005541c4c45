#pragma once
#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/UrlSession.h"

namespace vantor {

// A transport failure of the URL session as the error value operations carry: domain error_domain::url,
// curl's code (or url_error_cancelled) and its text.
inline CVTError cvt_error_from(const UrlSessionError& error) {
    return CVTError::platform(error.domain, error.code, error.text);
}

// Whether a transport failure says the host was not reached at all: its name or the proxy's did not resolve,
// no connection or TLS session came up, nothing came back in time, or the connection failed before a reply.
inline bool is_host_unreachable_error(const CVTError& error) {
    if (!error.is_domain(error_domain::url)) return false;
    switch (error.code()) {
        case 5:   // the proxy's name did not resolve
        case 6:   // the host's name did not resolve
        case 7:   // no connection
        case 28:  // no answer in time
        case 35:  // no TLS session
        case 52:  // the connection closed without a reply
        case 55:  // sending failed
        case 56:  // receiving failed
            return true;
        default:
            return false;
    }
}

}  // namespace vantor
