/*
 * Fetches a list page by page, one request at a time, and joins the replies into a single JSON
 * value. next_page() and take_page() call each other until no token is left, the page budget is
 * spent or a page fails. Each pending request holds the follower alive.
 */
#include "PageFollower.h"

namespace vantor {

PageFollower::PageFollower(std::shared_ptr<GoogleRestClient> client, GoogleRequest request,
                           GoogleRestClient::ResponseHandler handler, std::shared_ptr<GoogleTicket> ticket, bool retry,
                           int max_pages)
    : client_(std::move(client)),
      request_(std::move(request)),
      handler_(std::move(handler)),
      ticket_(std::move(ticket)),
      retry_(retry),
      pages_left_(max_pages) {}

void PageFollower::next_page() {
    --pages_left_;
    client_->start_single(request_, [self = shared_from_this()](std::expected<GoogleResponse, GoogleError> page) {
        if (!page) {
            // A failed page ends the whole call, and pages already joined are discarded.
            auto handler = std::move(self->handler_);
            return handler(std::unexpected(page.error()));
        }
        self->take_page(std::move(*page));
    }, ticket_, {.retry = retry_});
}

void PageFollower::take_page(GoogleResponse page) {
    if (joined_.is_null()) {
        joined_ = page.json;
    } else if (page.json.is_object()) {
        for (auto& [key, value] : page.json.items()) {
            auto existing = joined_.find(key);
            // Pages with items [1,2] and [3] give [1,2,3]; a field that is not an array in both
            // takes the later page's value.
            if (value.is_array() && existing != joined_.end() && existing->is_array()) {
                existing->insert(existing->end(), value.begin(), value.end());
            } else {
                joined_[key] = value;
            }
        }
    }
    auto token = next_page_token(page.json);
    if (token && pages_left_ > 0) {
        request_.set_param("pageToken", token);
        return next_page();
    }
    // The last page has no token to overwrite the one joined from an earlier page, so the stale
    // one is removed here.
    if (!token && joined_.is_object()) joined_.erase("nextPageToken");
    page.json = std::move(joined_);
    page.body.clear();  // the joined pages exist only as JSON
    auto handler = std::move(handler_);
    handler(std::move(page));
}

}  // namespace vantor
