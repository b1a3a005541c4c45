#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace vantor {

// The body of one successful call of a batch, kept as the text that came: readers of their own (the message
// and thread readers) take the text, and the JSON document is built only for a caller that asks for it.
// Copies share the text and the document, so a reply travels between steps without either being copied, and
// may be read from several threads at once.
class BatchReply {
public:
    BatchReply() = default;
    explicit BatchReply(std::string text);

    const std::string& text() const;
    // Read on first use: null when the body is empty or not JSON.
    const nlohmann::json& json() const;

private:
    struct Body;
    std::shared_ptr<Body> body_;
};

}  // namespace vantor
