// The attachment strip under Xvfb over a draft in a real store: files dropped as a file list, pasted and
// attached, tiles removed and previewed with keys, the tile menu's actions with hostile names and programs,
// and the tiles' thumbnails.
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <map>
#include <thread>

#include "ComposerToolsSupport.h"
#include "../Drafts/DraftsTestEnvironment.h"
#include "../support/FakeDesktopPreviewer.h"
#include "../support/MenuWidgets.h"
#include "../support/RegisteredApplication.h"
#include "../support/RenderCapture.h"
#include "../support/ShownAlert.h"
#include "Composer/Attachments/AttachmentThumbnail.h"
#include "Composer/Attachments/CVTComposerAttachmentViewController.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Platform/AppKit/DesktopPreviewer.h"
#include "Platform/AppKit/PreviewPanel.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAttachment.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A PNG whose header claims the size; with pixels only when it is small enough to write them.
std::string png(std::uint32_t width, std::uint32_t height) {
    auto chunk = [](const char* type, const std::string& data) {
        std::string out;
        auto be = [&](std::uint32_t v) { for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xff); };
        be(std::uint32_t(data.size()));
        std::string body = std::string(type) + data;
        out += body;
        be(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
        return out;
    };
    std::string header;
    for (auto v : {width, height}) for (int s = 24; s >= 0; s -= 8) header += char((v >> s) & 0xff);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    std::string out = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
    if (std::uint64_t(width) * height <= 1'000'000) {
        std::string raw;
        for (std::uint32_t y = 0; y < height; ++y) raw += '\0' + std::string(width * 3, '\x60');
        uLongf size = compressBound(uLong(raw.size()));
        std::string packed(size, '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
        packed.resize(size);
        out += chunk("IDAT", packed);
    } else {
        out += chunk("IDAT", std::string(64 * 1024, '\x11'));  // what a hostile file would carry: never read
    }
    return out + chunk("IEND", "");
}

// What the desktop was asked to do.
struct DesktopLog {
    std::optional<fs::path> downloads;
    bool confirm_answer = false;
    std::vector<fs::path> confirmed, opened, revealed;
    std::vector<ToolbarFilePanel> panels;
    std::vector<fs::path> panel_answer;
    fs::path temporary;

    AttachmentStripDesktop desktop() {
        auto desktop = AttachmentStripDesktop::standard();
        desktop.downloads_folder = [this] { return downloads; };
        desktop.confirm_open = [this](const fs::path& file) { confirmed.push_back(file); return confirm_answer; };
        desktop.open_file = [this](const fs::path& file) { opened.push_back(file); };
        desktop.reveal_file = [this](const fs::path& file) { revealed.push_back(file); };
        desktop.temporary_folder = [this] { return temporary; };
        desktop.run_file_panel = [this](Gtk::Window*, const ToolbarFilePanel& panel, auto done) {
            panels.push_back(panel);
            done(panel_answer);
        };
        return desktop;
    }
};

struct StripFixture {
    GtkReady gtk;
    DraftsTestEnvironment env;
    DesktopLog log;
    os::ObjectID draft;
    std::shared_ptr<CVTComposerProxyMessage> model;
    std::shared_ptr<CVTComposerAttachmentViewController> strip;
    fs::path files;

    StripFixture() {
        files = env.home.path() / "files";
        fs::create_directories(files);
        log.temporary = env.home.path() / "tmp";
        fs::create_directories(log.temporary);
        draft = env.write([&](os::Transaction& t) {
            return env.create(t, composer_type::new_message, env.folders["INBOX"])->object_id();
        });
        model = CVTComposerProxyMessageUtility::create_composer_message(env.main_record<CVTLocalMessage>(draft),
                                                                        composer_appearance::light);
        strip = std::make_shared<CVTComposerAttachmentViewController>(log.desktop());
        strip->set_composer_message(model);
    }
    fs::path file(const std::string& name, const std::string& bytes) {
        write_bytes(files / name, bytes);
        return files / name;
    }
    std::vector<std::string> tile_names() {
        std::vector<std::string> names;
        for (auto& a : strip->my_external_attachments) names.push_back(a.name);
        return names;
    }
    // The names the tiles draw, in the order they are drawn.
    std::vector<std::string> drawn_names() {
        std::vector<std::pair<double, std::string>> seen;
        for (std::size_t i = 0; i < strip->my_external_attachments.size(); ++i) {
            auto* tile = strip->tile_at(i);
            if (tile && tile->get_mapped())
                seen.emplace_back(bounds_in(*tile, strip->view()).origin.x, tile->attach_field().get_text());
        }
        std::sort(seen.begin(), seen.end());
        std::vector<std::string> names;
        for (auto& [x, name] : seen) names.push_back(name);
        return names;
    }
    bool wait_drawn(std::vector<std::string> names) {
        bool done = main_queue::spin_until([&] { return drawn_names() == names; }, 10s);
        EXPECT_EQ(drawn_names(), names);
        return done;
    }
};

GtkDropTarget* drop_target_of(Gtk::Widget& widget) {
    auto controllers = gtk_widget_observe_controllers(widget.gobj());
    GtkDropTarget* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* controller = g_list_model_get_item(controllers, i);
        if (GTK_IS_DROP_TARGET(controller)) found = GTK_DROP_TARGET(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

GValue file_list(const std::vector<fs::path>& paths) {
    GSList* files = nullptr;
    for (auto& p : paths) files = g_slist_append(files, g_file_new_for_path(p.c_str()));
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GDK_TYPE_FILE_LIST);
    g_value_take_boxed(&value, gdk_file_list_new_from_list(files));
    g_slist_free_full(files, g_object_unref);
    return value;
}

// The clipboard's file list, read as a pasting program would, once it satisfies the check.
std::vector<fs::path> clipboard_files(Gtk::Widget& widget, std::function<bool(const std::vector<fs::path>&)> done) {
    struct Read {
        std::vector<fs::path> files;
        bool answered = false;
    };
    std::vector<fs::path> files;
    main_queue::spin_until([&] {
        auto read = std::make_shared<Read>();
        gdk_clipboard_read_value_async(
            widget.get_clipboard()->gobj(), GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Read>> held(static_cast<std::shared_ptr<Read>*>(data));
                auto& read = **held;
                const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr);
                GSList* list = value ? gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value))) : nullptr;
                for (GSList* at = list; at; at = at->next) read.files.emplace_back(g_file_peek_path(G_FILE(at->data)));
                g_slist_free(list);
                read.answered = true;
            },
            new std::shared_ptr<Read>(read));
        main_queue::spin_until([&] { return read->answered; }, 10s);
        files = read->files;
        return done(files);
    }, 10s);
    return files;
}

// The strip's height as drawn in the next frame: a height asked for before it is laid out by then.
double drawn_height(StripFixture& f) {
    auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(f.strip->view().gobj()));
    bool painted = false;
    gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    EXPECT_TRUE(main_queue::spin_until([&] { return painted; }, 10s)) << "no frame was drawn";
    g_signal_handler_disconnect(clock, handler);
    return f.strip->view().get_height();
}

// The heights the strip gave the composer window, which sizes the strip's place by them.
struct RecordedHeights : CVTComposerAttachmentViewControllerProtocol {
    std::vector<double> heights;
    void attachments_height_changed(double height) override { heights.push_back(height); }
};

TEST(AttachmentStrip, DropsAndPastesReachTheDraftAndItsMime) {
    StripFixture f;
    auto composer = std::make_shared<RecordedHeights>();
    f.strip->composer_attachment_delegatex = composer;
    HostWindow host(f.strip->view());
    EXPECT_EQ(drawn_height(f), 30);
    auto* target = drop_target_of(f.strip->view());
    ASSERT_TRUE(target);

    // A drag over the empty strip opens it; leaving closes it again.
    GdkDragAction action{};
    g_signal_emit_by_name(target, "enter", 40.0, 10.0, &action);
    EXPECT_EQ(action, GDK_ACTION_COPY);
    EXPECT_EQ(drawn_height(f), 178);
    g_signal_emit_by_name(target, "leave");
    EXPECT_EQ(drawn_height(f), 30);

    // A drop of three files attaches the first.
    auto a = f.file("budget.csv", "a,b\n1,2\n");
    auto list = file_list({a, f.file("two.txt", "2"), f.file("three.txt", "3")});
    g_signal_emit_by_name(target, "enter", 40.0, 10.0, &action);
    composer->heights.clear();
    gboolean dropped = FALSE;
    g_signal_emit_by_name(target, "drop", &list, 40.0, 10.0, &dropped);
    g_value_unset(&list);
    g_signal_emit_by_name(target, "leave");
    EXPECT_TRUE(dropped);
    EXPECT_EQ(drawn_height(f), 178);
    f.wait_drawn({"budget.csv"});
    // Open all along while the file is copied: never shut between the drop and its tile.
    EXPECT_EQ(std::count(composer->heights.begin(), composer->heights.end(), 30.0), 0) << "the strip shut after the drop";
    ASSERT_TRUE(main_queue::spin_until([&] { return f.model->is_modified(); }, 5s));

    // Paste: the clipboard's file list, by Control+V on the tiles.
    auto pasted = f.file("notes.txt", "pasted notes");
    auto value = file_list({pasted});
    f.strip->view().get_clipboard()->set_content(Gdk::ContentProvider::create(*reinterpret_cast<Glib::ValueBase*>(&value)));
    g_value_unset(&value);
    f.strip->collection_view().grab_focus();
    HostWindow::settle();
    RealInput input(GTK_WIDGET(f.strip->collection_view().gobj()));
    ASSERT_TRUE(input.available());
    input.key(XK_v, GDK_CONTROL_MASK);
    f.wait_drawn({"budget.csv", "notes.txt"});

    // An inline image is kept apart and draws no tile.
    auto inline_image = f.strip->add_internal_attachment(f.file("chart.png", png(4, 4)));
    ASSERT_TRUE(inline_image);
    ASSERT_EQ(f.model->attachments.size(), 3u);
    EXPECT_EQ(f.model->attachments[0].name, "budget.csv");
    EXPECT_EQ(f.model->attachments[1].name, "notes.txt");
    EXPECT_TRUE(f.model->attachments[2].is_internal);
    // The working copies live in the composer folder; the user's files stay where they were.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(f.model->attachments[i].local_url.parent_path(), *f.model->composer_folder);
    EXPECT_TRUE(fs::exists(a));

    f.env.write([&](os::Transaction& t) {
        CVTComposerProxyMessageUtility::save_composer_message(t.fetch_existing<CVTLocalMessage>(f.draft), *f.model, t);
    });
    auto m = f.env.read_by_python(f.env.built(f.draft));
    EXPECT_TRUE(m["defects"].empty()) << m["defects"];
    std::map<std::string, nlohmann::json> files;
    for (auto& file : m["files"]) files[file["filename"]] = file;
    EXPECT_EQ(files["budget.csv"]["data"], "a,b\n1,2\n");
    EXPECT_EQ(files["budget.csv"]["disposition"], "attachment");
    EXPECT_EQ(files["notes.txt"]["data"], "pasted notes");
}

// Only regular files and folders are taken. A pipe, a device or a socket is refused at once, with an alert
// naming it, and never read (a read of a pipe nobody writes to would wait for ever); the strip goes on taking
// files afterwards.
TEST(AttachmentStrip, APipeADeviceOrASocketIsRefusedAtOnceAndNamed) {
    StripFixture f;
    HostWindow host(f.strip->view(), 900);
    auto pipe = f.files / "stream.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto socket_file = f.files / "talk.sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_file.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A read that waits on the pipe would hang the test: a guard opens the pipe's other end if the calls have not
    // all returned long after they should, and a call that needed it is reported.
    std::mutex guard_mutex;
    std::condition_variable calls_done;
    bool stop = false;
    std::atomic<bool> unblocked{false};
    std::thread writer([&] {
        std::unique_lock lock(guard_mutex);
        if (calls_done.wait_for(lock, 60s, [&] { return stop; })) return;
        unblocked = true;
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    for (const fs::path& offered : {pipe, fs::path("/dev/null"), socket_file}) {
        EXPECT_FALSE(f.strip->add_external_attachment(offered)) << offered;
        EXPECT_FALSE(unblocked) << offered << " was waited for";
        auto alert = take_shown_alert();
        EXPECT_NE(alert.find("\u201c" + offered.filename().string() + "\u201d"), std::string::npos) << alert;
        EXPECT_NE(alert.find("no file or folder"), std::string::npos) << alert;
    }
    {
        std::lock_guard lock(guard_mutex);
        stop = true;
    }
    calls_done.notify_all();
    writer.join();
    ::close(listener);
    EXPECT_TRUE(f.tile_names().empty());
    EXPECT_TRUE(f.model->attachments.empty());
    ASSERT_TRUE(f.strip->add_external_attachment(f.file("after.txt", "still works")));
    f.wait_drawn({"after.txt"});
}

// A file above Gmail's limit (a sparse one: no 2 GB is written) is refused before any copy, with an alert
// naming it; so is one that would take the message's attachments over the limit.
TEST(AttachmentStrip, AFileAboveGmailsLimitIsRefusedBeforeAnyCopy) {
    StripFixture f;
    HostWindow host(f.strip->view(), 900);
    auto sparse = [&](const std::string& name, std::uintmax_t size) {
        auto path = f.files / name;
        std::ofstream{path};
        fs::resize_file(path, size);
        return path;
    };
    auto folder_bytes = [&] {
        std::uintmax_t bytes = 0;
        for (auto& entry : fs::directory_iterator(*f.model->composer_folder))
            if (entry.is_regular_file()) bytes += entry.file_size();
        return bytes;
    };
    auto before = folder_bytes();
    auto huge = sparse("disk image.iso", 2ull << 30);
    EXPECT_FALSE(f.strip->add_external_attachment(huge));
    auto alert = take_shown_alert();
    EXPECT_NE(alert.find("\u201cdisk image.iso\u201d"), std::string::npos) << alert;
    EXPECT_NE(alert.find("Gmail takes at most"), std::string::npos) << alert;
    EXPECT_EQ(folder_bytes(), before) << "copied before the check";

    ASSERT_TRUE(f.strip->add_external_attachment(sparse("first.bin", 15u << 20)));
    EXPECT_FALSE(f.strip->add_external_attachment(sparse("second.bin", 15u << 20)));
    EXPECT_NE(take_shown_alert().find("\u201csecond.bin\u201d"), std::string::npos);
    f.wait_drawn({"first.bin"});
    EXPECT_EQ(folder_bytes(), before + (15u << 20));
    // Saved into the draft, the working copy is not written a second time.
    f.env.write([&](os::Transaction& t) {
        CVTComposerProxyMessageUtility::save_composer_message(t.fetch_existing<CVTLocalMessage>(f.draft), *f.model, t);
    });
    auto stored = f.env.write([&](os::Transaction& t) {
        return CVTPathUtility::attachment_path(*t.fetch_existing<CVTLocalMessage>(f.draft)->attachments().at(0));
    });
    struct stat working {}, kept {};
    ASSERT_EQ(::stat(f.model->attachments.at(0).local_url.c_str(), &working), 0);
    ASSERT_EQ(::stat(stored.c_str(), &kept), 0);
    EXPECT_EQ(working.st_ino, kept.st_ino) << "the attachment was copied again into the draft";
}

// A real drag through the X server from another widget offering a file list: the empty strip opens while
// the files are over it and the drop attaches the first file.
TEST(AttachmentStrip, ARealDragOfAFileListAttachesItsFirstFile) {
    StripFixture f;
    auto first = f.file("dragged.txt", "dragged in");
    std::vector<fs::path> offered{first, f.file("second.txt", "2")};
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    Gtk::Label source("Files to drag");
    source.set_size_request(300, 60);
    auto drag = Gtk::DragSource::create();
    drag->set_actions(Gdk::DragAction::COPY);
    drag->signal_prepare().connect(
        [&](double, double) {
            auto value = file_list(offered);
            auto provider = Gdk::ContentProvider::create(*reinterpret_cast<Glib::ValueBase*>(&value));
            g_value_unset(&value);
            return provider;
        },
        false);
    source.add_controller(drag);
    box.append(source);
    box.append(f.strip->view());
    HostWindow host(box, 700, 300);
    EXPECT_EQ(drawn_height(f), 30);

    RealInput input(GTK_WIDGET(box.gobj()));
    ASSERT_TRUE(input.available());
    auto from = bounds_in(source, box);
    auto to = bounds_in(f.strip->view(), box);
    double x = from.origin.x + from.size.width / 2, y = from.origin.y + from.size.height / 2;
    input.move(x, y);
    HostWindow::settle();
    input.button(1, true);
    // Steps, so that the drag starts past its threshold and the strip sees the files arrive.
    double to_y = to.origin.y + 15;
    for (int step = 1; step <= 10; ++step) {
        input.move(x + step * 3, y + (to_y - y) * step / 10);
        main_queue::spin_until([] { return false; }, 40ms);
    }
    bool opened = main_queue::spin_until([&] { return f.strip->height() == 178; }, 10s);
    input.move(x + 32, to_y + 2);
    main_queue::spin_until([] { return false; }, 100ms);
    input.button(1, false);
    EXPECT_TRUE(opened) << "the strip did not open under the drag";
    f.wait_drawn({"dragged.txt"});
    EXPECT_EQ(drawn_height(f), 178);
    ASSERT_EQ(f.model->attachments.size(), 1u);
    EXPECT_EQ(read_bytes(f.model->attachments[0].local_url), "dragged in");
    box.remove(f.strip->view());
}

TEST(AttachmentStrip, DeleteRemovesTheSelectedTilesAndSpacePreviews) {
    StripFixture f;
    auto app = registered_application("org.vantor.tests.composer.strip");
    HostWindow host(f.strip->view(), 1000);
    for (auto name : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"})
        ASSERT_TRUE(f.strip->add_external_attachment(f.file(name, std::string("text of ") + name)));
    f.wait_drawn({"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"});
    auto working = f.strip->my_external_attachments;

    RealInput input(GTK_WIDGET(f.strip->collection_view().gobj()));
    ASSERT_TRUE(input.available());
    // Delete and BackSpace remove exactly the selected tiles and their working copies.
    f.strip->select({1, 3});
    HostWindow::settle();
    input.key(XK_Delete);
    f.wait_drawn({"one.txt", "three.txt", "five.txt"});
    EXPECT_FALSE(fs::exists(working[1].local_url));
    EXPECT_FALSE(fs::exists(working[3].local_url));
    EXPECT_TRUE(fs::exists(working[0].local_url));
    ASSERT_EQ(f.model->attachments.size(), 3u);
    EXPECT_EQ(f.model->attachments[1].name, "three.txt");
    f.strip->select({0});
    f.strip->collection_view().grab_focus();
    HostWindow::settle();
    input.key(XK_BackSpace);
    f.wait_drawn({"three.txt", "five.txt"});
    EXPECT_EQ(drawn_height(f), 178);

    // Control+C puts copies from the private temporary folder on the clipboard, read back as a file list.
    f.strip->select({0, 1});
    f.strip->collection_view().grab_focus();
    HostWindow::settle();
    input.key(XK_c, GDK_CONTROL_MASK);
    auto copied = clipboard_files(f.strip->view(), [&](const std::vector<fs::path>& files) { return files.size() == 2; });
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0], f.log.temporary / "three.txt");
    EXPECT_EQ(read_bytes(copied[1]), "text of five.txt");

    // Space previews the selected tile; Right and Left in the preview step through the tiles, the strip's
    // selection going with them.
    f.strip->select({0});
    f.strip->collection_view().grab_focus();
    HostWindow::settle();
    input.key(XK_space);
    auto* panel = PreviewPanel::shared();
    ASSERT_TRUE(panel);
    auto shown = [&] { return panel->is_visible() && panel->shown_item() ? panel->shown_item()->title : std::string(); };
    ASSERT_TRUE(main_queue::spin_until([&] { return shown() == "three.txt"; }, 10s)) << shown();
    ASSERT_TRUE(main_queue::spin_until([&] { return panel->window().is_active(); }, 10s));
    RealInput keys(GTK_WIDGET(panel->window().gobj()));
    keys.key(XK_Right);
    EXPECT_TRUE(main_queue::spin_until([&] { return shown() == "five.txt"; }, 10s)) << shown();
    EXPECT_EQ(f.strip->selection_indexes(), (std::set<std::size_t>{1}));
    keys.key(XK_Right);  // the last tile stays
    HostWindow::settle();
    EXPECT_EQ(shown(), "five.txt");
    keys.key(XK_Left);
    EXPECT_TRUE(main_queue::spin_until([&] { return shown() == "three.txt"; }, 10s)) << shown();
    EXPECT_EQ(f.strip->selection_indexes(), (std::set<std::size_t>{0}));
    panel->close();

    // The last tiles gone, the strip closes.
    f.strip->remove_attachments({0, 1});
    f.wait_drawn({});
    EXPECT_EQ(drawn_height(f), 30);
    EXPECT_TRUE(f.model->attachments.empty());
}

// Where the desktop's previewer runs, Space shows the selected tile there, over the composer's window, and the
// previewer's arrows move the strip's selection with the preview.
TEST(AttachmentStrip, SpacePreviewsInTheDesktopsPreviewerWhereThereIsOne) {
    FakeDesktopPreviewer previewer;
    StripFixture f;
    auto app = registered_application("org.vantor.tests.composer.strip");
    HostWindow host(f.strip->view(), 1000);
    for (auto name : {"one.txt", "two.txt", "three.txt"})
        ASSERT_TRUE(f.strip->add_external_attachment(f.file(name, name)));
    f.wait_drawn({"one.txt", "two.txt", "three.txt"});
    auto working = f.strip->my_external_attachments;
    ASSERT_TRUE(main_queue::spin_until([&] { return DesktopPreviewer::shared().available(); }, 10s));
    auto uri_of = [](const fs::path& file) {
        g_autofree char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        return std::string(uri);
    };

    RealInput input(GTK_WIDGET(f.strip->collection_view().gobj()));
    ASSERT_TRUE(input.available());
    f.strip->select({1});
    f.strip->collection_view().grab_focus();
    HostWindow::settle();
    input.key(XK_space);
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.shown.size() == 1; }, 10s));
    EXPECT_EQ(previewer.shown[0].uri, uri_of(working[1].local_url));
    EXPECT_TRUE(previewer.shown[0].window_handle.starts_with("x11:")) << previewer.shown[0].window_handle;

    previewer.press(GTK_DIR_RIGHT);
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.shown.size() == 2; }, 10s));
    EXPECT_EQ(previewer.shown[1].uri, uri_of(working[2].local_url));
    EXPECT_EQ(f.strip->selection_indexes(), (std::set<std::size_t>{2}));
    previewer.press(GTK_DIR_LEFT);
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.shown.size() == 3; }, 10s));
    EXPECT_EQ(previewer.shown[2].uri, uri_of(working[1].local_url));
    EXPECT_EQ(f.strip->selection_indexes(), (std::set<std::size_t>{1}));
    EXPECT_FALSE(PreviewPanel::shared_exists() && PreviewPanel::shared()->is_visible());
}

// The tile menu with its four items; remove and show work without a Downloads
// folder, open and export need one.
TEST(AttachmentStrip, TileMenuActionsAndTheDownloadsFolder) {
    StripFixture f;
    HostWindow host(f.strip->view(), 900);
    for (auto name : {"a.txt", "b.txt", "c.txt"}) ASSERT_TRUE(f.strip->add_external_attachment(f.file(name, name)));
    f.wait_drawn({"a.txt", "b.txt", "c.txt"});
    auto working = f.strip->my_external_attachments;

    auto* tile = f.strip->tile_at(1);
    ASSERT_TRUE(tile);
    f.log.downloads.reset();
    tile->activate_action("tile.a0");  // open
    tile->activate_action("tile.a2");  // export
    EXPECT_TRUE(f.log.opened.empty());
    EXPECT_TRUE(f.log.panels.empty());
    tile->activate_action("tile.a1");  // show in the file manager: the working copy
    ASSERT_EQ(f.log.revealed.size(), 1u);
    EXPECT_EQ(f.log.revealed[0], working[1].local_url);

    // A real right click opens the menu on screen; a real click on Remove removes this tile only, even with
    // others selected.
    f.strip->select({0, 2});
    HostWindow::settle();
    click(*tile, 3);
    ASSERT_TRUE(main_queue::spin_until([&] { return tile->menu().get_mapped(); }, 10s)) << "no menu on a right click";
    auto* menu = GTK_WIDGET(tile->menu().gobj());
    ASSERT_TRUE(still_menu_item(menu, "Remove", 10s));
    auto drawn = snapshot_widget(menu);
    for (auto title : {"Open", "Show In File Manager", "Export", "Remove"}) {
        auto* item = shown_menu_item(menu, title);
        ASSERT_TRUE(item) << title;
        graphene_rect_t at{};
        ASSERT_TRUE(gtk_widget_compute_bounds(item, menu, &at));
        EXPECT_GT(drawn.count_dark_in(int(at.origin.x), int(at.origin.y), int(at.size.width), int(at.size.height)), 20)
            << title << " is not drawn";
    }
    click_middle(shown_menu_item(menu, "Remove"));
    f.wait_drawn({"a.txt", "c.txt"});
    EXPECT_FALSE(fs::exists(working[1].local_url));
    EXPECT_EQ(f.strip->selection_indexes(), (std::set<std::size_t>{0, 1}));

    // Export asks for a folder, starting in Downloads, and reveals the copy made there.
    f.log.downloads = f.env.home.path() / "Downloads";
    fs::create_directories(*f.log.downloads);
    auto chosen = f.env.home.path() / "Chosen";
    fs::create_directories(chosen);
    f.log.panel_answer = {chosen};
    f.strip->perform_attachment_action(f.strip->my_external_attachments[0], cvt_composer_attachment_action::export_attach);
    ASSERT_EQ(f.log.panels.size(), 1u);
    EXPECT_TRUE(f.log.panels[0].select_folder);
    EXPECT_EQ(f.log.panels[0].start_folder, f.log.downloads);
    ASSERT_EQ(f.log.revealed.size(), 2u);
    EXPECT_EQ(f.log.revealed[1], chosen / "a.txt");
    EXPECT_EQ(read_bytes(chosen / "a.txt"), "a.txt");
}

// Open with hostile names and with programs: one safe name inside Downloads, created afresh, never through a
// link; a program, script or launcher only after the user agreed, and no copy ever executable.
TEST(AttachmentStrip, OpenCopiesUnderASafeNameAndAsksBeforeAProgram) {
    StripFixture f;
    auto downloads = f.env.home.path() / "Downloads";
    fs::create_directories(downloads);
    f.log.downloads = downloads;
    auto outside = f.env.home.path() / "outside.txt";
    write_bytes(outside, "keep me");
    fs::create_symlink(outside, downloads / "linked.txt");

    const struct {
        const char* name;
        std::string bytes;
        bool program;
        const char* copied;  // the copy's name inside Downloads
    } cases[] = {
        {"notes.txt", "plain", false, "notes.txt"},
        {"notes.txt", "plain again", false, "notes_1.txt"},
        {"linked.txt", "not through the link", false, "linked_1.txt"},
        {"../../escape.txt", "up", false, "escape.txt"},
        {"/etc/passwd", "abs", false, "passwd"},
        {"..", "dots", false, nullptr},  // some safe name of its own
        {"run.sh", "echo hi", true, "run.sh"},
        {"tool.exe", "MZ", true, "tool.exe"},
        {"start.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", true, "start.desktop"},
        {"holiday.jpg", "#!/bin/sh\necho hidden script\n", true, "holiday.jpg"},
        {"report.pdf", "%PDF-1.4", false, "report.pdf"},
    };
    for (bool agree : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (agree ? " agreed" : " refused"));
            f.log.confirmed.clear();
            f.log.opened.clear();
            f.log.confirm_answer = agree;
            auto source = f.model->composer_folder.value() / ("working-" + std::to_string(&c - cases));
            write_bytes(source, c.bytes);
            fs::permissions(source, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            auto attachment = CVTComposerAttachment::make(source, false, false, "", false, "");
            attachment.name = c.name;
            auto before = std::distance(fs::directory_iterator(downloads), fs::directory_iterator());
            f.strip->perform_attachment_action(attachment, cvt_composer_attachment_action::open_attach);
            EXPECT_EQ(f.log.confirmed.size(), c.program ? 1u : 0u);
            auto after = std::distance(fs::directory_iterator(downloads), fs::directory_iterator());
            if (c.program && !agree) {
                EXPECT_TRUE(f.log.opened.empty());
                if (c.program) {
                    EXPECT_EQ(after, before);
                }
                continue;
            }
            ASSERT_EQ(f.log.opened.size(), 1u);
            auto copy = f.log.opened[0];
            EXPECT_EQ(copy.parent_path(), downloads);
            if (!agree && c.copied) {
                EXPECT_EQ(copy.filename().string(), c.copied);
            }
            EXPECT_NE(copy.filename().string(), "..");
            EXPECT_FALSE(fs::is_symlink(copy));
            EXPECT_EQ(read_bytes(copy), c.bytes);
            struct stat st{};
            ASSERT_EQ(stat(copy.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0111, 0u) << "an execute bit on the copy";
        }
    }
    EXPECT_EQ(read_bytes(outside), "keep me");
    EXPECT_TRUE(fs::is_symlink(downloads / "linked.txt"));
}

TEST(AttachmentThumbnails, BoundedDecodeRefusesHugeAndHostilePictures) {
    TempDir dir;
    write_bytes(dir.path() / "photo.png", png(300, 200));
    write_bytes(dir.path() / "huge.png", png(100000, 100000));
    write_bytes(dir.path() / "wide.png", png(20000, 1));
    write_bytes(dir.path() / "broken.png", png(300, 200).substr(0, 8) + std::string(200, '\x42'));
    write_bytes(dir.path() / "text.png", "not a picture at all");
    write_bytes(dir.path() / "text.txt", png(30, 20));  // a picture's bytes under a text name
    write_bytes(dir.path() / "big.png", png(300, 200) + std::string(2 << 20, '\0'));

    auto photo = decode_bounded_thumbnail(dir.path() / "photo.png", 256);
    ASSERT_TRUE(photo.has_value()) << photo.error();
    EXPECT_EQ(gdk_pixbuf_get_width(*photo), 256);
    EXPECT_EQ(gdk_pixbuf_get_height(*photo), 170);
    g_object_unref(*photo);

    ThumbnailLimits small;
    small.max_file_bytes = 1 << 20;
    const struct {
        const char* file;
        const char* reason;
    } refused[] = {{"huge.png", "too large"}, {"wide.png", "too large"}, {"broken.png", "damaged"},
                   {"text.png", "damaged"}, {"text.txt", "not an image"}, {"big.png", "file is too large"}};
    for (const auto& r : refused) {
        auto result = decode_bounded_thumbnail(dir.path() / r.file, 256, small);
        ASSERT_FALSE(result.has_value()) << r.file;
        EXPECT_NE(result.error().find(r.reason), std::string::npos) << r.file << ": " << result.error();
    }
}

TEST(AttachmentThumbnails, TilesShowPicturesOrIconsAndALatePictureNeverLandsOnAReusedTile) {
    StripFixture f;
    HostWindow host(f.strip->view(), 900);
    ASSERT_TRUE(f.strip->add_external_attachment(f.file("photo.png", png(300, 200))));
    ASSERT_TRUE(f.strip->add_external_attachment(f.file("huge.png", png(100000, 100000))));
    f.wait_drawn({"photo.png", "huge.png"});
    auto width_of = [&](std::size_t i) {
        auto* tile = f.strip->tile_at(i);
        auto paintable = tile ? tile->attach_image_view().get_paintable() : nullptr;
        return paintable ? paintable->get_intrinsic_width() : 0;
    };
    EXPECT_TRUE(main_queue::spin_until([&] { return width_of(0) == 256; }, 10s)) << width_of(0);
    // The refused picture shows its type's icon instead.
    EXPECT_TRUE(main_queue::spin_until([&] { return dynamic_cast<Gtk::IconPaintable*>(
                                                     f.strip->tile_at(1)->attach_image_view().get_paintable().get()); }, 10s));
    auto tile_size = [&] { return bounds_in(*f.strip->tile_at(0), f.strip->view()).size; };
    EXPECT_TRUE(main_queue::spin_until([&] { return tile_size().width == 158 && tile_size().height == 158; }, 5s))
        << tile_size().width << " x " << tile_size().height;

    // A tile reused for another attachment before the first one's picture came.
    std::map<std::string, std::function<void(Glib::RefPtr<Gdk::Paintable>)>> pending;
    CVTComposerAttachmentCollectionViewItem tile([&](const fs::path& file, int, auto done) { pending[file.filename()] = done; });
    auto first = CVTComposerAttachment::make(f.file("first.png", png(8, 8)), false, false, "", false, "");
    auto second = CVTComposerAttachment::make(f.file("second.png", png(8, 8)), false, false, "", false, "");
    tile.set_composer_attachment(first);
    tile.set_composer_attachment(second);
    auto picture_of = [](int size) { return Glib::wrap(gdk_texture_new_for_pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size, size))); };
    auto second_picture = picture_of(20);
    pending["second.png"](second_picture);
    pending["first.png"](picture_of(10));  // late
    EXPECT_EQ(tile.attach_image_view().get_paintable(), second_picture);
    EXPECT_EQ(std::string(tile.attach_field().get_text()), "second.png");
}

}  // namespace
}  // namespace vantor::test
