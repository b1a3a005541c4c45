#pragma once
#include <memory>

#include "GoogleRestClient.h"

namespace vantor {

// A list call through its pages: each page's array fields are appended to what came before.
struct PageFollower : std::enable_shared_from_this<PageFollower> {
    PageFollower(std::shared_ptr<GoogleRestClient> client, GoogleRequest request, GoogleRestClient::ResponseHandler handler,
                 std::shared_ptr<GoogleTicket> ticket, bool retry, int max_pages);

    void next_page();

private:
    void take_page(GoogleResponse page);

    std::shared_ptr<GoogleRestClient> client_;
    GoogleRequest request_;
    GoogleRestClient::ResponseHandler handler_;
    std::shared_ptr<GoogleTicket> ticket_;
    bool retry_;
    int pages_left_;
    nlohmann::json joined_;
};

}  // namespace vantor
