// Attachments shown in the desktop's previewer, played on the test's private session bus: the files it is
// asked to show, the window it is placed over, its arrows moving through the files, and the client's own
// preview window where there is no previewer or it refuses a file.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>

#include "Content/Attachments/AttachmentPreview.h"
#include "FakeDesktopPreviewer.h"
#include "Platform/AppKit/DesktopPreviewer.h"
#include "Platform/AppKit/PreviewPanel.h"
#include "Platform/Foundation/MainQueue.h"
#include "RegisteredApplication.h"
#include "TempHome.h"
#include "ViewKit/Preview/AttachmentPreviewWindow.h"
#include "ViewKit/Preview/CVTQuickLookController.h"

// The X11 headers define short macros (None, Status, Bool): they come after every C++ header.
#include <gdk/x11/gdkx.h>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// g_filename_to_uri() takes absolute paths only. The returned string is copied into the result
// before g_autofree releases it.
std::string uri_of(const fs::path& file) {
    g_autofree char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    return uri;
}

std::vector<std::string> shown_uris(const FakeDesktopPreviewer& previewer) {
    std::vector<std::string> uris;
    for (const auto& shown : previewer.shown) uris.push_back(shown.uri);
    return uris;
}

// Asks whether the shared panel exists first, so that checking for it does not call shared() when
// there is none yet.
bool own_panel_visible() { return PreviewPanel::shared_exists() && PreviewPanel::shared()->is_visible(); }

struct PreviewerFixture : ::testing::Test {
    void SetUp() override {
        app = registered_application("org.vantor.test.desktop_previewer");
        AttachmentPreviewWindow::install(*services);
        for (auto name : {"a.txt", "b.txt", "c.txt"}) {
            std::ofstream(dir.path() / name) << name;
            items.push_back({dir.path() / name, name, -1});
        }
    }
    // The panel is shared by the whole process, so one left open would look like a visible preview
    // to the next test.
    void TearDown() override {
        if (PreviewPanel::shared_exists()) PreviewPanel::shared()->close();
    }
    // Waiting for settled() matters most when false is expected: an availability that is not yet
    // known must not pass for an absent previewer.
    bool wait_available(bool available) {
        return main_queue::spin_until([&] {
            auto& previewer = DesktopPreviewer::shared();
            return previewer.settled() && previewer.available() == available;
        }, 10s);
    }
    ScopedServices services;
    Glib::RefPtr<Gtk::Application> app;
    TempDir dir;
    std::vector<AttachmentPreviewItem> items;
};

TEST_F(PreviewerFixture, AttachmentsGoToThePreviewerAndItsArrowsMoveThroughThem) {
    FakeDesktopPreviewer previewer;
    // Two waits are needed: the fake must own its bus name, and then the client must have noticed
    // it.
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.owned(); }, 10s));
    ASSERT_TRUE(wait_available(true));

    // Starts at the middle file, so that there is a neighbour on either side for the arrows to
    // reach.
    ASSERT_TRUE(attachment_preview::show(items, 1));
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.shown.size() == 1; }, 10s));
    EXPECT_EQ(previewer.shown[0].uri, uri_of(items[1].path));
    EXPECT_FALSE(previewer.shown[0].close_if_already_visible);
    EXPECT_TRUE(main_queue::spin_until([] { return attachment_preview::visible(); }, 10s));

    // Right, Right at the end (nothing), Left, and Up, which a row of files has no use for.
    previewer.press(GTK_DIR_RIGHT);
    previewer.press(GTK_DIR_RIGHT);
    previewer.press(GTK_DIR_UP);
    previewer.press(GTK_DIR_LEFT);
    // From index 1, Right shows c.txt, the second Right and Up show nothing, and Left shows b.txt
    // again: three requests, counting the first. The next Left makes four, with a.txt.
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.shown.size() >= 3; }, 10s));
    previewer.press(GTK_DIR_LEFT);
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.shown.size() >= 4; }, 10s));
    // Comparing the whole list also catches a surplus request from an arrow that should have done
    // nothing.
    EXPECT_EQ(shown_uris(previewer), (std::vector<std::string>{uri_of(items[1].path), uri_of(items[2].path),
                                                               uri_of(items[1].path), uri_of(items[0].path)}));
    EXPECT_FALSE(own_panel_visible());

    ASSERT_TRUE(attachment_preview::close());
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.closes == 1; }, 10s));
    EXPECT_TRUE(main_queue::spin_until([] { return !attachment_preview::visible(); }, 10s));

    // A file the previewer refuses opens in the client's own window, and the previewer is not asked again.
    previewer.refuse = true;
    ASSERT_TRUE(attachment_preview::show(items, 2));
    ASSERT_TRUE(main_queue::spin_until([] { return own_panel_visible(); }, 10s));
    EXPECT_EQ(PreviewPanel::shared()->shown_item()->path, items[2].path);
    // One refusal marks the previewer as unavailable, which is why the next show() goes straight
    // to the client's own panel.
    EXPECT_FALSE(DesktopPreviewer::shared().available());
    ASSERT_TRUE(attachment_preview::show(items, 0));
    EXPECT_EQ(PreviewPanel::shared()->shown_item()->path, items[0].path);
    // Four requests came from the arrows part and the fifth is the refused one; the last show()
    // adds none.
    EXPECT_EQ(previewer.shown.size(), 5u);
}

TEST_F(PreviewerFixture, WithoutAPreviewerTheClientsOwnWindowShows) {
    // No fake is started in this test, so the client has to settle on there being no previewer
    // before it is asked to show a file.
    ASSERT_TRUE(wait_available(false));
    ASSERT_TRUE(attachment_preview::show(items, 1));
    EXPECT_TRUE(own_panel_visible());
    EXPECT_EQ(PreviewPanel::shared()->shown_item()->path, items[1].path);
    EXPECT_TRUE(attachment_preview::visible());
}

// The composer's strip, as the previewer's arrows reach it.
class ArrowTaker : public CVTQuickLookControllerProtocol {
public:
    // Records the key and returns true to claim it.
    bool preview_panel_handle_event(const PreviewPanelKey& event) override {
        keys.push_back(event.keyval);
        return true;
    }
    std::vector<unsigned> keys;
};

TEST_F(PreviewerFixture, QuickLookPlacesThePreviewerOverItsWindowAndGivesTheArrowsToItsDelegate) {
    FakeDesktopPreviewer previewer;
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.owned(); }, 10s));
    Gtk::Window owner;
    app->add_window(owner);
    owner.present();
    // The surface whose X11 id is read below exists only once the window has been realised, so the
    // test waits for it to be mapped.
    ASSERT_TRUE(main_queue::spin_until([&] { return owner.get_mapped(); }, 10s));
    auto controller = CVTQuickLookController::attach_to_responder(owner);
    auto strip = std::make_shared<ArrowTaker>();
    controller->quick_look_delegatex = strip;
    ASSERT_TRUE(wait_available(true));

    controller->show(items[0].path, "a.txt");
    ASSERT_TRUE(main_queue::spin_until([&] { return previewer.shown.size() == 1; }, 10s));
    EXPECT_EQ(previewer.shown[0].uri, uri_of(items[0].path));
    auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(owner.gobj())));
    char expected[32];
    // The expected handle is x11: followed by the window id in lowercase hexadecimal, so an id of
    // 26 would give x11:1a. This ties the test to the X11 backend.
    std::snprintf(expected, sizeof expected, "x11:%lx", static_cast<unsigned long>(xid));
    EXPECT_EQ(previewer.shown[0].window_handle, expected);

    previewer.press(GTK_DIR_DOWN);
    previewer.press(GTK_DIR_RIGHT);
    previewer.press(GTK_DIR_LEFT);
    // Waiting for two keys is enough to show that Down is not passed on: it was pressed first, so
    // it would stand at the front of the list.
    ASSERT_TRUE(main_queue::spin_until([&] { return strip->keys.size() >= 2; }, 10s));
    // The previewer reports directions, and the delegate receives them as the matching arrow key
    // values.
    EXPECT_EQ(strip->keys, (std::vector<unsigned>{GDK_KEY_Right, GDK_KEY_Left}));
    EXPECT_FALSE(own_panel_visible());
    // The window is a local of this test, so the application has to let go of it before it is
    // destroyed.
    app->remove_window(owner);
}

}  // namespace
