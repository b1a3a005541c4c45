#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Services.h"

namespace vantor {

// One file the preview window shows.
struct AttachmentPreviewItem {
    std::filesystem::path path;
    std::string display_name;  // the window's title; the file name when empty
    std::int64_t size = -1;    // in bytes; -1: read from the file
};

// The preview window as the engine sees it. The interface layer installs the window at launch; the engine
// never includes GTK. Methods are called on the main queue only.
class AttachmentPreviewPresenter {
public:
    virtual ~AttachmentPreviewPresenter() = default;
    // Opens the window on items[current], or switches the open window to these items in place.
    virtual void show_preview(std::vector<AttachmentPreviewItem> items, std::size_t current) = 0;
    virtual void close_preview() = 0;
    virtual bool preview_visible() const = 0;
};

// Where the interface layer installs its window when the application is composed.
struct AttachmentPreviewHooks : InstalledObject<AttachmentPreviewPresenter> {
    static constexpr std::string_view group_name = "attachment_preview";
};

namespace attachment_preview {
// Whether the current services hold a window. Without one, show and close log "attachment_preview not available" and
// answer false.
bool available();
// Open or refresh the preview; callable from any thread (the work hops to the main queue). An index past the
// end shows the last item; an empty list closes the window.
bool show(std::vector<AttachmentPreviewItem> items, std::size_t current = 0);
bool close();
// Main queue only: whether the window is on screen.
bool visible();
}  // namespace attachment_preview

}  // namespace vantor
