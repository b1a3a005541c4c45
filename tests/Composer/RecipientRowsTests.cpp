// The composer's header rows over a real draft in a real store, driven by real keys and clicks under Xvfb:
// typed and pasted text becoming tokens, chips chosen and removed by keys, the message and its MIME following,
// and contact suggestions picked by keys and by a click.
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <map>
#include <set>

#include "DraftsTestEnvironment.h"
#include "Composer/Recipients/CVTComposerRecipientsViewController.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "RealInput.h"
#include "RenderCapture.h"
#include "Store/Model/CVTContact.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

struct GtkReady {
    GtkReady() {
        gtk_init();
        Gtk::init_gtkmm_internals();
        main_queue::adopt_current_thread();
    }
};

// A window holding the header rows of one real draft.
struct Rows {
    GtkReady gtk;
    DraftsTestEnvironment env;
    os::ObjectID draft;
    std::shared_ptr<CVTComposerProxyMessage> model;
    Gtk::Window window;
    std::unique_ptr<CVTComposerRecipientsViewController> block;
    std::unique_ptr<RealInput> input;

    // make: the draft, a new message when none is given.
    explicit Rows(std::function<void(CVTComposerProxyMessage&)> fill = {},
                  std::function<os::ObjectID(DraftsTestEnvironment&)> make = {}) {
        draft = make ? make(env) : env.write([&](os::Transaction& t) {
            return env.create(t, composer_type::new_message, env.folders["INBOX"])->object_id();
        });
        model = CVTComposerProxyMessageUtility::create_composer_message(env.main_record<CVTLocalMessage>(draft),
                                                                        composer_appearance::light);
        if (fill) fill(*model);
        block = std::make_unique<CVTComposerRecipientsViewController>(env.store);
        window.set_default_size(640, 400);
        window.set_child(*block);
        block->load_message(model);
        window.present();
        EXPECT_TRUE(main_queue::spin_until([&] { return window.is_active() && to().get_width() > 0; }, 60s));
        input = std::make_unique<RealInput>(GTK_WIDGET(window.gobj()));
        EXPECT_TRUE(input->available());
        input->move(320, 380);  // keys go to the window under the pointer
    }
    ~Rows() {
        window.unset_child();
        block.reset();
    }

    CVTComposerTokenViewController& to() { return block->to_recipients; }
    // Whether the keyboard focus is in the widget (an entry's focus sits in its inner text).
    bool focused(Gtk::Widget& widget) {
        for (auto* w = window.get_focus(); w; w = w->get_parent()) {
            if (w == &widget) return true;
        }
        return false;
    }
    CVTRecipientTokenField& field(recipient_type type = recipient_type::to) { return block->token_row(type).field_token; }
    CVTComposerSuggestionWindowController* list() { return block->suggestion_window_controller(); }

    void key(unsigned keysym, unsigned modifiers = 0) { input->key(keysym, modifiers); }
    // Types ASCII text as key presses, shifted where the US layout shifts.
    void type(const std::string& text) {
        // "<" has a key of its own in the server's keymap, whose shifted level is ">".
        static const std::string shifted = "~!@#$%^&*()_+{}|:\">?";
        for (char c : text) {
            bool shift = std::isupper(static_cast<unsigned char>(c)) || shifted.find(c) != std::string::npos;
            unsigned keysym = c == ' ' ? GDK_KEY_space : static_cast<unsigned char>(c);
            key(keysym, shift ? GDK_SHIFT_MASK : 0);
        }
    }
    bool typed(const std::string& text, recipient_type type = recipient_type::to) {
        return main_queue::spin_until([&] { return field(type).editing_text() == text; }, 60s);
    }
    bool chips(const std::vector<std::string>& texts, recipient_type type = recipient_type::to) {
        return main_queue::spin_until([&] { return field(type).token_texts() == texts; }, 60s);
    }
    std::vector<std::string> mails(recipient_type type) const {
        std::vector<std::string> out;
        for (const auto& address : model->recipients(type)) out.push_back(address.display_address());
        return out;
    }
    std::vector<std::string> contact_mails() {
        std::vector<std::string> out;
        for (auto& c : env.store->main_context().fetch_all<CVTContact>(os::fetch_of<CVTContact>())) {
            out.push_back(c->mail().value_or("") + "|" + c->fullName().value_or("") + "|" + c->provider().value_or(""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void contact(const std::string& mail, const std::string& name, int rank) {
        env.write([&](os::Transaction& t) {
            auto c = t.create<CVTContact>();
            c->set_mail(mail);
            c->set_fullName(name);
            c->set_rank(rank);
            c->set_uniqueContactId(mail + "_" + name);
        });
    }
    bool list_shows(const std::vector<std::string>& rows) {
        // Shown: laid out on the screen with these rows.
        return main_queue::spin_until(
            [&] {
                return list() && list()->is_shown() && list()->row_texts() == rows &&
                       list()->list().get_height() >= static_cast<int>(rows.size()) * 20;
            },
            60s);
    }
    bool list_closed() {
        return main_queue::spin_until([&] { return !list() || !list()->is_shown(); }, 60s);
    }
};

TEST(RecipientRows, TypedPastedAndRemovedTokensReachTheDraftAndItsMime) {
    Rows rows;
    // A message without a To recipient starts in the To row.
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.focused(rows.field().entry()); }, 60s));

    // A comma typed does not finish a token; Return does, lower-casing the whole text.
    rows.type("Ann Lee <Ann@Example.com>, Bob@Example.com");
    ASSERT_TRUE(rows.typed("Ann Lee <Ann@Example.com>, Bob@Example.com")) << rows.field().editing_text();
    EXPECT_TRUE(rows.field().token_texts().empty());
    EXPECT_TRUE(rows.mails(recipient_type::to).empty()) << "text that is not yet a token never reaches the message";
    rows.key(GDK_KEY_Return);
    ASSERT_TRUE(rows.chips({"ann lee <ann@example.com>", "<bob@example.com>"}));
    EXPECT_EQ(rows.field().editing_text(), "");
    EXPECT_EQ(rows.mails(recipient_type::to), (std::vector<std::string>{"ann lee <ann@example.com>", "<bob@example.com>"}));
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.model->is_modified(); }, 60s));

    // A word that is no address stays a token, drawn as invalid, and is not recorded as a contact.
    rows.type("anna");
    ASSERT_TRUE(rows.typed("anna"));
    rows.key(GDK_KEY_Return);
    ASSERT_TRUE(rows.chips({"ann lee <ann@example.com>", "<bob@example.com>", "<anna>"}));
    EXPECT_EQ(rows.field().invalid_tokens(), (std::vector<bool>{false, false, true}));

    // Pasted lines become one token each; the pasted line break never reaches a recipient.
    Gdk::Display::get_default()->get_clipboard()->set_text("Carl@Example.com\r\nDora <dora@example.com>");
    rows.key(GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(main_queue::spin_until([&] { return !rows.field().editing_text().empty(); }, 60s));
    rows.key(GDK_KEY_Return);
    ASSERT_TRUE(rows.chips({"ann lee <ann@example.com>", "<bob@example.com>", "<anna>", "<carl@example.com>",
                            "dora <dora@example.com>"}));

    // Backspace at the start of the text selects the last chip, a second one removes it; Left moves the
    // selection and Delete removes the chosen chip.
    rows.key(GDK_KEY_BackSpace);
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.field().selected_token() == 4; }, 60s));
    EXPECT_EQ(rows.field().token_texts().size(), 5u);
    rows.key(GDK_KEY_BackSpace);
    ASSERT_TRUE(rows.chips({"ann lee <ann@example.com>", "<bob@example.com>", "<anna>", "<carl@example.com>"}));
    rows.key(GDK_KEY_BackSpace);
    rows.key(GDK_KEY_Left);
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.field().selected_token() == 2; }, 60s));
    rows.key(GDK_KEY_Delete);
    ASSERT_TRUE(rows.chips({"ann lee <ann@example.com>", "<bob@example.com>", "<carl@example.com>"}));
    EXPECT_EQ(rows.mails(recipient_type::to),
              (std::vector<std::string>{"ann lee <ann@example.com>", "<bob@example.com>", "<carl@example.com>"}));
    // Up and Down never move the insertion point in a row, even without suggestions.
    rows.type("ed");
    rows.key(GDK_KEY_Left);
    rows.key(GDK_KEY_Up);
    rows.key(GDK_KEY_Down);
    main_queue::spin_until([] { return false; }, 100ms);
    EXPECT_EQ(rows.field().entry().get_position(), 1);
    // Tab finishes the text and moves on.
    rows.key(GDK_KEY_Tab);
    ASSERT_TRUE(rows.chips({"ann lee <ann@example.com>", "<bob@example.com>", "<carl@example.com>", "<ed>"}));
    ASSERT_TRUE(main_queue::spin_until([&] { return !rows.focused(rows.field().entry()); }, 60s));

    // Every typed address, and only those, is recorded as a contact.
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.contact_mails().size() == 4; }, 60s)) << rows.contact_mails().size();
    EXPECT_EQ(rows.contact_mails(), (std::vector<std::string>{"ann@example.com|ann lee|App", "bob@example.com||App",
                                                              "carl@example.com||App", "dora@example.com|dora|App"}));

    // The recipients reach the draft and the MIME built from it (after the invalid one is taken out).
    rows.field().entry().grab_focus();
    rows.key(GDK_KEY_BackSpace);
    rows.key(GDK_KEY_BackSpace);
    ASSERT_TRUE(rows.chips({"ann lee <ann@example.com>", "<bob@example.com>", "<carl@example.com>"}));
    rows.env.write([&](os::Transaction& t) {
        CVTComposerProxyMessageUtility::save_composer_message(t.fetch_existing<CVTLocalMessage>(rows.draft), *rows.model, t);
    });
    auto m = rows.env.read_by_python(rows.env.built(rows.draft));
    ASSERT_EQ(m["to"].size(), 3u) << m["to"];
    EXPECT_EQ(m["to"][0]["mail"], "ann@example.com");
    EXPECT_EQ(m["to"][0]["name"], "ann lee");
    EXPECT_EQ(m["to"][1]["mail"], "bob@example.com");
    EXPECT_EQ(m["to"][2]["mail"], "carl@example.com");
}

// Reply All to mail whose addresses have quoted local parts: every recipient is a valid token, and one typed
// with a comma inside its quotes stays one token.
TEST(RecipientRows, QuotedLocalPartsAreValidTokens) {
    Rows rows({}, [](DraftsTestEnvironment& env) {
        auto answered = env.served(mail_text(
            "From: John <\"john smith\"@example.com>\r\nTo: me@vantor.test, \"a\\\"b\"@example.org\r\n"
            "Cc: \"Doe, J\" <\"j, d\"@example.com>, ann@[192.0.2.7]\r\nSubject: Names\r\nMessage-ID: <names@example.com>\r\n"));
        return env.write([&](os::Transaction& t) {
            return env.create(t, composer_type::reply_all, env.folders["INBOX"], answered)->object_id();
        });
    });
    ASSERT_TRUE(rows.chips({"<\"a\\\"b\"@example.org>", "John <\"john smith\"@example.com>"}))
        << testing::PrintToString(rows.field().token_texts());
    ASSERT_TRUE(rows.chips({"Doe, J <\"j, d\"@example.com>", "<ann@[192.0.2.7]>"}, recipient_type::cc))
        << testing::PrintToString(rows.field(recipient_type::cc).token_texts());
    EXPECT_EQ(rows.field().invalid_tokens(), (std::vector<bool>{false, false}));
    EXPECT_EQ(rows.field(recipient_type::cc).invalid_tokens(), (std::vector<bool>{false, false}));

    rows.field().entry().grab_focus();
    rows.type("Al <\"smith, al\"@example.com>");
    ASSERT_TRUE(rows.typed("Al <\"smith, al\"@example.com>")) << rows.field().editing_text();
    rows.key(GDK_KEY_Return);
    ASSERT_TRUE(rows.chips({"<\"a\\\"b\"@example.org>", "John <\"john smith\"@example.com>", "al <\"smith, al\"@example.com>"}))
        << testing::PrintToString(rows.field().token_texts());
    EXPECT_EQ(rows.field().invalid_tokens(), (std::vector<bool>{false, false, false}));
}

TEST(RecipientRows, RowsGrowWithTheirTokensAndTheSubjectTitlesTheWindow) {
    Rows rows;
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.to().reported_height() == 34; }, 60s));
    EXPECT_EQ(rows.block->recipients_height(), 68) << "collapsed: the To and subject rows";
    std::vector<CVTRecipientTokenEntry> many;
    for (int i = 0; i < 30; ++i) many.emplace_back(CVTComposerAddress("person" + std::to_string(i) + "@example.com", ""));
    rows.field().set_object_value(many);
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.to().reported_height() == 70; }, 60s)) << rows.to().reported_height();
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.to().get_height() == 70; }, 60s)) << rows.to().get_height();
    EXPECT_EQ(rows.model->recipients(recipient_type::to).size(), 30u);
    rows.field().set_object_value({});
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.to().get_height() == 34; }, 60s))
        << rows.to().get_height() << " " << rows.to().reported_height();

    // The subject row writes the subject and the window's title.
    rows.block->subject_recipients.field_subject.grab_focus();
    rows.type("Plans");
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.window.get_title() == "Plans"; }, 60s));
    EXPECT_EQ(rows.model->subject, "Plans");
    for (int i = 0; i < 5; ++i) rows.key(GDK_KEY_BackSpace);
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.window.get_title() == "New Message"; }, 60s));
    EXPECT_EQ(rows.model->subject, "");
}

TEST(RecipientRows, ExpansionFollowsTheMessageUntilTheUserChooses) {
    // The defaults belong to each test environment's own services: read them afresh.
    auto defaults = []() -> UserDefaults& { return UserDefaults::standard(); };
    const CVTComposerAddress ann("ann@example.com", "");
    const struct {
        const char* name;
        std::optional<long long> stored;
        bool cc, reply_to;
        bool expanded;
    } cases[] = {
        {"nothing stored, a Cc", std::nullopt, true, false, true},
        {"nothing stored, only a Reply-To", std::nullopt, false, true, false},
        {"a stored 0 reads as nothing", 0LL, true, false, true},
        {"stored collapsed", -1LL, true, false, false},
        {"stored expanded", 1LL, false, false, true},
    };
    for (const auto& c : cases) {
        Rows rows([&](CVTComposerProxyMessage& m) {
            if (c.stored) defaults().set("composer_expanded_key", *c.stored);
            if (c.cc) m.cc = {ann};
            if (c.reply_to) m.reply_to = {ann};
        });
        EXPECT_EQ(rows.block->is_expanded(), c.expanded) << c.name;
        EXPECT_EQ(rows.block->cc_recipients.get_visible(), c.expanded) << c.name;
        EXPECT_EQ(rows.field(recipient_type::replyto).entry().get_editable(), c.expanded) << c.name;
        // Collapsed rows keep their addresses.
        EXPECT_EQ(rows.field(recipient_type::cc).tokens().size(), c.cc ? 1u : 0u) << c.name;
        ASSERT_TRUE(main_queue::spin_until([&] { return rows.block->recipients_height() == (c.expanded ? 170 : 68); }, 60s))
            << c.name << " " << rows.block->recipients_height();
    }
    // The expand button stores the choice: collapsing stores 0 (which a message with Cc reads as expanded).
    Rows rows([&](CVTComposerProxyMessage& m) { m.bcc = {ann}; });
    ASSERT_TRUE(rows.block->is_expanded());
    auto click_expand = [&] {
        RealInput button(GTK_WIDGET(rows.block->expand_btn.gobj()));
        button.move(rows.block->expand_btn.get_width() / 2.0, rows.block->expand_btn.get_height() / 2.0);
        button.button(1, true);
        button.button(1, false);
    };
    const bool was = rows.block->is_expanded();
    click_expand();
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.block->is_expanded() != was; }, 60s));
    EXPECT_EQ(defaults().object_for_key("composer_expanded_key"), std::optional<UserDefaults::Value>(0LL));
    EXPECT_FALSE(rows.block->bcc_recipients.get_visible());
    EXPECT_EQ(rows.block->recipients_height(), 68);
    EXPECT_EQ(rows.model->recipients(recipient_type::bcc).size(), 1u) << "collapsing keeps the addresses";
    click_expand();
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.block->is_expanded(); }, 60s));
    EXPECT_EQ(defaults().integer_for_key("composer_expanded_key"), 1);
    EXPECT_TRUE(rows.block->bcc_recipients.get_visible());
}

// The fixture for suggestions: contacts of several ranks.
struct Suggesting : Rows {
    explicit Suggesting(std::function<void(CVTComposerProxyMessage&)> fill = {}) : Rows(std::move(fill)) {
        contact("ann@example.com", "Ann Lee", 10);
        contact("bob@annex.org", "Bob", 1);
        contact("annie@example.com", "Annie Öst", 5);
        contact("zara@example.com", "Zara", 20);
        contact("plain@example.com", "", 0);
    }
};

TEST(RecipientRows, SuggestionsArePickedByKeys) {
    Suggesting rows;
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.focused(rows.field().entry()); }, 60s));
    rows.type("AN");
    ASSERT_TRUE(rows.list_shows({"Ann Lee <ann@example.com>", "Annie Öst <annie@example.com>", "Bob <bob@annex.org>"}));
    EXPECT_EQ(rows.list()->selected_row(), 0) << "the best ranked is chosen";
    EXPECT_TRUE(rows.focused(rows.field().entry())) << "the list never takes the keyboard";
    EXPECT_EQ(rows.list()->content_height(), 3 * 20 + 20);
    rows.key(GDK_KEY_Down);
    rows.key(GDK_KEY_Down);
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.list()->selected_row() == 2; }, 60s));
    rows.key(GDK_KEY_Down);  // past the end: stays
    rows.key(GDK_KEY_Up);
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.list()->selected_row() == 1; }, 60s));
    EXPECT_EQ(rows.field().entry().get_position(), 2) << "the arrows leave the insertion point";
    // Return picks the selected contact with its name as stored.
    rows.key(GDK_KEY_Return);
    ASSERT_TRUE(rows.chips({"Annie Öst <annie@example.com>"}));
    EXPECT_TRUE(rows.list_closed());
    EXPECT_EQ(rows.field().editing_text(), "");
    EXPECT_EQ(rows.mails(recipient_type::to), (std::vector<std::string>{"Annie Öst <annie@example.com>"}));

    // Accents and case do not matter; Tab picks too.
    rows.type("ost");
    ASSERT_TRUE(rows.list_shows({"Annie Öst <annie@example.com>"}));
    rows.key(GDK_KEY_Tab);
    ASSERT_TRUE(rows.chips({"Annie Öst <annie@example.com>", "Annie Öst <annie@example.com>"}));

    // Escape closes and keeps the text; with no match Return makes the text a token.
    rows.field().entry().grab_focus();
    rows.type("pla");
    ASSERT_TRUE(rows.list_shows({"<plain@example.com>"}));
    rows.key(GDK_KEY_Escape);
    ASSERT_TRUE(rows.list_closed());
    EXPECT_EQ(rows.field().editing_text(), "pla");
    rows.type("x");
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.list() && !rows.list()->is_shown(); }, 60s));
    rows.key(GDK_KEY_Return);
    ASSERT_TRUE(rows.chips({"Annie Öst <annie@example.com>", "Annie Öst <annie@example.com>", "<plax>"}));
}

TEST(RecipientRows, SuggestionsArePickedByAClickAndCloseOnAClickElsewhere) {
    Suggesting rows;
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.focused(rows.field().entry()); }, 60s));
    rows.type("ann");
    ASSERT_TRUE(rows.list_shows({"Ann Lee <ann@example.com>", "Annie Öst <annie@example.com>", "Bob <bob@annex.org>"}));
    {
        RealInput list(GTK_WIDGET(rows.list()->list().gobj()));
        list.move(40, 20 + 10);  // the second row
        list.button(1, true);
        list.button(1, false);
    }
    ASSERT_TRUE(rows.chips({"Annie Öst <annie@example.com>"}))
        << testing::PrintToString(rows.field().token_texts()) << " text " << rows.field().editing_text() << " list "
        << (rows.list() ? rows.list()->selected_row() : -2) << " shown " << (rows.list() && rows.list()->is_shown());
    EXPECT_TRUE(rows.list_closed());
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.focused(rows.field().entry()); }, 60s));

    // A click on the field being edited keeps the list; a click on the subject closes it and still focuses it.
    rows.type("bo");
    ASSERT_TRUE(rows.list_shows({"Bob <bob@annex.org>"}));
    {
        RealInput field(GTK_WIDGET(rows.field().entry().gobj()));
        field.move(20, 5);
        field.button(1, true);
        field.button(1, false);
    }
    main_queue::spin_until([] { return false; }, 200ms);
    EXPECT_TRUE(rows.list() && rows.list()->is_shown());
    // A click elsewhere (the expand button beside the row; the list hangs over the rows below) closes the list
    // and still acts as a click.
    ASSERT_FALSE(rows.block->is_expanded());
    {
        auto& expand = rows.block->expand_btn;
        RealInput button(GTK_WIDGET(expand.gobj()));
        button.move(expand.get_width() / 2.0, expand.get_height() / 2.0);
        button.button(1, true);
        button.button(1, false);
    }
    EXPECT_TRUE(rows.list_closed());
    EXPECT_TRUE(main_queue::spin_until([&] { return rows.block->is_expanded(); }, 60s));
    EXPECT_EQ(rows.field().editing_text(), "bo");
    // Leaving the row finishes its text as a token.
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.block->replyto_recipients.get_height() == 34; }, 60s));
    {
        auto& subject = rows.block->subject_recipients.field_subject;
        RealInput click(GTK_WIDGET(subject.gobj()));
        click.move(20, 10);
        click.button(1, true);
        click.button(1, false);
    }
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.focused(rows.block->subject_recipients.field_subject); }, 60s));
    EXPECT_TRUE(rows.chips({"Annie Öst <annie@example.com>", "<bo>"}));

    // The window losing the focus closes the list.
    rows.field().entry().grab_focus();
    rows.type("zar");
    ASSERT_TRUE(rows.list_shows({"Zara <zara@example.com>"}));
    Gtk::Window other;
    other.set_default_size(100, 100);
    other.present();
    EXPECT_TRUE(rows.list_closed());
    other.close();
}

// The entry between two chips: the arrows step it over chips, a click on free space puts it at the nearest gap,
// and typed or picked tokens land there, in that order in the message.
TEST(RecipientRows, TokensAreTypedAndPickedBetweenChips) {
    Suggesting rows([](CVTComposerProxyMessage& m) {
        m.to = {CVTComposerAddress("one@example.com", ""), CVTComposerAddress("two@example.com", "")};
    });
    rows.field().entry().grab_focus();
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.focused(rows.field().entry()); }, 60s));
    // Where the user sees each chip and the entry, in token order.
    auto chip_bounds = [&] {
        std::vector<graphene_rect_t> out;
        for (auto* w = rows.field().get_first_child(); w; w = w->get_next_sibling()) {
            graphene_rect_t r;
            if (w->has_css_class("recipient-token") && gtk_widget_compute_bounds(w->gobj(), GTK_WIDGET(rows.field().gobj()), &r)) {
                out.push_back(r);
            }
        }
        return out;
    };
    auto entry_x = [&] {
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(GTK_WIDGET(rows.field().entry().gobj()), GTK_WIDGET(rows.field().gobj()), &r)) return -1.0f;
        return r.origin.x;
    };
    auto entry_at = [&](int index) { return main_queue::spin_until([&] { return rows.field().insertion_index() == index; }, 60s); };

    rows.key(GDK_KEY_Left);
    ASSERT_TRUE(entry_at(1));
    ASSERT_TRUE(main_queue::spin_until([&] {
        auto chips = chip_bounds();
        return chips.size() == 2 && entry_x() >= chips[0].origin.x + chips[0].size.width && entry_x() < chips[1].origin.x;
    }, 60s)) << entry_x();
    rows.type("Carl@Example.com");
    ASSERT_TRUE(rows.typed("Carl@Example.com"));
    EXPECT_EQ(rows.to().editing_index(), 1);
    EXPECT_EQ(rows.to().editing_text(), std::optional<std::string>("Carl@Example.com"));
    ASSERT_TRUE(rows.list_closed()) << "no contact matches";
    rows.key(GDK_KEY_Return);
    ASSERT_TRUE(rows.chips({"<one@example.com>", "<carl@example.com>", "<two@example.com>"}));
    EXPECT_EQ(rows.mails(recipient_type::to),
              (std::vector<std::string>{"<one@example.com>", "<carl@example.com>", "<two@example.com>"}));
    EXPECT_EQ(rows.field().insertion_index(), 2) << "the entry follows the new token";

    // A suggestion picked there takes the typed text's place.
    rows.type("zar");
    ASSERT_TRUE(rows.list_shows({"Zara <zara@example.com>"}));
    EXPECT_EQ(rows.to().editing_index(), 2);
    rows.key(GDK_KEY_Return);
    const std::vector<std::string> four{"<one@example.com>", "<carl@example.com>", "Zara <zara@example.com>",
                                        "<two@example.com>"};
    ASSERT_TRUE(rows.chips(four));
    EXPECT_EQ(rows.mails(recipient_type::to), four);
    EXPECT_TRUE(rows.list_closed());
    EXPECT_TRUE(entry_at(3));

    // Right steps over the next chip; Left twice goes back, and a click after the last chip returns the entry
    // there.
    rows.key(GDK_KEY_Right);
    ASSERT_TRUE(entry_at(4));
    rows.key(GDK_KEY_Left);
    rows.key(GDK_KEY_Left);
    ASSERT_TRUE(entry_at(2));
    main_queue::spin_until([] { return false; }, 100ms);
    auto last = chip_bounds().back();
    const double after = last.origin.x + last.size.width;
    ASSERT_LT(after + 10, rows.field().get_width()) << "free space after the last chip";
    {
        RealInput click(GTK_WIDGET(rows.field().gobj()));
        click.move((after + rows.field().get_width()) / 2, last.origin.y + last.size.height / 2);
        click.button(1, true);
        click.button(1, false);
    }
    EXPECT_TRUE(entry_at(4));
    EXPECT_TRUE(rows.focused(rows.field().entry()));
    EXPECT_EQ(rows.mails(recipient_type::to), four) << "moving the entry changes no recipient";
}

// An answer for text the user has since changed is dropped: the list shows the current text's answer only.
TEST(RecipientRows, AStaleSuggestionAnswerIsDropped) {
    Suggesting rows;
    auto real = store_suggestion_source(rows.env.store, 100);
    std::map<std::string, std::function<void()>> held;
    rows.block->set_suggestion_source([&](const std::string& text, auto answer) {
        real(text, [&held, text, answer](std::vector<CVTComposerSuggestion> found) {
            if (text == "a") {
                held[text] = [answer, found] { answer(found); };
                return;
            }
            answer(std::move(found));
        });
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return rows.focused(rows.field().entry()); }, 60s));
    rows.type("a");
    ASSERT_TRUE(main_queue::spin_until([&] { return held.contains("a"); }, 60s));
    rows.type("nn");
    ASSERT_TRUE(rows.list_shows({"Ann Lee <ann@example.com>", "Annie Öst <annie@example.com>", "Bob <bob@annex.org>"}));
    held["a"]();  // the answer for "a" (Zara and plain among it) arrives late
    main_queue::spin_until([] { return false; }, 200ms);
    EXPECT_EQ(rows.list()->row_texts(),
              (std::vector<std::string>{"Ann Lee <ann@example.com>", "Annie Öst <annie@example.com>", "Bob <bob@annex.org>"}));
}

// Tab reaches the To field and the subject, and each then shows the theme's focus ring along its whole edge.
TEST(RecipientRows, TabRingsTheFieldsItReaches) {
    Rows rows;
    Gtk::Entry* fields[] = {&rows.field().entry(), &rows.block->subject_recipients.field_subject};
    auto picture = [](Gtk::Entry* entry) {
        EXPECT_TRUE(wait_for_painted_frame(GTK_WIDGET(entry->gobj()), 10s));
        return screen_pixels(GTK_WIDGET(entry->gobj()));
    };
    std::set<Gtk::Entry*> ringed;
    for (int press = 0; press < 12 && ringed.size() < std::size(fields); ++press) {
        std::map<Gtk::Entry*, Pixels> before;
        for (auto* field : fields) {
            if (!rows.focused(*field)) before[field] = picture(field);
        }
        auto* was = rows.window.get_focus();
        rows.key(GDK_KEY_Tab);
        ASSERT_TRUE(main_queue::spin_until([&] { return rows.window.get_focus() != was; }, 30s)) << "press " << press;
        for (auto& [field, unfocused] : before) {
            if (!rows.focused(*field)) continue;
            // The ring's outer line: the theme draws it half transparent, over the edge of a flat entry.
            EXPECT_TRUE(main_queue::spin_until([&] { return picture(field).edge_changed_from(unfocused, 1) > 0.9; }, 10s))
                << (field == fields[0] ? "To: " : "Subject: ") << picture(field).edge_changed_from(unfocused, 1);
            ringed.insert(field);
        }
    }
    EXPECT_EQ(ringed.size(), std::size(fields));
}

}  // namespace
}  // namespace vantor::test
