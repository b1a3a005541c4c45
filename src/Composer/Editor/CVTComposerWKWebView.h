#pragma once
#include <gtkmm.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Platform/Web/PageView.h"

namespace vantor {

// The composer web view's delegate: the editor web view controller.
class CVTComposerWKWebViewProtocol {
public:
    virtual ~CVTComposerWKWebViewProtocol() = default;
    virtual void editor_focus_changed(bool focused) = 0;
    // The inline copy of an image file, in the page's folder; none when it cannot be made.
    virtual std::optional<std::filesystem::path> inline_image_for_file(const std::filesystem::path& file) = 0;
    virtual void add_attachment_file(const std::filesystem::path& file) = 0;
    // Inserts the HTML at the caret through the bridge (cvt_focus() first).
    virtual void insert_html_at_caret(const std::string& html) = 0;
    // Inserts HTML and text from outside (dropped or pasted), cleaned as mail is, at the caret.
    virtual void insert_outside_html(const std::string& html, const std::string& text) = 0;
    // "Show Composer Render": what the page holds, as far as the log may say.
    virtual void show_composer_render() = 0;
    virtual void show_error(const CVTError& error) = 0;
};

// The view of the composer page: the page view of our own pages, with files and images dropped on it or
// pasted into it taken by the application (inline images or attachments) instead of the page, its focus
// reported to the editor, and a context menu of one item, "Show Composer Render".
class CVTComposerWKWebView : public std::enable_shared_from_this<CVTComposerWKWebView> {
public:
    CVTComposerWKWebView(PageViewSettings settings, std::filesystem::path assets_folder, std::filesystem::path drops_folder);
    ~CVTComposerWKWebView();
    CVTComposerWKWebView(const CVTComposerWKWebView&) = delete;
    CVTComposerWKWebView& operator=(const CVTComposerWKWebView&) = delete;

    std::weak_ptr<CVTComposerWKWebViewProtocol> composer_wk_delegate;

    PageView& page() { return page_; }
    Gtk::Widget& widget() { return page_.widget(); }
    // The private folder where pasted pictures and converted images are written (made on first use, 0700).
    const std::filesystem::path& destination_url();

    // The files of one drop or paste, each treated in its own later turn of the main queue, in order.
    void handle_files(const std::vector<std::filesystem::path>& files);
    // One dropped or pasted file: a PDF or Photoshop file is attached, an image becomes an inline image at the
    // caret, anything else is attached.
    void wk_handle_file_url(const std::filesystem::path& file);
    // A TIFF file as a PNG copy in the drops folder (never replacing a file); every other file as it is, and
    // the TIFF itself when it cannot be converted.
    std::filesystem::path handle_file_url_internal(const std::filesystem::path& file);
    // Paste: files on the clipboard are treated as dropped, a picture alone becomes a PNG in the drops folder
    // treated the same way, and anything else is the page's ordinary paste.
    void paste();

    // Key presses that went on to the page since the count restarted, each once: a read of the page's text
    // waits until the page has seen as many (WebKit hands keys on one at a time, a script call at once).
    std::uint64_t keys_to_page() const { return keys_to_page_; }
    // A new page counts from nothing.
    void restart_key_count() { keys_to_page_ = 0; }

    // The HTML that puts an inline image of this file name at the caret.
    static std::string inline_image_html(const std::filesystem::path& inline_copy);

private:
    PageView page_;
    std::filesystem::path drops_folder_;
    bool drops_made_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::uint64_t keys_to_page_ = 0;
    std::deque<GdkEvent*> counted_keys_;  // the last presses counted, each with a reference

    void install_controllers();
    void count_key_to_page(GdkEvent* event);
    // A drop on the view: the caret goes to its point, and what it brings is read and put in.
    void take_drop(GdkDrop* drop, double x, double y);
    void paste_texture(const Glib::RefPtr<Gdk::Texture>& texture);
};

}  // namespace vantor
