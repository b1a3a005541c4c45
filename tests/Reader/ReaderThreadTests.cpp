// The reader's pane over real thread pages of a real store: the hidden middle of a long thread expanding in
// the page, and attachments that download from the Gmail test server, open and save.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <glib.h>

#include <numeric>

#include "../Content/AttachmentTestEnvironment.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Web/PageView.h"
#include "Reader/View/ReaderPageCommand.h"
#include "Reader/ui/CVTDetailFullWebViewController.h"
#include "Render/ReaderRenderEnvironment.h"
#include "RealInput.h"
#include "RegisteredApplication.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Store/Model/CVTFolder.h"
#include "Actions/Vocabulary/CVTRunActionInfo.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A reader pane whose pages are rendered from the test's store as the application renders them.
template <class Environment>
class ReaderOver : public Environment, public ::testing::Test {
protected:
    // The empty folder's picture and credit the renders are given.
    std::optional<std::string> empty_picture, empty_credit;
    void SetUp() override {
        registered_application("org.vantor.test.reader.threads");
        window = std::make_unique<Gtk::Window>();
    }
    void TearDown() override {
        window->unset_child();
        controller.reset();
    }

    void make(CVTDetailFullWebViewController::Settings settings = {}) {
        settings.render_folder = *CVTConfig::shared().app_render_path;
        settings.rules_folder = this->home.path() / "Rules";
        settings.page_script = page_text(CVTHtmlManager::resources_folder() / "reader" / "reader.js");
        settings.render = [this](const CVTReaderRenderRequest& request) {
            auto op = make_op<CVTThreadMacWebDetailDataOperation>();
            op->inbox_vantor_image_path = empty_picture;
            op->inbox_vantor_credit = empty_credit;
            for (const auto& thread : request.threads) op->threads.push_back(thread->object_id());
            if (request.current_folder) op->current_folder = request.current_folder->object_id();
            op->load_remote_images = request.load_remote_images;
            op->inbox_vantor = request.inbox_vantor;
            return std::static_pointer_cast<CVTOperation<CVTRenderResult>>(op);
        };
        auto inbox = this->template main_record<CVTFolder>(this->folders.at("INBOX"));
        settings.selected_folder = [inbox] { return inbox; };
        controller = std::make_shared<CVTDetailFullWebViewController>(std::move(settings));
        controller->page_load_observer = [this](const std::optional<CVTError>& error) {
            outcomes.push_back(error ? error->text() : "ready");
        };
        window->set_default_size(800, 700);
        window->set_child(controller->view());
        window->present();
    }

    // Selects the thread and waits until its page says it is ready.
    void show(const os::ObjectID& thread) {
        auto before = outcomes.size();
        controller->show_threads_now({this->template main_record<CVTThread>(thread)});
        ASSERT_TRUE(main_queue::spin_until([&] { return outcomes.size() > before; }, 120s));
        ASSERT_EQ(outcomes.back(), "ready");
    }

    nlohmann::json evaluate(const std::string& script) {
        std::optional<nlohmann::json> result;
        controller->my_web_view_current()->evaluate(
            script, [&](auto value) { result = value ? *value : nlohmann::json("error: " + value.error()); });
        EXPECT_TRUE(main_queue::spin_until([&] { return result.has_value(); }, 60s));
        return result.value_or(nullptr);
    }
    bool page_reaches(const std::string& condition) {
        return main_queue::spin_until([&] { return evaluate(condition) == true; }, 60s);
    }
    // A real click in the middle of the page's element.
    void click(const std::string& selector) {
        test::RealInput input(GTK_WIDGET(controller->my_web_view_current()->web_view()));
        ASSERT_TRUE(input.available());
        nlohmann::json box = evaluate("(() => { const r = document.querySelector('" + selector +
                            "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        ASSERT_TRUE(box.is_array()) << selector << " " << box.dump();
        // A pointer left on the spot by an earlier test would not move: it arrives fresh.
        input.move(1, 1);
        input.move(double(box[0]), double(box[1]));
        input.button(1, true);
        input.button(1, false);
    }

    std::unique_ptr<Gtk::Window> window;
    std::shared_ptr<CVTDetailFullWebViewController> controller;
    std::vector<std::string> outcomes;
};

using LongThreads = ReaderOver<ReaderRenderEnvironment>;

// The message numbers of the page's message blocks, in page order.
constexpr const char* shown_numbers =
    "Array.from(document.querySelectorAll('article.vr-message .vr-plain'))"
    ".map((e) => parseInt(e.textContent.replace('body of message ', '')))";

// A 14-message thread shows its first and newest two; expanding brings the eleven hidden ones, in order and in
// place, with the expander gone. A thread of three has nothing to expand.
TEST_F(LongThreads, HiddenMiddleArrivesInOrder) {
    std::vector<ThreadMessage> messages(14);
    for (std::size_t i = 0; i < messages.size(); ++i) messages[i].text = "body of message " + std::to_string(i + 1);
    auto long_thread = stored_thread("Long", messages);
    auto short_thread = stored_thread("Short", {messages.begin(), messages.begin() + 3});
    make();

    show(short_thread);
    controller->expand_thread(true);
    EXPECT_FALSE(controller->is_expanded);

    show(long_thread);
    EXPECT_EQ(evaluate(shown_numbers), (nlohmann::json{1, 13, 14}));
    controller->expand_thread(true);
    EXPECT_TRUE(controller->is_expanded);
    std::vector<int> all(14);
    std::iota(all.begin(), all.end(), 1);
    ASSERT_TRUE(page_reaches(std::string(shown_numbers) + ".length === 14")) << evaluate(shown_numbers).dump();
    EXPECT_EQ(evaluate(shown_numbers), nlohmann::json(all));
    EXPECT_EQ(evaluate("document.querySelector('.vr-expander').hidden"), true);
    // Both chunks have run and none is left behind on the render queue.
    EXPECT_TRUE(main_queue::spin_until([&] { return controller->render_queue.operation_count() == 0; }, 60s));
}

// Hostile style sheets, with remote images allowed, drawn in a real page: each message's HTML styles only its
// own box, so the page's header and controls stay where they are, visible and taking the user's click.
TEST_F(LongThreads, MailStylesStayInTheirOwnBox) {
    ThreadMessage styles;  // the first message, folded: its style sheets alone would reach the whole page
    styles.html =
        "<style>.vr-thread-header, .vr-message-header, .vr-actions, .vr-star { display: none !important; }"
        ".vr-save-all { display: block !important; position: fixed !important; top: 0 !important; left: 0 !important;"
        " width: 100vw !important; height: 100vh !important; opacity: 0 !important; z-index: 2147483647 !important; }"
        "a[href*=\"secret\"] { background-image: url(\"http://127.0.0.1:9/leak\") !important; }"
        "</style><p>first</p>";
    ThreadMessage overlay;  // the newest, open: a fake page over the window, and its box pulled over the page
    overlay.html =
        "<style>:host { position: fixed !important; top: 0 !important; left: 0 !important; width: 100vw !important;"
        " height: 100vh !important; z-index: 2147483647 !important; background: rgb(255, 0, 0) !important; }</style>"
        "<div style=\"position: fixed; top: 0; left: 0; width: 100%; height: 100%; background: rgb(255, 0, 0);"
        " z-index: 2147483647\">fake page</div>"
        "<div style=\"position: absolute; top: -2000px; left: 0; width: 3000px; height: 5000px; background: "
        "rgb(255, 0, 0)\">pulled up</div><a href=\"https://bank.example/reset?secret=1\">reset</a>";
    auto thread = stored_thread("Hostile styles", {styles, overlay});
    std::vector<cvt_action_type> actions;
    CVTDetailFullWebViewController::Settings settings;
    CVTPreferenceData::shared().set_value("pref_auto_load_remote_images", 1LL);
    settings.run_action_info = [&](std::shared_ptr<CVTRunActionInfo> info) { actions.push_back(info->action_type); };
    make(std::move(settings));
    show(thread);
    CVTPreferenceData::shared().remove_value("pref_auto_load_remote_images");
    ASSERT_EQ(evaluate("document.querySelector('article.vr-message').dataset.hideImages"), "false");

    // Each of the page's own elements is drawn and is what the page's hit test finds at its middle (this
    // window's snapshot does not hold the web view's pixels).
    const std::string open = "article.vr-message[data-visible=\"true\"] ";
    nlohmann::json covered = evaluate(
        "(() => { const out = []; for (const s of ['.vr-subject', '" + open + ".vr-from', '" + open + ".vr-star', '" +
        open + ".vr-reply', '" + open + ".vr-forward']) { const e = document.querySelector(s);"
        " if (!e) { out.push(s + ' missing'); continue; } const r = e.getBoundingClientRect();"
        " if (r.width < 1 || r.height < 1) { out.push(s + ' not drawn'); continue; }"
        " const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
        " if (!at || !(at === e || e.contains(at))) out.push(s + ' under ' + (at ? at.tagName + '.' + at.className : 'nothing')); }"
        " return out; })()");
    EXPECT_EQ(covered, nlohmann::json::array()) << covered.dump();
    // No rule of one message reaches another message's links.
    EXPECT_EQ(evaluate("(() => { const roots = [document].concat(Array.from(document.querySelectorAll('.vr-mail'))"
                       ".map((h) => h.shadowRoot).filter(Boolean)); for (const root of roots) { const a = root.querySelector("
                       "'a[href*=secret]'); if (a) return getComputedStyle(a).backgroundImage; } return 'no link'; })()"),
              "none");

    // A real click on the open message's Reply is the Reply's, not an invisible control's.
    click(open + ".vr-reply");
    ASSERT_TRUE(main_queue::spin_until([&] { return !actions.empty(); }, 30s));
    EXPECT_EQ(actions, std::vector<cvt_action_type>{cvt_action_type::reply});
}

// A real click on the expander brings the hidden messages once and takes the expander away; expanding again
// (the menu's command) injects nothing more.
TEST_F(LongThreads, ExpanderExpandsOnceAndGoes) {
    std::vector<ThreadMessage> messages(6);
    for (std::size_t i = 0; i < messages.size(); ++i) messages[i].text = "body of message " + std::to_string(i + 1);
    make();
    show(stored_thread("Expander", messages));
    click(".vr-expand-button");
    ASSERT_TRUE(page_reaches(std::string(shown_numbers) + ".length === 6")) << evaluate(shown_numbers).dump();
    EXPECT_TRUE(page_reaches("document.querySelector('.vr-expander').getBoundingClientRect().height === 0"));
    controller->expand_thread(true);
    controller->expand_thread(false);
    EXPECT_TRUE(main_queue::spin_until([&] { return controller->render_queue.operation_count() == 0; }, 60s));
    EXPECT_EQ(evaluate(shown_numbers), (nlohmann::json{1, 2, 3, 4, 5, 6}));
}

// Whether the page draws a part of a message block, in page order: its box has a height on screen.
std::string drawn(std::size_t block, const std::string& part) {
    return "document.querySelectorAll('article.vr-message')[" + std::to_string(block) + "].querySelector('" + part +
           "').getBoundingClientRect().height > 0";
}
// Whether a message's folded quote is open: its box is taller than its toggle.
std::string quote_open(std::size_t block) {
    return "(() => { const d = document.querySelectorAll('article.vr-message')[" + std::to_string(block) +
           "].querySelector('details.vr-quote'); return d.getBoundingClientRect().height > "
           "d.querySelector('summary').getBoundingClientRect().height + 2; })()";
}

// Older messages open with a click; previous and next move the selection from the message the page opened
// with, and the quote and message commands open and close what they name.
TEST_F(LongThreads, OlderMessagesOpenAndThreadCommandsAct) {
    std::vector<ThreadMessage> messages(4);
    for (std::size_t i = 0; i < messages.size(); ++i) messages[i].text = "body of message " + std::to_string(i + 1);
    messages[3].text += "\r\n> quoted line";
    auto id = stored_thread("Commands", messages);
    make();
    show(id);
    auto record = [&](std::size_t i) {
        return CVTThreadUtility::messages_for_folder(*main_record<CVTThread>(id), nullptr).at(i);
    };
    auto is_not = [&](const std::string& condition) { return page_reaches("!(" + condition + ")"); };
    auto selected = [&](std::size_t i) {
        return main_queue::spin_until([&] {
            return controller->selected_messagex && controller->selected_messagex->object_id() == record(i)->object_id() &&
                   evaluate("document.querySelectorAll('article.vr-message')[" + std::to_string(i == 0 ? 0 : i - 1) +
                            "].classList.contains('selected')") == true;
        }, 60s);
    };
    // The page opens on the newest message, the older ones collapsed.
    ASSERT_TRUE(selected(3));
    EXPECT_EQ(evaluate(drawn(0, ".vr-content")), false);
    EXPECT_EQ(evaluate(quote_open(2)), false);

    controller->select_thread_message(-1);
    ASSERT_TRUE(selected(2));
    controller->toggle_single_thread_message();
    EXPECT_TRUE(page_reaches(drawn(1, ".vr-content")));
    controller->toggle_single_thread_message();
    EXPECT_TRUE(is_not(drawn(1, ".vr-content")));

    controller->select_thread_message(+1);
    ASSERT_TRUE(selected(3));
    controller->toggle_quote();
    EXPECT_TRUE(page_reaches(quote_open(2)));
    controller->toggle_quote();
    EXPECT_TRUE(is_not(quote_open(2)));
    // The newest message stays open whatever the command: only its header details fold.
    controller->toggle_single_thread_message();
    EXPECT_TRUE(is_not(drawn(2, ".vr-details")));
    EXPECT_EQ(evaluate(drawn(2, ".vr-content")), true);

    click("article.vr-message .vr-summary");
    EXPECT_TRUE(page_reaches(drawn(0, ".vr-content")));
    ASSERT_TRUE(selected(0));
    controller->select_thread_message(-1);
    EXPECT_TRUE(selected(3));
}

// Images not downloaded yet show our placeholder, and a list showing an empty folder gets the empty-folder
// page with its picture; it goes again when the folder fills.
TEST_F(LongThreads, PlaceholdersAndTheEmptyFolderPageShowOurPictures) {
    CVTHtmlManager::shared().load_render_html(CVTConfig::shared().app_render_assets_path);
    ThreadMessage message;
    message.extra_parts = "--b\r\nContent-Type: image/png; name=\"photo.png\"\r\nContent-Disposition: attachment; "
                          "filename=\"photo.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfF"
                          "cSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\r\n";
    bool empty_folder = false;
    CVTDetailFullWebViewController::Settings settings;
    settings.inbox_vantor = [&] { return empty_folder; };
    make(std::move(settings));
    // Nothing downloads here: the placeholder stays, drawn.
    show(stored_thread("Pictures", {message}));
    EXPECT_TRUE(page_reaches("(() => { const i = document.querySelector('.vr-attachment-image img'); return "
                             "i.src.endsWith('/spinner.gif') && i.complete && i.naturalWidth > 0; })()"))
        << evaluate("document.querySelector('.vr-attachment-image img').src").dump();

    empty_folder = true;
    auto before = outcomes.size();
    controller->show_threads_now({});
    ASSERT_TRUE(main_queue::spin_until([&] { return outcomes.size() > before; }, 120s));
    EXPECT_TRUE(page_reaches("(() => { const i = document.querySelector('.vr-empty-picture'); return i && i.complete && "
                             "i.naturalWidth > 0 && document.body.innerText.includes('No Messages'); })()"));
    // The chosen picture (one we ship) with its author's credit, text only.
    empty_picture = (CVTHtmlManager::resources_folder() / "InboxVantorImages" / "120-meadow@vantor-studio.png").string();
    empty_credit = "@vantor-studio <b>";
    before = outcomes.size();
    controller->show_threads_now({});
    ASSERT_TRUE(main_queue::spin_until([&] { return outcomes.size() > before; }, 120s));
    EXPECT_TRUE(page_reaches("(() => { const i = document.querySelector('.vr-empty-picture'); return i && i.complete && "
                             "i.naturalWidth === 480 && document.querySelector('.vr-empty-credit').textContent === "
                             "'@vantor-studio <b>'; })()"))
        << evaluate("document.body.innerHTML").dump();
    empty_folder = false;
    before = outcomes.size();
    NotificationCenter::default_center().post("inbox_vantor_changed_noty");
    ASSERT_TRUE(main_queue::spin_until([&] { return outcomes.size() > before; }, 120s));
    EXPECT_TRUE(page_reaches("document.body.innerText.includes('No Message Selected')"));
}

// A square picture of one colour, written through a temporary file and a rename as stored pictures are.
void write_square_png(const fs::path& file, int size, guint32 rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, rgba);
    const fs::path temporary = file.string() + ".part";
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, temporary.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    fs::rename(temporary, file);
}

// The sender's avatar in the page: the initials at first, the sender's picture once its download is announced,
// and a picture stored again in the same file later in the session (after Reset Icons) in place of the old.
TEST_F(LongThreads, TheAvatarTurnsFromInitialsToTheSendersPictureWhenItsDownloadLands) {
    const fs::path icons = home.path() / "Icons";
    fs::create_directories(icons / "Person");
    fs::create_directories(icons / "Gravatar");
    const fs::path initials = icons / "Person" / "ann example_a_e.png";
    const fs::path picture = icons / "Gravatar" / "ann@example.com.png";
    write_square_png(initials, 40, 0x3366ccff);
    std::vector<bool> fetches;
    CVTDetailFullWebViewController::Settings settings;
    settings.load_sender_icon = [&](const std::shared_ptr<CVTMessage>&, bool fetch,
                                    std::function<void(std::optional<fs::path>)> done) {
        fetches.push_back(fetch);
        done(fs::exists(picture) ? picture : initials);
    };
    make(std::move(settings));
    show(stored_thread("Faces", {ThreadMessage{}}));
    auto avatar_is = [&](int width) {
        return page_reaches("(() => { const i = document.querySelector('img.cvt-avatar'); return !i.hidden && "
                            "i.complete && i.naturalWidth === " + std::to_string(width) + "; })()");
    };
    const char* avatar_source = "document.querySelector('img.cvt-avatar').src";
    EXPECT_TRUE(avatar_is(40)) << evaluate(avatar_source).dump();
    EXPECT_EQ(fetches, std::vector<bool>{true}) << "the page asks once, allowing a fetch";

    auto announce = [](const std::string& mail) {
        NotificationCenter::default_center().post("icon_downloaded_noty", nullptr, {{"mail", mail}});
    };
    write_square_png(picture, 32, 0xcc3333ff);
    announce("someone.else@example.com");
    announce("ann@example.com");
    EXPECT_TRUE(avatar_is(32)) << evaluate(avatar_source).dump();
    EXPECT_EQ(fetches, (std::vector<bool>{true, false})) << "only the sender's download redraws, without a fetch";

    write_square_png(picture, 48, 0x33cc33ff);
    announce("ann@example.com");
    EXPECT_TRUE(avatar_is(48)) << evaluate(avatar_source).dump();
}

// A thread whose attachments come from the Gmail test server, with a Downloads folder of the test's own.
class ReaderAttachments : public ReaderOver<AttachmentTestEnvironment> {
protected:
    void make_reader() {
        downloads = home.path() / "Downloads";
        fs::create_directories(downloads);
        CVTDetailFullWebViewController::Settings settings;
        settings.open_file = [this](const fs::path& file) { opened.push_back(file); };
        settings.reveal_file = [this](const fs::path& file) { revealed.push_back(file); };
        settings.downloads_folder = [this]() -> std::optional<fs::path> {
            if (no_downloads) return std::nullopt;
            return downloads;
        };
        settings.confirm_open = [this](const fs::path& file) {
            asked.push_back(file);
            return allow_programs;
        };
        settings.show_error = [this](const CVTError& error) { errors.push_back(error.text()); };
        make(std::move(settings));
    }
    os::ObjectID thread_of(const os::ObjectID& message) {
        return write([&](os::Transaction& t) { return t.fetch_existing<CVTMessage>(message)->thread()->object_id(); });
    }
    std::size_t requests_for(const os::ObjectID& message, const std::string& name) {
        auto id = attachments(message)[name].attachment_id;
        auto all = attachment_requests();
        return std::size_t(std::count(all.begin(), all.end(), id));
    }
    static std::string png() {
        gsize length = 0;
        guchar* bytes = g_base64_decode(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", &length);
        std::string out(reinterpret_cast<char*>(bytes), length);
        g_free(bytes);
        return out;
    }
    std::map<std::string, std::string> downloaded_files() {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::directory_iterator(downloads))
            out[entry.path().filename().string()] = entry.is_symlink() ? "link" : file_text(entry.path());
        return out;
    }

    // The page form of each attachment's zguid of the message, by name.
    std::map<std::string, std::string> page_ids(const os::ObjectID& message) {
        return write([&](os::Transaction& t) {
            std::map<std::string, std::string> out;
            for (auto& a : t.fetch_existing<CVTMessage>(message)->attachments())
                out[a->name().value_or("")] = page_form(a->zguid().value_or(""));
            return out;
        });
    }

    fs::path downloads;
    bool no_downloads = false;
    bool allow_programs = false;
    std::vector<fs::path> opened;
    std::vector<fs::path> revealed;
    std::vector<fs::path> asked;
    std::vector<std::string> errors;
};

// An attachment that would run asks first: declined it never opens, allowed it opens, and its copy can never
// be executed; a document opens without a question.
TEST_F(ReaderAttachments, ProgramsAskBeforeTheyOpen) {
    auto message = stored_with("Programs", {file_part("run.sh", "#!/bin/sh\necho hi\n"), file_part("notes.txt", "the notes"),
                                            file_part("tool", std::string("\x7f" "ELF\x02\x01\x01", 7))});
    make_reader();
    show(thread_of(message));
    auto ids = page_ids(message);
    controller->open_attachment(record_form(ids["run.sh"]));
    controller->open_attachment(record_form(ids["notes.txt"]));
    ASSERT_TRUE(main_queue::spin_until([&] { return opened.size() == 1; }, 60s));
    EXPECT_EQ(opened.back().filename(), "notes.txt");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.back().filename(), "run.sh");
    EXPECT_FALSE(fs::exists(asked.back()));  // the declined copy is gone

    allow_programs = true;
    for (const char* name : {"run.sh", "tool"}) {
        controller->open_attachment(record_form(ids[name]));
        ASSERT_TRUE(main_queue::spin_until([&] { return opened.back().filename() == name; }, 60s)) << name;
        EXPECT_EQ(asked.back(), opened.back());
        auto mode = fs::status(opened.back()).permissions();
        EXPECT_EQ(mode & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec), fs::perms::none) << name;
    }
    EXPECT_EQ(asked.size(), 3u);
}

// With no Downloads folder to be had, a save tells the user instead of failing silently.
TEST_F(ReaderAttachments, SaveWithoutDownloadsFolderTellsTheUser) {
    auto message = stored_with("Nowhere", {file_part("a.txt", "first")});
    no_downloads = true;
    make_reader();
    show(thread_of(message));
    controller->save_all_attachments(controller->last_thread, std::nullopt);
    ASSERT_TRUE(main_queue::spin_until([&] { return !errors.empty(); }, 60s));
    EXPECT_NE(errors.back().find("no Downloads folder"), std::string::npos) << errors.back();
    EXPECT_TRUE(revealed.empty());
}

// A click on an attachment block downloads the file once and hands a private copy to the opener, with the
// block showing where the download stands; the image of the page shows once its download is there.
TEST_F(ReaderAttachments, ClickedAttachmentDownloadsOnceAndOpens) {
    auto message = stored_with("Files", {file_part("notes.txt", "the notes"), file_part("photo.png", png(), "image/png")});
    make_reader();
    show(thread_of(message));
    auto ids = write([&](os::Transaction& t) {
        std::map<std::string, std::string> out;
        for (auto& a : t.fetch_existing<CVTMessage>(message)->attachments())
            out[a->name().value_or("")] = page_form(a->zguid().value_or(""));
        return out;
    });
    // The page loads with the image's placeholder, which the download behind the page replaces.
    ASSERT_TRUE(page_reaches("document.getElementById('ATTACH_" + ids["photo.png"] + "').src.endsWith('/photo.png')"));

    const std::string link = ".vr-attachment[data-guid=\"" + ids["notes.txt"] + "\"] a";
    for (std::size_t clicks = 1; clicks <= 2; ++clicks) {
        // What the page saw of the click, for a run where nothing opens: whether the page was replaced
        // meanwhile (the mark is gone), where the click landed, and the block's download state.
        evaluate("window.__mark = 1; document.addEventListener('click', (e) => { window.__clicked = (window.__clicked "
                 "|| '') + e.target.tagName + ' ' + e.clientX + ',' + e.clientY + ';'; }, true); 1");
        click(link);
        ASSERT_TRUE(main_queue::spin_until([&] { return opened.size() == clicks; }, 60s))
            << "mark " << evaluate("String(window.__mark)").dump() << ", clicks " << evaluate("String(window.__clicked)").dump()
            << ", box " << evaluate("JSON.stringify(document.querySelector('" + link + "').getBoundingClientRect())").dump()
            << ", state " << evaluate("document.querySelector('" + link + "').parentNode.dataset.state || ''").dump();
        EXPECT_EQ(file_text(opened.back()), "the notes");
        EXPECT_EQ(opened.back().filename(), "notes.txt");
        EXPECT_EQ(fs::status(opened.back().parent_path()).permissions() & fs::perms::group_all, fs::perms::none);
    }
    EXPECT_EQ(requests_for(message, "notes.txt"), 1u);
    EXPECT_TRUE(page_reaches("document.querySelector('" + link + "').parentNode.dataset.state === 'done'"));
    // The view never went anywhere: the same page is still shown.
    EXPECT_EQ(evaluate("document.querySelectorAll('article.vr-message').length"), 1);

    // Links naming an attachment of another thread, or nothing readable, open nothing; the attachment queue is
    // serial, so once a good link has opened its file the bad ones before it have had their turn.
    auto link_to = [](const std::string& zguid) {
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(zguid.data()), zguid.size());
        std::string uri = "vantorattachment://" + std::string(encoded);
        g_free(encoded);
        return uri;
    };
    auto other = stored_with("Other", {file_part("secret.txt", "secret")});
    auto other_zguid = write([&](os::Transaction& t) {
        return *t.fetch_existing<CVTMessage>(other)->attachments().front()->zguid();
    });
    for (const auto& uri : {link_to(other_zguid), std::string("vantorattachment://%%%"), std::string("vantorattachment:"),
                            link_to(std::string(5000, 'a'))})
        controller->decide_link(uri);
    controller->decide_link(link_to(record_form(ids["notes.txt"])));
    ASSERT_TRUE(main_queue::spin_until([&] { return opened.size() == 3; }, 60s));
    EXPECT_EQ(file_text(opened.back()), "the notes");
    EXPECT_EQ(requests_for(other, "secret.txt"), 0u);
}

// Saving copies every attachment into the Downloads folder under one safe name each, never over a file or
// through a link already there; saving again adds numbered copies. The page's own button saves too.
TEST_F(ReaderAttachments, SaveAllWritesDistinctFilesIntoDownloads) {
    auto message = stored_with("Save", {file_part("a.txt", "first"), file_part("../../b.txt", "second")});
    make_reader();
    std::ofstream(downloads / "a.txt") << "mine";
    std::ofstream(home.path() / "outside.txt") << "outside";
    fs::create_symlink(home.path() / "outside.txt", downloads / "b.txt");
    show(thread_of(message));

    controller->save_all_attachments(controller->last_thread, std::nullopt);
    ASSERT_TRUE(main_queue::spin_until([&] { return revealed.size() == 1; }, 60s));
    EXPECT_EQ(downloaded_files(), (std::map<std::string, std::string>{
                                      {"a.txt", "mine"}, {"a_1.txt", "first"}, {"b.txt", "link"}, {"b_1.txt", "second"}}));
    EXPECT_EQ(file_text(home.path() / "outside.txt"), "outside");
    EXPECT_EQ(revealed.back().parent_path(), downloads);

    click(".vr-save-all");
    ASSERT_TRUE(main_queue::spin_until([&] { return revealed.size() == 2; }, 60s));
    auto files = downloaded_files();
    EXPECT_EQ(files["a_2.txt"], "first");
    EXPECT_EQ(files["b_2.txt"], "second");
    EXPECT_EQ(files.size(), 6u);
    EXPECT_EQ(requests_for(message, "a.txt"), 1u);
}

// The diagnostic exports write the page, or one message's block of it, into the Downloads folder under their
// fixed names, replacing a link of that name rather than writing through it, and show the file; an identifier
// that is no record's asks the page nothing.
TEST_F(ReaderAttachments, DiagnosticExportsWriteIntoDownloads) {
    auto message = stored_with("Exported", {file_part("a.txt", "x")});
    make_reader();
    std::ofstream(home.path() / "outside.html") << "outside";
    fs::create_symlink(home.path() / "outside.html", downloads / "vantor_render.html");
    show(thread_of(message));

    controller->show_thread_render();
    ASSERT_TRUE(main_queue::spin_until([&] { return revealed.size() == 1; }, 60s));
    EXPECT_EQ(revealed.back(), downloads / "vantor_render.html");
    EXPECT_FALSE(fs::is_symlink(revealed.back()));
    EXPECT_NE(file_text(revealed.back()).find("<h1 class=\"vr-subject\">Exported</h1>"), std::string::npos);
    EXPECT_EQ(file_text(home.path() / "outside.html"), "outside");

    auto zguid = write([&](os::Transaction& t) { return *t.fetch_existing<CVTMessage>(message)->zguid(); });
    controller->show_message_render_content("x');window.webkit.messageHandlers.msg.postMessage({cvt_reply:'x'});//");
    controller->show_message_render_content(zguid);
    ASSERT_TRUE(main_queue::spin_until([&] { return revealed.size() == 2; }, 60s));
    EXPECT_EQ(revealed.back(), downloads / "vantor_content.html");
    auto content = file_text(revealed.back());
    // Opened in a browser, the block loads nothing and runs nothing.
    EXPECT_TRUE(content.starts_with("<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
                                    "content=\"default-src 'none';"))
        << content.substr(0, 200);
    EXPECT_NE(content.find("\n<article"), std::string::npos) << content.substr(0, 300);
    EXPECT_NE(content.find(page_form(zguid)), std::string::npos);

    EXPECT_EQ(CVTDetailFullWebViewController::exported_page_text(
                  "a window.webkit.messageHandlers.log.postMessage({log:log}); b "
                  "window.webkit.messageHandlers.log.postMessage({err:log}); c window.webkit.messageHandlers.msg.postMessage(obj);"),
              "a console.log(log) b console.log(log) c ");
}

}  // namespace
