// The signature pane clicked and typed into for real: a signature written in the composer's editor with a bold
// word and an inline image, saved, and taken by the next reply down to its MIME; a failed save that can be
// repeated; and another sender chosen over unsaved edits, which asks first.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "AlertButtons.h"
#include "DraftsTestEnvironment.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Folder/ComposerPage.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Preferences/CVTPrefSignatureViewController.h"
#include "Preferences/CVTPreferenceToolBar.h"
#include "RealInput.h"
#include "RenderCapture.h"
#include "Store/Model/CVTSignatureAttachment.h"

namespace vantor {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SignaturePane : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        main_queue::adopt_current_thread();
        // The editor's style sheet, as the launch copies it.
        fs::copy(ComposerPage::resources_folder(), *CVTConfig::shared().app_composer_assets_path,
                 fs::copy_options::overwrite_existing);
        mine = signature_of(env.mine, "<p>Old words</p>");
        second = signature_of(env.second, "<p>Second sender</p>");
        UserDefaults::standard().set("pref_signature_account_key", std::string(test::me));

        window = std::make_unique<Gtk::Window>();
        toolbar = std::make_unique<CVTPreferenceToolBar>(*window);
        window->set_default_size(620, 480);
        window->present();
        toolbar->switch_panel("signature");
        pane = std::dynamic_pointer_cast<CVTPrefSignatureViewController>(toolbar->pane());
        ASSERT_TRUE(pane);
        ASSERT_TRUE(main_queue::spin_until([&] { return window->is_active(); }, 10s));
        ASSERT_TRUE(page_shows("Old words"));
    }
    void TearDown() override {
        if (pane) pane->op_queue.wait_until_all_finished();
        pane.reset();
        toolbar.reset();
        if (window) window->close();
        window.reset();
        main_queue::spin_until([] { return false; }, 100ms);
    }

    os::ObjectID signature_of(const os::ObjectID& account, const std::string& html) {
        return env.write([&](os::Transaction& t) {
            auto s = test::DraftsTestEnvironment::default_signature(t, account);
            CVTPathUtility::create_signature_folder(*s);
            s->set_signHtml(html);
            return s->object_id();
        });
    }
    std::string stored_html(const os::ObjectID& signature) {
        return env.write([&](os::Transaction& t) { return t.fetch_existing<CVTSignature>(signature)->signHtml().value_or(""); });
    }

    CVTComposerEditorWebViewController& editor() { return *pane->signature_editor_controller->web_view_controller(); }
    // The editor shows the text: its page is ready and its HTML, read back, holds it.
    bool page_shows(const std::string& text) {
        return main_queue::spin_until([&] {
            return pane->composer_message && editor().composer_message == pane->composer_message && editor().page_ready() &&
                   pane->composer_message->html.find(text) != std::string::npos;
        }, 30s);
    }
    // A real click into the page's first line, then every character typed (lower case, digits and blanks).
    void click_page_and_type(const std::string& text, bool replace_all) {
        auto& page = editor().composer_wk_view()->widget();
        test::RealInput input(page.gobj());
        ASSERT_TRUE(input.available());
        auto& selection = pane->toolbar_controller->my_last_selection;
        selection = nullptr;
        input.move(60, 20);
        input.button(1, true);
        input.button(1, false);
        // The page reports the caret it placed.
        ASSERT_TRUE(main_queue::spin_until([&] { return page.has_focus() && selection.is_object(); }, 10s))
            << "focus " << page.has_focus() << " active " << window->is_active();
        if (replace_all) input.key(XK_a, GDK_CONTROL_MASK);
        else input.key(XK_End);
        for (char c : text) input.key(c == ' ' ? XK_space : static_cast<unsigned long>(c));
    }
    // Unsaved edits: the model is marked and Save is offered.
    bool edited() {
        return main_queue::spin_until([&] { return pane->composer_message->is_modified() && pane->save_button()->get_sensitive(); }, 10s);
    }
    bool saved() {
        return main_queue::spin_until([&] {
            pane->op_queue.wait_until_all_finished();
            return !pane->saving && !pane->progress()->get_spinning();
        }, 30s);
    }

    // Clicks the shown alert's button once the alert is mapped and laid out; false when none showed. (Without a
    // window manager the alert only becomes active once the pointer is over it.)
    static bool answer_alert(const std::string& label) {
        auto* button = test::alert_button(label);
        if (!button) return false;
        auto* alert = dynamic_cast<Gtk::Window*>(button->get_root());
        if (!alert || !main_queue::spin_until([&] { return alert->get_mapped() && button->get_width() > 0; }, 10s)) return false;
        // Clicked once it is on screen: a frame of the alert has been painted.
        if (!test::wait_for_painted_frame(GTK_WIDGET(button->gobj()), 10s)) return false;
        test::click_middle(GTK_WIDGET(button->gobj()));
        return main_queue::spin_until([&] { return !alert->get_mapped(); }, 10s);
    }

    test::DraftsTestEnvironment env;
    os::ObjectID mine, second;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<CVTPreferenceToolBar> toolbar;
    std::shared_ptr<CVTPrefSignatureViewController> pane;
};

TEST_F(SignaturePane, TypedBoldAndImageAreSavedAndTheNextReplyCarriesThemIntoItsMime) {
    // Offered: every account and alias, enabled or not; the remembered one is shown.
    std::vector<std::string> offered;
    for (const auto& item : pane->choose_account_controller->pop_up_button().items()) offered.push_back(item.title);
    std::vector<std::string> expected{test::sender_mail, test::me_alias, test::me, test::other};
    std::sort(offered.begin(), offered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(std::string(pane->choose_account_controller->pop_up_button().get_label()), test::me);
    EXPECT_FALSE(pane->save_button()->get_sensitive());

    auto picture = env.home.path() / "stamp.png";
    {
        auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 8, 8);
        surface->write_to_png(picture.string());
    }
    auto& tools = *pane->toolbar_controller;
    tools.run_file_panel = [&](Gtk::Window*, const ToolbarFilePanel&, std::function<void(std::vector<fs::path>)> done) {
        done({picture});
    };
    test::click_middle(GTK_WIDGET(tools.expand_btn().gobj()));
    ASSERT_TRUE(main_queue::spin_until([&] { return tools.expand_btn().get_active() && !tools.is_animating(); }, 10s));

    click_page_and_type("regards ann", true);
    ASSERT_TRUE(page_shows("regards ann"));
    ASSERT_TRUE(edited());
    // The last word selected from the keyboard, made bold by the toolbar's button.
    test::RealInput keys(editor().composer_wk_view()->widget().gobj());
    // Each key's selection is in place once the page, asked again and again, holds the selection looked for.
    auto key_selecting = [&](unsigned long key, unsigned modifiers, const std::string& selected) {
        keys.key(key, modifiers);
        return main_queue::spin_until([&] {
            // Held by the answer too: a late one must not write into a finished wait.
            auto now = std::make_shared<std::optional<std::string>>();
            editor().editor_javascript()->evaluate_script("String(window.getSelection())", [now](const nlohmann::json& answer) {
                *now = answer.is_string() ? answer.get<std::string>() : std::string();
            });
            if (!main_queue::spin_until([&] { return now->has_value(); }, 10s)) return false;
            return **now == selected;
        }, 10s);
    };
    ASSERT_TRUE(key_selecting(XK_Left, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "ann"));
    test::click_middle(GTK_WIDGET(tools.button_for_command("bold")->widget().gobj()));
    ASSERT_TRUE(page_shows("<b>ann</b>")) << pane->composer_message->html;
    ASSERT_TRUE(key_selecting(XK_End, 0, ""));
    test::click_middle(GTK_WIDGET(tools.button_for_command("insert_image")->widget().gobj()));
    ASSERT_TRUE(page_shows("stamp.png")) << pane->composer_message->html;
    ASSERT_EQ(pane->composer_message->attachments.size(), 1u);
    EXPECT_TRUE(fs::exists(pane->composer_message->attachments[0].local_url));

    test::click_middle(GTK_WIDGET(pane->save_button()->gobj()));
    ASSERT_TRUE(main_queue::spin_until([&] { return stored_html(mine).find("<b>ann</b>") != std::string::npos; }, 30s))
        << stored_html(mine);
    ASSERT_TRUE(saved());
    EXPECT_FALSE(pane->save_button()->get_sensitive());
    std::string content_id;
    env.write([&](os::Transaction& t) {
        auto s = t.fetch_existing<CVTSignature>(mine);
        EXPECT_EQ(s->signText(), "regards ann");
        ASSERT_EQ(s->signature_attachments().size(), 1u);
        content_id = s->signature_attachments()[0]->contentId().value_or("");
        EXPECT_TRUE(fs::exists(CVTPathUtility::attachment_path(*s->signature_attachments()[0])));
    });
    ASSERT_FALSE(content_id.empty());
    EXPECT_NE(stored_html(mine).find("src=\"cid:" + content_id + "\""), std::string::npos) << stored_html(mine);
    EXPECT_EQ(stored_html(second), "<p>Second sender</p>");

    // The next reply takes the saved signature; its composer shows the image; its MIME carries it inline.
    auto answered = env.served(test::mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: Plans\r\n"));
    auto draft = env.write([&](os::Transaction& t) { return env.create(t, composer_type::reply, env.folders["INBOX"], answered)->object_id(); });
    auto model = CVTComposerProxyMessageUtility::create_composer_message(env.main_record<CVTLocalMessage>(draft),
                                                                         composer_appearance::light);
    EXPECT_NE(model->html.find("<b>ann</b>"), std::string::npos) << model->html;
    EXPECT_NE(model->html.find("src=\"stamp.png\""), std::string::npos) << model->html;
    EXPECT_TRUE(fs::exists(*model->composer_folder / "stamp.png"));
    // Saved by the composer as it stands, the draft still points at the image's part.
    env.write([&](os::Transaction& t) {
        CVTComposerProxyMessageUtility::save_composer_message(t.fetch_existing<CVTLocalMessage>(draft), *model, t);
    });
    auto m = env.read_by_python(env.built(draft));
    EXPECT_TRUE(m["defects"].empty()) << m["defects"];
    EXPECT_NE(std::string(m["html"]).find("<b>ann</b>"), std::string::npos) << m["html"];
    EXPECT_NE(std::string(m["html"]).find("cid:" + content_id), std::string::npos) << m["html"];
    ASSERT_EQ(m["files"].size(), 1u) << m["files"];
    EXPECT_EQ(m["files"][0]["content_id"], content_id);
    EXPECT_EQ(m["files"][0]["disposition"], "inline");
    EXPECT_EQ(m["files"][0]["type"], "image/png");
    EXPECT_EQ(m["files"][0]["size"], fs::file_size(picture));
}

TEST_F(SignaturePane, AFailedSaveKeepsTheEditsMarkedSoSaveWorksAgain) {
    click_page_and_type(" later", false);
    ASSERT_TRUE(page_shows("later"));
    ASSERT_TRUE(edited());
    // The record goes behind the pane's back: the save cannot find it.
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTSignature>(mine)); });

    for (int attempt = 0; attempt < 2; ++attempt) {
        test::click_middle(GTK_WIDGET(pane->save_button()->gobj()));
        ASSERT_TRUE(answer_alert("_OK")) << "attempt " << attempt << ": no error shown";
        ASSERT_TRUE(saved());
        EXPECT_TRUE(edited()) << "attempt " << attempt << ": the edits are no longer marked";
        EXPECT_NE(pane->composer_message->html.find("later"), std::string::npos);
    }
}

TEST_F(SignaturePane, AnotherSenderOverUnsavedEditsAsksToSaveDiscardOrStay) {
    auto& pop_up = pane->choose_account_controller->pop_up_button();
    auto remembered = [] { return UserDefaults::standard().string_for_key("pref_signature_account_key").value_or(""); };
    click_page_and_type(" kept", false);
    ASSERT_TRUE(page_shows("kept"));
    ASSERT_TRUE(edited());

    // Cancel: the sender, its edits and the remembered choice stay.
    ASSERT_TRUE(test::choose(pop_up, test::other));
    ASSERT_TRUE(answer_alert("Cancel")) << "switching did not ask";
    ASSERT_TRUE(main_queue::spin_until([&] { return std::string(pop_up.get_label()) == test::me; }, 10s)) << pop_up.get_label();
    EXPECT_EQ(remembered(), test::me);
    EXPECT_NE(pane->composer_message->html.find("kept"), std::string::npos);
    EXPECT_TRUE(pane->composer_message->is_modified());

    // Don't Save: the other sender's signature shows, the first one's record is as it was.
    ASSERT_TRUE(test::choose(pop_up, test::other));
    ASSERT_TRUE(answer_alert("Don't Save"));
    ASSERT_TRUE(page_shows("Second sender"));
    EXPECT_EQ(std::string(pop_up.get_label()), test::other);
    EXPECT_EQ(remembered(), test::other);
    EXPECT_EQ(stored_html(mine), "<p>Old words</p>");

    // Save: the edits are written, then the chosen sender shows.
    click_page_and_type(" noted", false);
    ASSERT_TRUE(page_shows("noted"));
    ASSERT_TRUE(edited());
    ASSERT_TRUE(test::choose(pop_up, test::me));
    ASSERT_TRUE(answer_alert("Save"));
    ASSERT_TRUE(page_shows("Old words"));
    EXPECT_EQ(remembered(), test::me);
    EXPECT_NE(stored_html(second).find("noted"), std::string::npos) << stored_html(second);

    // Without edits another sender shows at once.
    ASSERT_TRUE(test::choose(pop_up, test::other));
    ASSERT_TRUE(page_shows("noted"));
}

}  // namespace
}  // namespace vantor
