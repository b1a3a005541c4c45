/*
 * Passes preview requests from the engine to the window installed in the current services. The
 * presenter is looked up anew on each call, and show and close carry a shared pointer to it onto
 * the main queue, so it lives until the work has run. Their true means that the request was handed
 * on, not that the window has already changed.
 */
#include "AttachmentPreview.h"

#include <algorithm>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

namespace {
std::shared_ptr<AttachmentPreviewPresenter> current_presenter() {
    return Services::current().hooks<AttachmentPreviewHooks>().object.load();
}

std::shared_ptr<AttachmentPreviewPresenter> presenter_or_log() {
    auto presenter = current_presenter();
    if (!presenter) log_warn("attachment_preview not available");
    return presenter;
}
}  // namespace

namespace attachment_preview {

bool available() { return current_presenter() != nullptr; }

bool show(std::vector<AttachmentPreviewItem> items, std::size_t current) {
    auto presenter = presenter_or_log();
    if (!presenter) return false;
    if (items.empty()) return close();
    // Needs the empty check above, as size() - 1 would wrap round for an empty list. With three
    // items, an index of 7 becomes 2.
    current = std::min(current, items.size() - 1);
    main_queue::run_or_async([presenter, items = std::move(items), current]() mutable {
        presenter->show_preview(std::move(items), current);
    });
    return true;
}

bool close() {
    auto presenter = presenter_or_log();
    if (!presenter) return false;
    main_queue::run_or_async([presenter] { presenter->close_preview(); });
    return true;
}

bool visible() {
    // Asks without logging, because a missing window is simply not visible.
    auto presenter = current_presenter();
    return presenter && presenter->preview_visible();
}

}  // namespace attachment_preview
}  // namespace vantor
