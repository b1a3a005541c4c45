#include "CVTUrlConnOperation.h"

#include <exception>

#include "Core/Network/UrlSessionErrors.h"

namespace vantor {

std::shared_ptr<UrlSessionTask> CVTUrlConnOperationBase::data_task() const {
    std::lock_guard lock(task_mutex_);
    return data_task_;
}

UrlRequest CVTUrlConnOperationBase::make_request() { throw CVTError(operation_error::invalid_parameter); }

void CVTUrlConnOperationBase::execute() {
    UrlRequest request;
    if (url) {
        request.url = *url;
        request.timeout_seconds = url_timeout_seconds;
    } else {
        request = make_request();
    }
    start_task(request);
}

void CVTUrlConnOperationBase::start_task(const UrlRequest& request) {
    // The task holds the operation until its completion has run.
    auto self = std::static_pointer_cast<CVTUrlConnOperationBase>(shared_self());
    auto task = UrlSession::shared().data_task(
        request, [self](std::optional<UrlBody> body, std::optional<UrlResponse> response,
                        std::optional<UrlSessionError> failure) {
            if (failure && failure->is_cancelled()) {
                std::lock_guard lock(self->task_mutex_);
                // Our own cancel has finished the operation already (or is about to).
                if (self->cancel_requested_) return;
            }
            std::optional<CVTError> error;
            if (failure) error = cvt_error_from(*failure);
            try {
                self->handle_response(std::move(body), std::move(response), std::move(error));
            } catch (...) {
                self->finish(std::nullopt, error_from_exception(std::current_exception()));
            }
        });
    bool cancelled;
    {
        std::lock_guard lock(task_mutex_);
        data_task_ = task;
        cancelled = cancel_requested_;
    }
    // A cancel that came while the request was being built stops it before anything is sent.
    if (cancelled) {
        task->cancel();
    } else {
        task->resume();
    }
}

void CVTUrlConnOperationBase::cancel() {
    // An operation that must run to its end ignores cancel, and so does its exchange.
    if (!ensure_execution) {
        std::shared_ptr<UrlSessionTask> task;
        {
            std::lock_guard lock(task_mutex_);
            cancel_requested_ = true;
            task = data_task_;
        }
        if (task) task->cancel();
    }
    CVTBaseOperation::cancel();
}

}  // namespace vantor
