/*
 * Keeps a reply's text in a shared body and parses it at most once, when JSON is first asked for.
 */
#include "BatchReply.h"

#include <mutex>

#include "ExchangeSupport.h"

namespace vantor {

struct BatchReply::Body {
    std::string text;
    std::once_flag read;
    nlohmann::json json;
};

BatchReply::BatchReply(std::string text) : body_(std::make_shared<Body>()) { body_->text = std::move(text); }

const std::string& BatchReply::text() const {
    static const std::string empty;
    return body_ ? body_->text : empty;
}

const nlohmann::json& BatchReply::json() const {
    static const nlohmann::json null;
    if (!body_) return null;
    // Concurrent first readers wait here until one of them has filled json.
    std::call_once(body_->read, [body = body_.get()] { body->json = exchange::json_of_body(body->text); });
    return body_->json;
}

}  // namespace vantor
