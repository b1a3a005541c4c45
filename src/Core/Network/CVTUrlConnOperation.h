#pragma once
#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/UrlSession.h"

namespace vantor {

// One plain HTTP exchange through the shared URL session; the reply body (or what parse_data makes of it) is
// the result. The status is not examined: subclasses that care look at the reply in their own complete.
class CVTUrlConnOperation : public CVTBaseOperation {
public:
    static constexpr double url_timeout_seconds = 60;

    // When set, the request is a plain GET of it with a 60-second time-out.
    std::optional<std::string> url;

    // The running exchange; stays set after it ended.
    std::shared_ptr<UrlSessionTask> data_task() const;

    // Builds the request when url is not set; the base has none to build.
    virtual UrlRequest make_request();
    // Turns a non-empty body into the result; the base keeps the bytes as they are.
    virtual std::any parse_data(const UrlBody& body);
    virtual void start_task(const UrlRequest& request);
    // Runs on the session's thread once the exchange ends.
    virtual void handle_response(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                                 std::optional<CVTError> error);
    // Finishes with the result and error; the reply is there for subclasses that look at the status.
    virtual void complete(std::optional<std::any> result, std::optional<UrlResponse> response,
                          std::optional<CVTError> error);

    void execute() override;
    void cancel() override;

private:
    mutable std::mutex task_mutex_;
    std::shared_ptr<UrlSessionTask> data_task_;
    bool cancel_requested_ = false;
};

}  // namespace vantor
