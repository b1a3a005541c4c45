/*
 * Runs the attachment preview against real GTK widgets and real files. A test writes files into a
 * temporary directory, shows them through attachment_preview or a CVTQuickLookController, then
 * reads the shared PreviewPanel's index and content kind and walks its widget tree to see what is
 * displayed. Keys go straight into the panel's handle_key, except in one test that sends them as
 * real input and must wait for the main queue. The fixture installs the window into its own scoped
 * services before the first show and closes the preview after the test.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <zlib.h>

#include <fstream>

#include "Content/Attachments/AttachmentPreview.h"
#include "ViewKit/Preview/AttachmentPreviewWindow.h"
#include "ViewKit/Preview/CVTQuickLookController.h"
#include "Platform/AppKit/PreviewPanel.h"
#include "Platform/Foundation/MainQueue.h"
#include "RealInput.h"
#include "TempHome.h"
#include "RegisteredApplication.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

Glib::RefPtr<Gtk::Application> registered_application() {
    return test::registered_application("org.vantor.test.preview");
}

void write_png(const fs::path& path, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    // The first null declines error details; the second ends the list of encoder options.
    // ASSERT_TRUE needs a void function and on failure returns from this helper only, so the
    // calling test carries on.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
}

// A small PNG whose header claims width × height: what a decompression bomb looks like to the decoder.
void write_png_claiming(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    // Start from a valid 1 × 1 image so that the claimed size is the only thing out of the
    // ordinary.
    write_png(path, 1, 1);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        // PNG stores integers with the high byte first: 30000 is 0x7530 and becomes 00 00 75 30.
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (24 - 8 * i));
    };
    put32(16, width);  // signature 8, length 4, "IHDR" 4
    put32(20, height);
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
    // stored right after them at 12 + 17 = 29. It has to be computed after both sizes are patched,
    // or a decoder could reject the file for its checksum and never reach the size.
    put32(29, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17)));
    // A stream used for both directions needs a seek between reading and writing. The length is
    // unchanged, so writing from the start replaces the whole file.
    file.seekp(0);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// The string's own length is written, zero bytes included.
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Depth first, a parent before its children and siblings in order, so the results built on it
// follow the order of the widget tree.
void collect(Gtk::Widget& widget, std::vector<Gtk::Widget*>& out) {
    out.push_back(&widget);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, out);
}

// The cast also matches classes derived from W. The pointers are borrowed from the window: collect
// them again after the panel changes its content.
template <class W>
std::vector<W*> widgets_of(Gtk::Window& window) {
    std::vector<Gtk::Widget*> all;
    collect(window, all);
    std::vector<W*> out;
    for (auto* widget : all) {
        if (auto* match = dynamic_cast<W*>(widget)) out.push_back(match);
    }
    return out;
}

// Bars on both sides of a text let a search for "|data.bin|" match a whole label and not part of a
// longer one. Labels A and B give "|A|B|"; no labels give "|".
std::string label_texts(Gtk::Window& window) {
    std::string out = "|";
    for (auto* label : widgets_of<Gtk::Label>(window)) out += label->get_text() + "|";
    return out;
}

bool open_with_sensitive(Gtk::Window& window) {
    for (auto* button : widgets_of<Gtk::Button>(window)) {
        if (button->get_label() == "Open With…") return button->get_sensitive();
    }
    // Recorded as a failure in its own right, because the false returned below would otherwise
    // satisfy a caller that expects the button to be insensitive.
    ADD_FAILURE() << "no Open With button";
    return false;
}

PreviewPanelKey key(unsigned keyval) { return {keyval, Gdk::ModifierType{}}; }

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        app = registered_application();
        AttachmentPreviewWindow::install(*services);
    }
    // Runs before the fixture's members are destroyed, so the preview closes while the services
    // and the temporary directory still exist.
    void TearDown() override { attachment_preview::close(); }
    // The test's own services, current while it runs: the window goes into them.
    ScopedServices services;
    PreviewPanel& panel() { return *PreviewPanel::shared(); }
    bool wait_mapped() {
        // Mapping happens through the main loop, so the queue has to run; the wait gives up after
        // five seconds.
        return main_queue::spin_until([&] { return panel().window().get_mapped(); }, 5s);
    }
    Glib::RefPtr<Gtk::Application> app;
    TempDir dir;
};

TEST_F(PreviewWindow, ShowsImagesTextsAndUnknownFilesAndItsKeysMoveAndClose) {
    write_png(dir.path() / "photo.png", 64, 48);
    write_file(dir.path() / "data.bin", std::string(1000, '\0'));
    write_file(dir.path() / "notes.txt", "hello\nworld");
    // One item for each kind of content, plus a path that is never written. The last field is a
    // size: 11 is the length of "hello\nworld", while data.bin has -1 and is still expected to
    // show 1000 bytes, which must then come from the file.
    std::vector<AttachmentPreviewItem> items{{dir.path() / "photo.png", "Holiday photo.png", -1},
                                             {dir.path() / "data.bin", "", -1},
                                             {dir.path() / "notes.txt", "notes.txt", 11},
                                             {dir.path() / "missing.pdf", "Report.pdf", 2048}};
    ASSERT_TRUE(attachment_preview::show(items, 0));
    ASSERT_TRUE(wait_mapped());
    EXPECT_TRUE(attachment_preview::visible());
    // Used again after the panel has been closed and reopened, so this test also depends on the
    // window object being kept.
    auto& window = panel().window();

    // The image, at its own size.
    EXPECT_EQ(panel().shown_kind(), preview_content_kind::image);
    auto pictures = widgets_of<Gtk::Picture>(window);
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_TRUE(pictures[0]->get_paintable());
    EXPECT_EQ(pictures[0]->get_paintable()->get_intrinsic_width(), 64);
    // The title counts from one: index 0 of four items reads "1 of 4". A single item gets no
    // count, as the last title check shows.
    EXPECT_EQ(window.get_title(), "Holiday photo.png (1 of 4)");
    EXPECT_TRUE(open_with_sensitive(window));

    // The keys as the panel routes them without a delegate: Right and Left move and stop at the ends, Space
    // closes.
    const struct {
        // The expected return of handle_key comes first, then the state after the key. At either
        // end an arrow still counts as used although the index stays put.
        unsigned keyval;
        bool used;
        std::size_t index;
        preview_content_kind kind;
    } steps[] = {
        {GDK_KEY_Left, true, 0, preview_content_kind::image},       // already first
        {GDK_KEY_Right, true, 1, preview_content_kind::file_icon},  // unknown bytes: icon, name, size
        {GDK_KEY_Right, true, 2, preview_content_kind::text},
        {GDK_KEY_Right, true, 3, preview_content_kind::file_icon},  // not on disk
        {GDK_KEY_Right, true, 3, preview_content_kind::file_icon},  // already last
        {GDK_KEY_a, false, 3, preview_content_kind::file_icon},
        {GDK_KEY_Left, true, 2, preview_content_kind::text},
    };
    // The steps build on each other, so their order matters: from 0 the index goes 0, 1, 2, 3, 3,
    // 3, 2. The checks for an index run on every visit to it.
    for (auto& step : steps) {
        EXPECT_EQ(panel().handle_key(key(step.keyval)), step.used) << step.keyval;
        EXPECT_EQ(panel().current_index(), step.index) << step.keyval;
        EXPECT_EQ(panel().shown_kind(), step.kind) << step.keyval;
        if (panel().current_index() == 1) {
            auto labels = label_texts(window);
            EXPECT_NE(labels.find("|data.bin|"), std::string::npos) << labels;
            // GLib formats the size according to the locale, so the expected text is made by the
            // same call instead of being spelled out. The string is allocated and must be released
            // with g_free.
            std::unique_ptr<char, decltype(&g_free)> size(g_format_size(1000), g_free);
            EXPECT_NE(labels.find(size.get()), std::string::npos) << labels;
            EXPECT_TRUE(open_with_sensitive(window));
        }
        if (panel().current_index() == 2) {
            auto views = widgets_of<Gtk::TextView>(window);
            ASSERT_EQ(views.size(), 1u);
            EXPECT_EQ(views[0]->get_buffer()->get_text(), "hello\nworld");
            EXPECT_FALSE(views[0]->get_editable());
        }
        if (panel().current_index() == 3) {
            EXPECT_NE(label_texts(window).find("Not downloaded"), std::string::npos) << label_texts(window);
            EXPECT_FALSE(open_with_sensitive(window));
        }
    }
    EXPECT_TRUE(panel().handle_key(key(GDK_KEY_space)));
    EXPECT_FALSE(attachment_preview::visible());

    // Showing again refreshes in place: the same window, the new list, the index clamped to it.
    ASSERT_TRUE(attachment_preview::show({items[1]}, 5));
    EXPECT_TRUE(attachment_preview::visible());
    EXPECT_EQ(panel().current_index(), 0u);
    EXPECT_EQ(window.get_title(), "data.bin");
    // With one item the arrows are left to the view; Escape closes too.
    EXPECT_FALSE(panel().handle_key(key(GDK_KEY_Right)));
    EXPECT_TRUE(panel().handle_key(key(GDK_KEY_Escape)));
    EXPECT_FALSE(attachment_preview::visible());
}

// Sends keys as input to the window instead of calling handle_key, which covers the path from GTK
// to the panel. They arrive asynchronously, so the effect of Right is awaited before Space is
// sent.
TEST_F(PreviewWindow, RealKeysReachTheRouting) {
    write_file(dir.path() / "one.txt", "one");
    write_file(dir.path() / "two.txt", "two");
    ASSERT_TRUE(attachment_preview::show({{dir.path() / "one.txt", "", -1}, {dir.path() / "two.txt", "", -1}}));
    ASSERT_TRUE(wait_mapped());
    RealInput input(GTK_WIDGET(panel().window().gobj()));
    ASSERT_TRUE(input.available());
    input.move(40, 40);
    input.key(GDK_KEY_Right);
    EXPECT_TRUE(main_queue::spin_until([&] { return panel().current_index() == 1; }, 5s));
    input.key(GDK_KEY_space);
    EXPECT_TRUE(main_queue::spin_until([&] { return !panel().is_visible(); }, 5s));
}

// Nothing spins the main queue here: the content must be in place as soon as show or
// set_current_index returns.
TEST_F(PreviewWindow, HostileFilesStayWithinBounds) {
    write_png(dir.path() / "wide.png", 6000, 4);
    write_png_claiming(dir.path() / "bomb.png", 30000, 30000);
    // 307200 bytes, above the 262144 that the check below allows for.
    write_file(dir.path() / "long.txt", std::string(300 * 1024, 'x'));
    // In UTF-8 the byte E9 opens a three-byte sequence, so the space after it makes the text
    // invalid.
    write_file(dir.path() / "latin1.txt", "caf\xe9 ok");
    write_file(dir.path() / "fake.png", "not an image at all");
    ASSERT_TRUE(attachment_preview::show({{dir.path() / "wide.png", "", -1},
                                          {dir.path() / "bomb.png", "", -1},
                                          {dir.path() / "long.txt", "", -1},
                                          {dir.path() / "latin1.txt", "", -1},
                                          {dir.path() / "fake.png", "", -1}}));
    auto& window = panel().window();
    // Decoded no wider than the texture limit.
    EXPECT_EQ(panel().shown_kind(), preview_content_kind::image);
    // at(0) throws when there is no picture, which fails the test instead of reading past the end.
    EXPECT_LE(widgets_of<Gtk::Picture>(window).at(0)->get_paintable()->get_intrinsic_width(), 4096);
    // Claims a billion pixels: not decoded, shown as a file.
    panel().set_current_index(1);
    EXPECT_EQ(panel().shown_kind(), preview_content_kind::file_icon);
    // Only the start of a long text.
    panel().set_current_index(2);
    std::string text = widgets_of<Gtk::TextView>(window).at(0)->get_buffer()->get_text();
    // The ellipsis takes three bytes in UTF-8 and fits in the four allowed on top of 256 KiB.
    EXPECT_LE(text.size(), 256u * 1024 + 4);
    EXPECT_TRUE(text.ends_with("…"));
    // Bytes that are not UTF-8 are replaced, not shown as they are.
    panel().set_current_index(3);
    std::string latin = widgets_of<Gtk::TextView>(window).at(0)->get_buffer()->get_text();
    EXPECT_TRUE(g_utf8_validate(latin.data(), gssize(latin.size()), nullptr));
    EXPECT_TRUE(latin.starts_with("caf") && latin.ends_with(" ok")) << latin;
    // An image by name that does not decode.
    panel().set_current_index(4);
    EXPECT_EQ(panel().shown_kind(), preview_content_kind::file_icon);
}

TEST(AttachmentPreview, WithoutAWindowSaysNotAvailable) {
    // Fresh services with no install call, so each function has to answer false.
    ScopedServices without_window;
    EXPECT_FALSE(attachment_preview::available());
    EXPECT_FALSE(attachment_preview::show({{"/nonexistent", "", -1}}));
    EXPECT_FALSE(attachment_preview::close());
    EXPECT_FALSE(attachment_preview::visible());
}

// The composer's attachment strip, as far as the preview sees it: it takes the arrows.
class ArrowTaker : public CVTQuickLookControllerProtocol {
public:
    bool preview_panel_handle_event(const PreviewPanelKey& event) override {
        // False hands the key back to the panel's own handling; true means it was consumed here.
        if (event.keyval != GDK_KEY_Left && event.keyval != GDK_KEY_Right) return false;
        keys.push_back(event.keyval);
        return true;
    }
    std::vector<unsigned> keys;
};

TEST(QuickLookController, ShowsItsFileInPlaceAndGivesTheKeysToItsDelegate) {
    auto app = registered_application();
    TempDir dir;
    write_png(dir.path() / "a.png", 10, 10);
    write_file(dir.path() / "b.txt", "second");

    Gtk::Window owner;
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    owner.set_child(*entry);
    // The closed panel starts its search for a controller at this focus.
    owner.set_focus(*entry);
    app->add_window(owner);
    auto controller = CVTQuickLookController::attach_to_responder(owner);
    EXPECT_EQ(preview_controller_of(owner), controller);
    EXPECT_EQ(std::pair(controller->preferred_width, controller->preferred_height), std::pair(800, 600));
    auto strip = std::make_shared<ArrowTaker>();
    controller->quick_look_delegatex = strip;

    // Closed panel: it finds the controller along the chain from the owner's focus and opens on the file.
    auto* panel = PreviewPanel::shared();
    // The panel is shared, so it is closed explicitly to make the next show take the opening path.
    panel->close();
    controller->show(dir.path() / "a.png");
    EXPECT_TRUE(panel->is_visible());
    EXPECT_EQ(panel->current_controller(), controller);
    EXPECT_EQ(panel->shown_kind(), preview_content_kind::image);
    // Open panel: the file changes in place.
    controller->show(dir.path() / "b.txt");
    EXPECT_TRUE(panel->is_visible());
    EXPECT_EQ(panel->shown_item()->path, dir.path() / "b.txt");
    EXPECT_EQ(panel->shown_kind(), preview_content_kind::text);

    // Arrows go to the delegate; other keys to the panel.
    EXPECT_TRUE(panel->handle_key(key(GDK_KEY_Right)));
    EXPECT_TRUE(panel->handle_key(key(GDK_KEY_Left)));
    EXPECT_EQ(strip->keys, (std::vector<unsigned>{GDK_KEY_Right, GDK_KEY_Left}));
    EXPECT_TRUE(panel->is_visible());
    // The delegate gone: the panel handles the keys itself (one item: arrows unused, Space closes).
    strip.reset();
    EXPECT_FALSE(panel->handle_key(key(GDK_KEY_Right)));
    EXPECT_TRUE(panel->handle_key(key(GDK_KEY_space)));
    EXPECT_FALSE(panel->is_visible());

    // A controller that never showed a file leaves the panel empty rather than failing.
    auto blank = std::make_shared<CVTQuickLookController>();
    // This controller is attached to no window, so it is handed over directly; reload_data then
    // makes the panel ask it for its item.
    panel->take_control(blank);
    panel->reload_data();
    EXPECT_EQ(panel->shown_kind(), preview_content_kind::none);
    EXPECT_FALSE(panel->shown_item());
    // The application must let go of the window before the local object is destroyed.
    app->remove_window(owner);
}

}  // namespace
