/*
 * Runs one page load as an operation. Its checks throw at once, the load starts later on the main
 * queue, and the first of load failure, ready report or time-out settles the result. All three
 * meet in end(), which stops the timer and ignores an outcome that arrives after the operation has
 * finished.
 */
#include "CVTReaderPageLoadOperation.h"

#include <glib.h>

#include "Platform/Foundation/MainQueue.h"

namespace vantor {

void CVTReaderPageLoadOperation::execute() {
    if (!render_result) throw CVTError(render_error::missing_render_path);
    if (render_result->error()) throw *render_result->error();
    if (!render_result->url() || !start_load) throw CVTError(render_error::missing_render_url);
    page_ = *render_result->url();
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    main_queue::async([weak] {
        auto self = std::static_pointer_cast<CVTReaderPageLoadOperation>(weak.lock());
        if (!self || self->is_finished() || self->is_cancelled()) {
            if (self && !self->is_finished()) self->finish();
            return;
        }
        // The timer holds the operation until it fires or the load ends first.
        auto* held = new std::shared_ptr<CVTReaderPageLoadOperation>(self);
        // Armed before start_load: a loader that reports back at once then finds a timer to stop.
        // Armed afterwards, it would go on running for an operation that had already ended.
        self->timer_ = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(self->time_out.count()),
            [](gpointer data) -> gboolean {
                auto& op = *static_cast<std::shared_ptr<CVTReaderPageLoadOperation>*>(data);
                // Cleared before end(), because GLib removes this source itself on the return
                // below; end() would otherwise remove it a second time.
                op->timer_ = 0;
                op->end(CVTError(render_error::page_load_timed_out));
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::shared_ptr<CVTReaderPageLoadOperation>*>(data); });
        self->start_load(self->page_);
    });
}

void CVTReaderPageLoadOperation::page_load_failed(const std::string& reason) {
    end(CVTError::platform("WebKit", 0, reason));
}

void CVTReaderPageLoadOperation::page_ready(bool has_body) {
    if (has_body) return end(std::nullopt);
    end(CVTError(render_error::page_without_body));
}

void CVTReaderPageLoadOperation::end(std::optional<CVTError> error) {
    if (timer_) {
        auto timer = timer_;
        timer_ = 0;
        g_source_remove(timer);  // drops the timer's hold: the caller still holds the operation
    }
    if (is_finished()) return;
    if (error) return finish(std::nullopt, std::move(error));
    finish_result(true);
}

}  // namespace vantor
