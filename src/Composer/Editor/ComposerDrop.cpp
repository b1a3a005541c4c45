/*
 * Works through the kinds of content a GDK drop offers, one asynchronous read at a time, and hands
 * the result to a callback. One DropReading holds the drop, the callback and the content so far,
 * and passes by unique_ptr from step to step, so a single pending read owns it. The loop in
 * next_stage picks the step, read_value or read_html starts it, and its completion goes either to
 * finish or back to next_stage. Files or a picture end the search, while HTML is followed by the
 * plain text.
 */
#include "ComposerDrop.h"

#include <memory>
#include <utility>

#include "Core/Singletons/Log.h"

namespace vantor {

namespace {

// An upper bound for one read, not a promise: a stream may give less, so only an empty block
// counts as the end.
constexpr gsize k_read_block = 64 * 1024;

// One drop being read: each stage tries one kind of content and hands on to the next when the drop has none
// or it cannot be read.
struct DropReading {
    // The order is the order of preference: next_stage adds one to the value to move on, so a new
    // kind goes where it should be tried and finished stays last.
    enum class Stage { files, picture, html, text, finished };

    GdkDrop* drop = nullptr;  // a reference of our own
    GdkContentFormats* formats = nullptr;  // the drop's formats with the types they can be read as
    std::function<void(DroppedContent)> done;
    DroppedContent content;
    Stage stage = Stage::files;
    // Null until the HTML stream is open, hence the check in the destructor.
    GByteArray* html_bytes = nullptr;

    DropReading(GdkDrop* given, std::function<void(DroppedContent)> then)
        : drop(GDK_DROP(g_object_ref(given))), done(std::move(then)) {
        // The union call consumes the formats it is given, while the drop owns those it returns,
        // so a reference is added first.
        formats = gdk_content_formats_union_deserialize_gtypes(gdk_content_formats_ref(gdk_drop_get_formats(drop)));
    }
    ~DropReading() {
        if (html_bytes) g_byte_array_unref(html_bytes);
        gdk_content_formats_unref(formats);
        g_object_unref(drop);
    }
    // A copy would release the same drop, formats and bytes a second time.
    DropReading(const DropReading&) = delete;
    DropReading& operator=(const DropReading&) = delete;
};

void next_stage(std::unique_ptr<DropReading> reading);

// Ends the reading on each path. The callback and the content are moved out first, because the
// reading, and with it our reference to the drop, is gone before the callback runs.
void finish(std::unique_ptr<DropReading> reading) {
    // Action 0 tells the source that nothing was accepted. Content from an earlier stage counts
    // too: HTML that was read still makes a copy when the text after it fails.
    gdk_drop_finish(reading->drop, reading->content.empty() ? GdkDragAction(0) : GDK_ACTION_COPY);
    auto done = std::move(reading->done);
    auto content = std::move(reading->content);
    reading.reset();
    if (done) done(std::move(content));
}

// Reads a value of the type; `take` keeps it and says whether the drop is read (true) or the next stage comes.
void read_value(std::unique_ptr<DropReading> reading, GType type, bool (*take)(DropReading&, const GValue*)) {
    struct Call {
        std::unique_ptr<DropReading> reading;
        bool (*take)(DropReading&, const GValue*);
    };
    // GDK's callback carries one plain pointer, so the reading and `take` travel together on the
    // heap until the callback puts them back under a unique_ptr.
    auto* call = new Call{std::move(reading), take};
    gdk_drop_read_value_async(
        call->reading->drop, type, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            g_autoptr(GError) error = nullptr;
            const GValue* value = gdk_drop_read_value_finish(GDK_DROP(source), result, &error);
            if (error) log_warn(std::string("composer drop read ") + error->message);
            // The drop keeps ownership of the value, so a `take` function has to copy or reference
            // what it keeps. A failed read or a refusing `take` moves on to the next stage.
            if (value && call->take(*call->reading, value)) return finish(std::move(call->reading));
            next_stage(std::move(call->reading));
        },
        call);
}

bool take_files(DropReading& reading, const GValue* value) {
    auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
    // Only the list's links are freed here; the files in it belong to the boxed value.
    g_autoptr(GSList) all = list ? gdk_file_list_get_files(list) : nullptr;
    for (auto* at = all; at; at = at->next) {
        // Files a program only names (remote addresses) are no files here.
        g_autofree char* path = g_file_get_path(G_FILE(at->data));
        if (path) reading.content.files.emplace_back(path);
    }
    // One local path is enough: a local and a remote file give one entry, while remote files alone
    // give none and let the picture stage try.
    return !reading.content.files.empty();
}

bool take_picture(DropReading& reading, const GValue* value) {
    auto* texture = static_cast<GdkTexture*>(g_value_get_object(value));
    if (!texture) return false;
    // Glib::wrap takes over a reference, so one is added for it beside the drop's own.
    reading.content.picture = Glib::wrap(GDK_TEXTURE(g_object_ref(texture)));
    return true;
}

bool take_text(DropReading& reading, const GValue* value) {
    const char* text = g_value_get_string(value);
    if (!text || !*text) return false;
    reading.content.text = text;
    return true;
}

// Dropped HTML as UTF-8: some programs give it as UTF-16 with a byte order mark.
std::string html_text(const GByteArray* bytes) {
    const auto* data = reinterpret_cast<const char*>(bytes->data);
    gsize size = bytes->len;
    const char* from = nullptr;
    // The casts matter where char is signed: 0xff would then compare as -1 and the mark would
    // never match.
    if (size >= 2 && guint8(data[0]) == 0xff && guint8(data[1]) == 0xfe) from = "UTF-16LE";
    if (size >= 2 && guint8(data[0]) == 0xfe && guint8(data[1]) == 0xff) from = "UTF-16BE";
    if (from) {
        gsize written = 0;
        // The two bytes of the mark are skipped, so FF FE 68 00 becomes "h". Input that cannot be
        // converted gives an empty string, and the text stage still follows.
        g_autofree char* converted = g_convert(data + 2, gssize(size - 2), "UTF-8", from, nullptr, &written, nullptr);
        return converted ? std::string(converted, written) : std::string();
    }
    // Without a mark the bytes are taken as UTF-8, and invalid ones are replaced so that the
    // result is valid for later use.
    g_autofree char* valid = g_utf8_make_valid(data, gssize(size));
    return valid;
}

void read_html_block(std::unique_ptr<DropReading> reading, GInputStream* stream);

void read_html(std::unique_ptr<DropReading> reading) {
    static const char* types[] = {"text/html", nullptr};
    // Read before the call below, since release() is one of its arguments and the order in which
    // arguments are evaluated is not fixed.
    GdkDrop* drop = reading->drop;
    gdk_drop_read_async(
        drop, types, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<DropReading> reading(static_cast<DropReading*>(data));
            g_autoptr(GError) error = nullptr;
            GInputStream* stream = gdk_drop_read_finish(GDK_DROP(source), result, nullptr, &error);
            if (!stream) {
                log_warn(std::string("composer drop html ") + (error ? error->message : "unreadable"));
                // The stage already stands at text, so the plain text is tried next.
                return next_stage(std::move(reading));
            }
            reading->html_bytes = g_byte_array_new();
            read_html_block(std::move(reading), stream);
        },
        reading.release());
}

// Reads the stream (whose reference this takes) to its end, then goes on to the text beside the HTML.
void read_html_block(std::unique_ptr<DropReading> reading, GInputStream* stream) {
    struct Call {
        std::unique_ptr<DropReading> reading;
        GInputStream* stream;
    };
    // The stream's reference moves along from block to block and is released once, when the
    // reading of the stream ends.
    auto* call = new Call{std::move(reading), stream};
    g_input_stream_read_bytes_async(
        stream, k_read_block, G_PRIORITY_DEFAULT, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            g_autoptr(GError) error = nullptr;
            g_autoptr(GBytes) block = g_input_stream_read_bytes_finish(call->stream, result, &error);
            auto& reading = *call->reading;
            gsize size = 0;
            const auto* bytes = block ? static_cast<const guint8*>(g_bytes_get_data(block, &size)) : nullptr;
            // Checked before the block is added, so the buffer never passes the limit. 128 full
            // blocks of 64 KiB make exactly 8 MiB and are still accepted; one byte more is
            // refused.
            bool too_large = reading.html_bytes->len + size > k_dropped_html_limit;
            // Reading goes on only after a block with bytes that fits. The end of the stream, an
            // error and HTML over the limit all fall through to the code below.
            if (bytes && size > 0 && !too_large) {
                g_byte_array_append(reading.html_bytes, bytes, guint(size));
                return read_html_block(std::move(call->reading), call->stream);
            }
            g_object_unref(call->stream);
            if (error) log_warn(std::string("composer drop html ") + error->message);
            else if (too_large) log_warn("composer drop html too large: its text is taken");
            else reading.content.html = html_text(reading.html_bytes);
            // The text beside it stands in when the HTML is refused.
            reading.stage = DropReading::Stage::text;
            next_stage(std::move(call->reading));
        },
        call);
}

void next_stage(std::unique_ptr<DropReading> reading) {
    using Stage = DropReading::Stage;
    while (reading->stage != Stage::finished) {
        auto stage = reading->stage;
        // Moved on before the read starts, so a callback that returns here resumes at the
        // following stage: after files (0) comes picture (1). A kind that is not offered just goes
        // round the loop.
        reading->stage = Stage(int(stage) + 1);
        auto* formats = reading->formats;
        switch (stage) {
            case Stage::files:
                if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST))
                    return read_value(std::move(reading), GDK_TYPE_FILE_LIST, take_files);
                break;
            case Stage::picture:
                if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE))
                    return read_value(std::move(reading), GDK_TYPE_TEXTURE, take_picture);
                break;
            case Stage::html:
                if (gdk_content_formats_contain_mime_type(formats, "text/html")) return read_html(std::move(reading));
                break;
            case Stage::text:
                if (gdk_content_formats_contain_gtype(formats, G_TYPE_STRING)) {
                    // Always reports the drop as read, since no stage follows; empty text leaves
                    // earlier HTML in place.
                    return read_value(std::move(reading), G_TYPE_STRING, [](DropReading& r, const GValue* value) {
                        take_text(r, value);
                        return true;
                    });
                }
                break;
            case Stage::finished:
                break;
        }
    }
    finish(std::move(reading));
}

}  // namespace

// A drop that offers none of the four kinds runs straight to finish, so `done` can be called
// before this returns.
void read_drop(GdkDrop* drop, std::function<void(DroppedContent)> done) {
    next_stage(std::make_unique<DropReading>(drop, std::move(done)));
}

}  // namespace vantor
