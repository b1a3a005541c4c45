// Subjects of replies and forwards, and the sender a new draft takes.
#include "DraftsTestEnvironment.h"
#include "Store/Model/CVTFolder.h"

namespace vantor::test {
namespace {

// Runs draft_subject on a message created for this one call and given nothing but a subject, so
// the result depends on the type and the text alone. The call stays inside the transaction that
// owns the message, because it takes a raw pointer.
std::string subject_for(DraftsTestEnvironment& env, composer_type type, const std::string& subject) {
    return env.write([&](os::Transaction& t) {
        auto m = t.create<CVTMessage>();
        m->set_subject(subject);
        return CVTDraftUtility::draft_subject(type, m.get());
    });
}

TEST(DraftSubjects, PrefixesAreFoldedAndOnlyOneIsRemoved) {
    DraftsTestEnvironment env;
    using enum composer_type;
    // For a reply, "Fwd:   Lunch" has no reply prefix, so one is due; the forward prefix goes with
    // its blanks, and "Re: " plus "Lunch" remains. "AW: Lunch" counts as a reply already, so
    // nothing is added, but it is also on the forward list and is removed, which leaves "Lunch".
    // Types that are neither reply nor forward give an empty subject.
    const struct {
        composer_type type;
        const char* subject;
        const char* expected;
    } cases[] = {
        {reply, "Lunch", "Re: Lunch"},
        {reply, "  \tRE: Lunch \t", "RE: Lunch"},           // kept in its case, only the blanks go
        {reply, "Fwd:   Lunch", "Re: Lunch"},
        {reply, "fwd: Re: Lunch", "Re: Re: Lunch"},         // the reply test looks at the subject before removal
        {reply, "AW: Lunch", "Lunch"},                       // in both lists
        {reply, "vs: Lunch", "Lunch"},
        {reply, "Re:", "Re:"},
        {reply_all, "ΑΠ: Γεύμα", "ΑΠ: Γεύμα"},               // Greek capitals fold onto the listed prefix
        {reply, "ΣΧΕΤ: x", "ΣΧΕΤ: x"},
        {reply, "İlt: Rapor", "Re: Rapor"},                  // a forward prefix with a dotted capital I
        {forward, "Re: Lunch", "Fwd: Lunch"},
        {forward, "FW: Lunch", "FW: Lunch"},
        {forward, "aw: Lunch", "Lunch"},
        {forward, "Lunch", "Fwd: Lunch"},
        {forward, "WG: Straße", "WG: Straße"},
        {new_message, "Lunch", ""},
        {custom, "Lunch", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(subject_for(env, c.type, c.subject), c.expected) << c.subject;
    // Without a message a reply gets an empty subject, not a bare prefix.
    EXPECT_EQ(env.write([](os::Transaction&) { return CVTDraftUtility::draft_subject(composer_type::reply, nullptr); }), "");
}

TEST(DraftSender, PreferencesMessageAndFolderChooseTheSender) {
    DraftsTestEnvironment env;
    // Both mails are stored under the first account, whatever their recipient. That is what
    // separates the rows decided by the recipient from those decided by the message's account.
    auto to_alias = env.served(mail_text("From: Ann <ann@example.com>\r\nTo: me.alias@vantor.test\r\nSubject: a\r\n"));
    // The recipient is in capitals, so finding the second account needs a comparison that ignores
    // case.
    auto to_other = env.served(mail_text("From: Ann <ann@example.com>\r\nTo: OTHER@vantor.test\r\nSubject: b\r\n"));
    // Numbered 0, ahead of the 1 and 2 of the real accounts. The row for the unified inbox still
    // expects the first account, so this one must not be picked as the sender.
    auto all_account = env.account("all", account_state::enabled, 0, account_type::all);
    auto all_inbox = env.folder(all_account, folder_type::inbox, "ALL_INBOX");
    using enum composer_type;
    using Preferences = std::map<std::string, std::optional<PreferenceValue>>;
    // Names each of the three keys without a value, so applying it removes them all.
    const Preferences none{{"pref_default_sender", {}}, {"pref_last_sender", {}}, {"pref_global_reply", {}}};
    // Lays the changes over a copy of none. The preferences are shared between rows, and a key
    // left out of the map would keep the value of the row before.
    auto with = [&](Preferences changes) {
        auto all = none;
        for (auto& [key, value] : changes) all[key] = value;
        return all;
    };
    // In the forward row the folder and the global reply sender both point to the second account,
    // yet the first is expected, since the message is stored there. A reply to the same mail from
    // the first account's inbox gives the second account, because the recipient decides.
    const struct {
        const char* name;
        composer_type type;
        os::ObjectID folder;
        std::optional<os::ObjectID> message;
        Preferences preferences;
        const char* expected;
    } cases[] = {
        {"new, folder's account", new_message, env.second_folders["INBOX"], {}, none, other},
        {"new, last used", new_message, env.folders["INBOX"], {},
         with({{"pref_default_sender", "pref_last_used"}, {"pref_last_sender", "Other@Vantor.test"}}), other},
        {"new, last used never set", new_message, env.second_folders["INBOX"], {},
         with({{"pref_default_sender", "pref_last_used"}}), other},
        {"new, last used not text", new_message, env.folders["INBOX"], {},
         with({{"pref_default_sender", "pref_last_used"}, {"pref_last_sender", 7LL}}), me},
        {"new, fixed alias", new_message, env.second_folders["INBOX"], {},
         with({{"pref_default_sender", "me.alias@vantor.test"}}), me_alias},
        {"new, fixed but unknown", new_message, env.second_folders["INBOX"], {},
         with({{"pref_default_sender", "nobody@vantor.test"}}), other},
        {"new, not text", new_message, env.second_folders["INBOX"], {}, with({{"pref_default_sender", 1LL}}), other},
        {"new, selected account", mail_to, env.folders["INBOX"], {},
         with({{"pref_default_sender", "pref_selected_accont"}, {"pref_last_sender", "other@vantor.test"}}), me},
        {"new, ask in unified inbox: first by order", new_message, all_inbox, {},
         with({{"pref_default_sender", "pref_ask"}}), me},
        {"reply to a mail sent to the alias", reply, env.second_folders["INBOX"], to_alias, none, me_alias},
        {"reply found among the candidates", reply_all, env.folders["INBOX"], to_other, none, other},
        {"reply with a global sender", reply, env.folders["INBOX"], to_alias,
         with({{"pref_global_reply", "other@vantor.test"}}), other},
        {"global sender decided by the message", reply, env.folders["INBOX"], to_other,
         with({{"pref_global_reply", "pref_selected_accont"}}), other},
        {"unknown global sender falls through", reply, env.folders["INBOX"], to_alias,
         with({{"pref_global_reply", "nobody@vantor.test"}}), me_alias},
        {"global sender not text", reply, env.folders["INBOX"], to_alias, with({{"pref_global_reply", true}}), me_alias},
        {"default sender does not choose replies", reply, env.folders["INBOX"], to_alias,
         with({{"pref_default_sender", "other@vantor.test"}}), me_alias},
        {"reply in Sent: the message's account", reply, env.second_folders["SENT"], to_other, none, me},
        {"forward: the message's account", forward, env.second_folders["INBOX"], to_other,
         with({{"pref_global_reply", "other@vantor.test"}}), me},
    };
    for (const auto& c : cases) {
        DraftsTestEnvironment::preferences(c.preferences);
        auto chosen = env.write([&](os::Transaction& t) {
            // Aliases are left out of the candidates, so the rows that expect the alias need it to
            // be found by way of the preference or the recipient. The environment's disabled
            // account drops out as well.
            auto candidates = t.fetch_all<CVTAccount>(CVTAccountQueryUtility::accounts_query(
                {.state = account_state::enabled, .aliases = account_aliases::excluded}));
            auto folder = t.fetch_existing<CVTFolder>(c.folder);
            auto message = c.message ? t.fetch_existing<CVTMessage>(*c.message) : nullptr;
            auto s = CVTDraftUtility::sender_account(c.type, candidates, folder.get(), message.get());
            // The text "none" keeps a missing sender apart from an account without an address,
            // which would give an empty string.
            return s ? s->mail().value_or("") : std::string("none");
        });
        EXPECT_EQ(chosen, c.expected) << c.name;
    }
    // Clears what the last row set, so the null expected below cannot depend on a leftover
    // preference, and later tests start without these keys.
    DraftsTestEnvironment::preferences(none);
    auto nobody = env.write([&](os::Transaction&) {
        return CVTDraftUtility::sender_account(new_message, {}, nullptr, nullptr) == nullptr;
    });
    EXPECT_TRUE(nobody);
}

}  // namespace
}  // namespace vantor::test
