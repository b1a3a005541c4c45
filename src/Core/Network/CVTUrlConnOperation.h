#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/UrlSession.h"

namespace vantor {

// One plain HTTP exchange through the shared URL session, whatever its result: the request and the task.
// The typed face below turns the reply into the result.
class CVTUrlConnOperationBase : public CVTBaseOperation {
public:
    static constexpr double url_timeout_seconds = 60;

    // When set, the request is a plain GET of it with a 60-second time-out.
    std::optional<std::string> url;

    // The running exchange; stays set after it ended.
    std::shared_ptr<UrlSessionTask> data_task() const;

    // Builds the request when url is not set; the base has none to build.
    virtual UrlRequest make_request();
    virtual void start_task(const UrlRequest& request);
    // Runs on the session's thread once the exchange ends.
    virtual void handle_response(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                                 std::optional<CVTError> error) = 0;

    void execute() override;
    void cancel() override;

private:
    mutable std::mutex task_mutex_;
    std::shared_ptr<UrlSessionTask> data_task_;
    bool cancel_requested_ = false;
};

// The exchange whose result is a T: what parse_data makes of the reply body (the bytes as they are, for the
// default T). The status is not examined: subclasses that care look at the reply in their own complete.
template <class T = UrlBody>
class CVTUrlConnOperation : public TypedResult<T, CVTUrlConnOperationBase> {
public:
    // Turns a non-empty body into the result; may throw. The base keeps the bytes as they are; a result of
    // another type needs its own.
    virtual T parse_data(const UrlBody& body) {
        if constexpr (std::is_same_v<T, UrlBody>) {
            return body;
        } else {
            (void)body;
            throw CVTError(operation_error::not_implemented);
        }
    }

    void handle_response(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                         std::optional<CVTError> error) override {
        if (error) return complete(std::nullopt, std::move(response), std::move(error));
        if (!body || body->empty()) return complete(std::nullopt, std::move(response), std::nullopt);
        std::optional<T> value;
        try {
            value.emplace(parse_data(*body));
        } catch (...) {
            return complete(std::nullopt, std::move(response), error_from_exception(std::current_exception()));
        }
        complete(std::move(value), std::move(response), std::nullopt);
    }

    // Finishes with the result and error; the reply is there for subclasses that look at the status.
    virtual void complete(std::optional<T> result, std::optional<UrlResponse> response, std::optional<CVTError> error) {
        (void)response;
        this->finish(std::move(result), std::move(error));
    }
};

}  // namespace vantor
