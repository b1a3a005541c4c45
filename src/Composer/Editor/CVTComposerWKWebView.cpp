/*
 * Puts the application between the composer page and whatever is dropped on it or pasted into it.
 * Files from either route, and pictures once they are written as PNG, meet in handle_files, which
 * queues one wk_handle_file_url per file; the delegate then makes each an inline image or an
 * attachment. Dropped HTML and text go to the delegate, while pasted text is left to WebKit's
 * paste command. Reads of drops and clipboard finish later and hold only weak references, so the
 * view must be owned by a shared_ptr for their results to arrive. Other key presses pass on to the
 * page and are counted on the way.
 */
#include "CVTComposerWKWebView.h"

#include "ViewKit/Access/AccessibleWidget.h"
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "Composer/Editor/ComposerDrop.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Web/JsCall.h"
#include "Platform/Foundation/Localization.h"
#include "Store/Files/SafeFileName.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {

// Gives the last extension without its dot: "Scan.TIF" gives "tif", "a.tar.gz" gives "gz", and a
// name with no extension gives an empty string.
std::string lower_extension(const fs::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 0x7f can be in a plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// A base name that is safe as one file name: no path parts, controls or leading dots.
std::string safe_stem(const std::string& stem) {
    // Works byte by byte; bytes from 0x80 up pass, so UTF-8 letters survive. "../a" loses its
    // slash first and its dots after, leaving "a".
    std::string out;
    for (unsigned char c : stem) {
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7f) continue;
        out += char(c);
    }
    while (!out.empty() && out.front() == '.') out.erase(0, 1);
    // Counts bytes. With the longest ending, "_999.png", a name stays at 108 bytes, well below the
    // usual limit of 255.
    if (out.size() > 100) out.resize(100);
    // A stem such as "..." has nothing left by now and still needs a name.
    return out.empty() ? "image" : out;
}

// Writes the bytes to the first free "stem.png", "stem_1.png"... of the folder, created exclusively so no file
// or link there is followed or replaced.
std::optional<fs::path> write_new_png(const fs::path& folder, const std::string& stem, const gchar* data, gsize size) {
    // The first try has no number and the last is "_999"; when all are taken the caller gets no
    // path.
    for (int n = 0; n < 1000; ++n) {
        fs::path target = folder / (safe_stem(stem) + (n ? "_" + std::to_string(n) : std::string()) + ".png");
        // The test that the name is free and the creation are one step, so two writers cannot end
        // up with the same file. Mode 0600 keeps the picture readable by its owner only.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a taken name is worth another number; other errors, such as a missing folder,
            // end the search at once.
            if (errno == EEXIST) continue;
            log_error("handle_file_url_internal " + std::string(std::strerror(errno)));
            return std::nullopt;
        }
        bool written = true;
        // One write may take fewer bytes than asked: of 10000 bytes, a first write of 4096 leaves
        // the next to start at 4096 with 5904 to go.
        for (gsize at = 0; at < size && written;) {
            auto n_written = ::write(fd, data + at, size - at);
            if (n_written <= 0) written = false;
            else at += gsize(n_written);
        }
        ::close(fd);
        if (written) return target;
        // A partly written file must not stay behind looking like a finished picture.
        fs::remove(target);
        log_error("handle_file_url_internal write failed");
        return std::nullopt;
    }
    return std::nullopt;
}

// Asks for the format and size without decoding the whole picture, so the answer comes from the
// content and not from the extension.
bool readable_image(const fs::path& file) {
    int width = 0, height = 0;
    return gdk_pixbuf_get_file_info(file.c_str(), &width, &height) != nullptr && width > 0 && height > 0;
}

}  // namespace

// No shared_ptr owns the object yet while the constructor runs, so weak_from_this would be empty
// here; the handlers installed below watch alive_ instead.
CVTComposerWKWebView::CVTComposerWKWebView(PageViewSettings settings, fs::path assets_folder, fs::path drops_folder)
    : page_(std::move(settings)), drops_folder_(std::move(drops_folder)) {
    page_.set_assets_folder(std::move(assets_folder));
    accessible::set_label(page_.widget(), _("Message body"));
    install_controllers();
}

CVTComposerWKWebView::~CVTComposerWKWebView() {
    // Comes before the members are destroyed: a focus or key signal raised while the page's widget
    // is torn down finds the flag expired and leaves the object alone.
    alive_.reset();
    for (auto* event : counted_keys_) gdk_event_unref(event);
}

// Runs for each press the key handler lets through. Events are told apart by address, and
// restart_key_count leaves the remembered ones in place, so a press counted before a restart is
// not counted again after it.
void CVTComposerWKWebView::count_key_to_page(GdkEvent* event) {
    // A press the page did not take comes through once more, put back by WebKit for the window: it is the
    // same event, counted already.
    if (!event || std::find(counted_keys_.begin(), counted_keys_.end(), event) != counted_keys_.end()) return;
    // Held, so no later event can take its address while it is remembered.
    counted_keys_.push_back(gdk_event_ref(event));
    // Bounds the references held: the 65th press releases the oldest, without lowering the count.
    if (counted_keys_.size() > 64) {
        gdk_event_unref(counted_keys_.front());
        counted_keys_.pop_front();
    }
    ++keys_to_page_;
}

const fs::path& CVTComposerWKWebView::destination_url() {
    if (!drops_made_) {
        std::error_code error;
        fs::create_directories(drops_folder_, error);
        // The mode of a new folder depends on the umask, and an existing folder keeps its own, so
        // the rights are set explicitly in both cases.
        fs::permissions(drops_folder_, fs::perms::owner_all, fs::perm_options::replace, error);
        drops_made_ = true;
    }
    return drops_folder_;
}

// Only the file name goes into the source, not its folder. Escaping keeps a quote or an ampersand
// in the name from ending or changing the attribute.
std::string CVTComposerWKWebView::inline_image_html(const fs::path& inline_copy) {
    g_autofree char* escaped = g_markup_escape_text(inline_copy.filename().c_str(), -1);
    return std::string("<img class=\"cvt_inline_image\" src=\"") + escaped + "\">";
}

void CVTComposerWKWebView::install_controllers() {
    auto& view = page_.widget();
    std::weak_ptr<bool> alive = alive_;

    // Every drop on the editor is the application's, before the page's own handling sees it: files become
    // inline images or attachments, a picture an inline image, HTML and text go in cleaned as mail is, where
    // the drop lies.
    auto* drop = gtk_drop_target_async_new(nullptr, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    // A C signal handler gets a single data pointer, so the view and its flag travel together; the
    // closure's destroy function frees them with the handler.
    struct DropOwner {
        CVTComposerWKWebView* self;
        std::weak_ptr<bool> alive;
    };
    g_signal_connect_data(
        drop, "drop", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data) -> gboolean {
            auto* owner = static_cast<DropOwner*>(data);
            if (owner->alive.expired()) return FALSE;
            owner->self->take_drop(drop, x, y);
            // TRUE claims the drop for the application, though its content is read only later.
            return TRUE;
        }),
        new DropOwner{this, alive}, +[](gpointer data, GClosure*) { delete static_cast<DropOwner*>(data); },
        GConnectFlags(0));
    gtk_widget_add_controller(view.gobj(), GTK_EVENT_CONTROLLER(drop));

    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this, alive] {
        if (alive.expired()) return;
        if (auto delegate = composer_wk_delegate.lock()) delegate->editor_focus_changed(true);
    });
    focus->signal_leave().connect([this, alive] {
        if (alive.expired()) return;
        if (auto delegate = composer_wk_delegate.lock()) delegate->editor_focus_changed(false);
    });
    view.add_controller(focus);

    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    auto* raw_keys = GTK_EVENT_CONTROLLER(keys->gobj());
    keys->signal_key_pressed().connect(
        [this, alive, raw_keys](guint keyval, guint, Gdk::ModifierType state) {
            if (alive.expired()) return false;
            bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
            // Both cases are tested because Shift or Caps Lock turns the key into a capital V.
            bool paste_key = (control && (keyval == GDK_KEY_v || keyval == GDK_KEY_V)) ||
                             ((state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK && keyval == GDK_KEY_Insert);
            if (!paste_key) {
                // Only presses that reach the page may count, or a read waiting for the page to
                // see as many would expect one too many. Pressing a, then Ctrl and V, counts two:
                // the a and the Ctrl press itself.
                count_key_to_page(gtk_event_controller_get_current_event(raw_keys));
                return false;
            }
            paste();
            // Stops the press here, so WebKit does not paste a second time.
            return true;
        },
        false);
    view.add_controller(keys);

    actions_ = Gio::SimpleActionGroup::create();
    actions_->add_action("show-render", [this, alive] {
        if (alive.expired()) return;
        if (auto delegate = composer_wk_delegate.lock()) delegate->show_composer_render();
    });
    view.insert_action_group("composer", actions_);
    page_.on_context_menu([](WebKitContextMenu* menu) {
        webkit_context_menu_remove_all(menu);
        // This action carries only a name and has no handler; the handler is in the show-render
        // action of the group inserted above under the prefix "composer".
        g_autoptr(GSimpleAction) action = g_simple_action_new("composer.show-render", nullptr);
        auto* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), _("Show Composer Render"), nullptr);
        webkit_context_menu_append(menu, item);
    });
}

// The caret script is sent before the drop is read, because the insertion that follows goes to the
// caret. If the script fails, that is only logged and the content is still taken.
void CVTComposerWKWebView::take_drop(GdkDrop* drop, double x, double y) {
    // What the drop brings goes in where it was dropped.
    page_.evaluate(js_call_script("cvt_caret_to_point", nlohmann::json{{"x", x}, {"y", y}}),
                   [](std::expected<nlohmann::json, std::string> answer) {
                       if (!answer) log_error("cvt_caret_to_point " + answer.error());
                   });
    std::weak_ptr<CVTComposerWKWebView> weak = weak_from_this();
    read_drop(drop, [weak](DroppedContent content) {
        auto self = weak.lock();
        if (!self) return;
        // The first kind present wins: a drop with both files and HTML is treated as files alone.
        if (!content.files.empty()) return self->handle_files(content.files);
        if (content.picture) return self->paste_texture(content.picture);
        if (auto delegate = self->composer_wk_delegate.lock()) delegate->insert_outside_html(content.html, content.text);
    });
}

// With a turn for each file, the main loop can serve other events between two conversions. Files
// still queued when the view goes away are skipped.
void CVTComposerWKWebView::handle_files(const std::vector<fs::path>& files) {
    std::weak_ptr<CVTComposerWKWebView> weak = weak_from_this();
    for (const auto& file : files) {
        main_queue::async([weak, file] {
            if (auto self = weak.lock()) self->wk_handle_file_url(file);
        });
    }
}

void CVTComposerWKWebView::wk_handle_file_url(const fs::path& given) {
    // Logs the length of the name only, which keeps the name itself out of the log.
    log_verbose("wk_handle_file_url " + std::to_string(given.filename().string().size()) + " byte name");
    auto delegate = composer_wk_delegate.lock();
    if (!delegate) return;
    // Only a regular file is read here; a folder, a pipe or a device goes to the strip, which zips a folder
    // and refuses the rest with words to the user.
    std::error_code ec;
    // With the error code this does not throw; a file that is missing or cannot be examined counts
    // as not regular and goes to the delegate too.
    if (!fs::is_regular_file(given, ec)) return delegate->add_attachment_file(given);
    auto extension = lower_extension(given);
    auto file = handle_file_url_internal(given);
    // Tested before readable_image, since an installed image loader that can open these formats
    // would otherwise make them inline images.
    if (extension == "pdf" || extension == "psd") return delegate->add_attachment_file(file);
    if (readable_image(file)) {
        // The copy has to exist before the HTML goes in, because the HTML names the copy and not
        // the dropped file.
        auto copy = delegate->inline_image_for_file(file);
        if (!copy) return;
        return delegate->insert_html_at_caret(inline_image_html(*copy));
    }
    delegate->add_attachment_file(file);
}

// For "scan.TIF", with a "scan.png" already in the drops folder, the result is "scan_1.png" there.
// Each failure on the way falls back to the path given, so the caller always has a file to go on
// with.
fs::path CVTComposerWKWebView::handle_file_url_internal(const fs::path& file) {
    auto extension = lower_extension(file);
    if (extension != "tiff" && extension != "tif") return file;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) image = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!image) {
        log_error(std::string("handle_file_url_internal ") + (error ? error->message : "unreadable image"));
        return file;
    }
    g_autofree gchar* data = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(image, &data, &size, "png", &error, nullptr)) {
        log_error(std::string("handle_file_url_internal ") + (error ? error->message : "no png"));
        return file;
    }
    auto written = write_new_png(destination_url(), file.stem().string(), data, size);
    return written ? *written : file;
}

// Saving the picture as a file lets it take the same path as a dropped image. If no file can be
// written, nothing is inserted.
void CVTComposerWKWebView::paste_texture(const Glib::RefPtr<Gdk::Texture>& texture) {
    auto bytes = texture->save_to_png_bytes();
    gsize size = 0;
    auto* data = static_cast<const gchar*>(bytes->get_data(size));
    if (auto file = write_new_png(destination_url(), translated_file_name(N_("Pasted Image")), data, size)) handle_files({*file});
}

// Tries files first, then a picture without text, then the page's own paste; the clipboard is read
// asynchronously in the first two cases.
void CVTComposerWKWebView::paste() {
    auto clipboard = page_.widget().get_clipboard();
    auto formats = clipboard->get_formats();
    std::weak_ptr<CVTComposerWKWebView> weak = weak_from_this();
    if (formats->contain_gtype(GDK_TYPE_FILE_LIST)) {
        gdk_clipboard_read_value_async(
            clipboard->gobj(), GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes over the heap-allocated weak pointer, so it is freed on every way out,
                // including a failed read.
                std::unique_ptr<std::weak_ptr<CVTComposerWKWebView>> box(static_cast<std::weak_ptr<CVTComposerWKWebView>*>(data));
                g_autoptr(GError) error = nullptr;
                const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, &error);
                auto self = box->lock();
                if (!self || !value) return;
                auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
                std::vector<fs::path> files;
                // Frees only the list's links; the files in it still belong to the clipboard's
                // value.
                g_autoptr(GSList) all = list ? gdk_file_list_get_files(list) : nullptr;
                for (auto* at = all; at; at = at->next) {
                    g_autofree char* path = g_file_get_path(G_FILE(at->data));
                    // A location with no local path, as some remote files have, gives null and is
                    // left out.
                    if (path) files.emplace_back(path);
                }
                self->handle_files(files);
            },
            new std::weak_ptr<CVTComposerWKWebView>(weak));
        return;
    }
    bool has_text = formats->contain_mime_type("text/plain") || formats->contain_mime_type("text/plain;charset=utf-8") ||
                    formats->contain_mime_type("text/html") || formats->contain_gtype(G_TYPE_STRING);
    // Programs that copy formatted text often offer a picture of it as well; testing for text
    // first keeps such a paste as text.
    if (!has_text && formats->contain_gtype(GDK_TYPE_TEXTURE)) {
        // The lambda keeps its own reference to the clipboard, which read_texture_finish needs
        // when the answer comes.
        clipboard->read_texture_async([weak, clipboard](const Glib::RefPtr<Gio::AsyncResult>& result) {
            auto self = weak.lock();
            if (!self) return;
            try {
                if (auto texture = clipboard->read_texture_finish(result)) self->paste_texture(texture);
            } catch (const Glib::Error& e) {
                log_error("paste image " + std::string(e.what()));
            }
        });
        return;
    }
    // Text and HTML: the page's own paste.
    webkit_web_view_execute_editing_command(page_.web_view(), WEBKIT_EDITING_COMMAND_PASTE);
}

}  // namespace vantor
