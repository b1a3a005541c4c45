/*
 * Passes one call to the reader's js_execute and ends the operation from its completion, either
 * directly or through a GLib timer when `wait` is set. A script error is logged and does not fail
 * the operation.
 */
#include "CVTJsExecuteOperation.h"

#include <glib.h>

#include "CVTDetailFullWebViewController.h"
#include "Platform/Foundation/Log.h"

namespace vantor {

void CVTJsExecuteOperation::execute() {
    auto controller = web_view.lock();
    // A parameter holding JSON null still counts as set; only an absent one throws.
    if (!method || !parameter || !controller) throw CVTError(data_error::generic_error);
    // Weak, so neither a pending answer nor the timer keeps the operation alive.
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    auto finish_now = [weak](std::optional<nlohmann::json> result) {
        auto self = std::static_pointer_cast<CVTJsExecuteOperation>(weak.lock());
        if (!self || self->is_finished()) return;
        if (result) self->finish_result(std::move(*result));
        else self->finish();
    };
    try {
        controller->js_execute(*method, parameter, [weak, finish_now](std::optional<nlohmann::json> result,
                                                                      std::optional<std::string> error) {
            auto self = std::static_pointer_cast<CVTJsExecuteOperation>(weak.lock());
            if (!self) return;
            if (error) vantor::log_error("js_execute failed " + self->method.value_or("") + " " + *error);
            if (self->wait.count() == 0) return finish_now(std::move(result));
            struct Later {
                decltype(finish_now) finish;
                std::optional<nlohmann::json> result;
            };
            // With `wait` at 200 the result is held for 200 ms after the answer. The destroy
            // notify frees Later, so the callback must not.
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, guint(self->wait.count()),
                [](gpointer data) -> gboolean {
                    auto* later = static_cast<Later*>(data);
                    later->finish(std::move(later->result));
                    return G_SOURCE_REMOVE;
                },
                new Later{finish_now, std::move(result)}, [](gpointer data) { delete static_cast<Later*>(data); });
        });
    } catch (const std::exception& error) {
        // An argument that cannot be serialised ends up here; finishing without a result keeps the
        // operation from staying open.
        vantor::log_error(std::string("CVTJsExecuteOperation ") + error.what());
        finish();
    }
}

}  // namespace vantor
