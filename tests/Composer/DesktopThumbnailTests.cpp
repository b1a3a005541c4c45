// Attachment pictures from the desktop's thumbnailers: a file type only a thumbnailer can draw (a PDF here,
// drawn by a thumbnailer the test installs for the user) gets its picture, made off the main loop and kept in
// the desktop's thumbnail cache. A program of its own: GLib reads the user's folders once per process, and
// these must be the test's.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <fstream>

#include "Composer/Attachments/AttachmentThumbnail.h"
#include "Platform/Foundation/MainQueue.h"
#include "TempHome.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a 48 by 64 PNG to its output, whatever the input; python's standard library only, as the sandbox the
// thumbnailers run in holds /usr but not the test's folders.
constexpr const char* pdf_thumbnailer =
    "[Thumbnailer Entry]\n"
    "Exec=/usr/bin/python3 -c \"import sys,zlib,struct; w=48; h=64; "
    "c=lambda t,d: struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)); "
    "raw=(bytes([0])+bytes([200,30,30])*w)*h; "
    "open(sys.argv[1],'wb').write(bytes([137,80,78,71,13,10,26,10])+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
    "+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\" %o %i\n"
    "MimeType=application/pdf;\n";

Glib::RefPtr<Gdk::Paintable> thumbnail_of(const fs::path& file) {
    Glib::RefPtr<Gdk::Paintable> shown;
    bool answered = false;
    load_attachment_thumbnail(file, 256, [&](Glib::RefPtr<Gdk::Paintable> picture) {
        shown = picture;
        answered = true;
    });
    EXPECT_TRUE(main_queue::spin_until([&] { return answered; }, 60s));
    return shown;
}

TEST(DesktopThumbnails, APdfShowsThePictureItsThumbnailerDrawsAndTheCacheKeepsIt) {
    TempHome home;  // before GLib reads the user's folders
    gtk_init();
    Gtk::init_gtkmm_internals();
    main_queue::adopt_current_thread();
    fs::create_directories(home.path() / "files");
    auto pdf = home.path() / "files/report.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

    // Without a thumbnailer for it the tile shows the type's icon.
    EXPECT_TRUE(dynamic_cast<Gtk::IconPaintable*>(thumbnail_of(pdf).get()));

    fs::create_directories(home.path() / ".local/share/thumbnailers");
    std::ofstream(home.path() / ".local/share/thumbnailers/vantor-test-pdf.thumbnailer") << pdf_thumbnailer;
    auto other = home.path() / "files/minutes.pdf";
    fs::copy_file(pdf, other);
    auto picture = thumbnail_of(other);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(dynamic_cast<Gtk::IconPaintable*>(picture.get()));
    EXPECT_EQ(picture->get_intrinsic_width(), 48);
    EXPECT_EQ(picture->get_intrinsic_height(), 64);
    int cached = 0;
    for (auto& entry : fs::directory_iterator(home.path() / ".cache/thumbnails/large")) cached += entry.is_regular_file();
    EXPECT_EQ(cached, 1);
}

}  // namespace
}  // namespace vantor::test
