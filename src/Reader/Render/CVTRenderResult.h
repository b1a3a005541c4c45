// What rendering hands on: a page file written (or the error that stopped it), and one message's content.
#pragma once
#include <optional>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// Exactly one of url (the page file written) and error is set.
class CVTRenderResult {
public:
    static CVTRenderResult of_file(std::string url) { return CVTRenderResult(std::move(url), std::nullopt); }
    static CVTRenderResult of_error(CVTError error) { return CVTRenderResult(std::nullopt, std::move(error)); }

    const std::optional<std::string>& url() const { return url_; }
    const std::optional<CVTError>& error() const { return error_; }

private:
    CVTRenderResult(std::optional<std::string> url, std::optional<CVTError> error)
        : url_(std::move(url)), error_(std::move(error)) {}
    std::optional<std::string> url_;
    std::optional<CVTError> error_;
};

// The content of one message, ready for a message template.
class CVTHtmlRenderResult {
public:
    explicit CVTHtmlRenderResult(std::string html) : html_(std::move(html)) {}
    const std::string& html() const { return html_; }

private:
    std::string html_;
};

}  // namespace vantor
