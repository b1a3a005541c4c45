// Contacts keyed, upserted and ranked over a real store: each row treats one message and reads back every
// contact's rank.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../Store/StoreTestEnvironment.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor::test {
namespace {

using os::Transaction;
// "mail_full name" -> rank, for every contact of the store.
using Ranks = std::map<std::string, std::int32_t>;

// An empty name means the address has none; address() then leaves the full name unset.
struct Address {
    std::string mail;
    std::string name;
};

// One row of the table: the contacts and message to set up, the event to apply, and the result
// expected. Rows are filled by position, so a new field in the middle shifts the values of every
// row.
struct Treatment {
    const char* what;
    std::vector<Address> from;  // at most one
    std::vector<Address> to, cc, bcc, reply_to;
    int opened = 0;
    contact_rank event;
    // The key is split at its first underscore, so a mail given here must not contain one.
    Ranks before;  // contacts made first ("mail_name" keys, names as typed), with their ranks
    Ranks after;
    // Counts rank steps, not distinct contacts: one person in both To and Cc counts twice, and one
    // address matching two contacts also counts twice.
    std::size_t touched;
};

// Reads the whole store rather than the contacts a row names, so a contact made by mistake shows
// up as an extra entry. Each contact must have its unique id set, as it is dereferenced here.
Ranks ranks_of(Transaction& t) {
    Ranks out;
    for (auto& c : t.fetch_all<CVTContact>(os::fetch_of<CVTContact>())) out[*c->uniqueContactId()] = c->rank();
    return out;
}

std::shared_ptr<CVTAddress> address(Transaction& t, const Address& a) {
    auto record = t.create<CVTAddress>();
    record->set_mail(a.mail);
    if (!a.name.empty()) record->set_fullName(a.name);
    return record;
}

class ContactRanking : public ::testing::Test {
protected:
    // Built anew for each test but shared by all rows of a table, so a row has to clear what the
    // previous one left.
    StoreTestEnvironment env;
};

// In these rows opening adds 1, a star 5 and sending 10 per address, while trash takes 1 away. A
// star on a contact two below the maximum therefore stops at the maximum instead of overflowing.
// The message's own sender gains nothing from the sent event.
TEST_F(ContactRanking, MailTreatmentsRankTheirAddresses) {
    const Address ann{"ann@example.com", "Ann Lee"}, bob{"Bob@Example.com ", ""};
    const std::vector<Treatment> table = {
        {"open, first time, unknown sender: a contact is made", {ann}, {}, {}, {}, {}, 0, contact_rank::rank_open,
         {}, {{"ann@example.com_ann lee", 1}}, 1},
        {"open, second opening still ranks", {ann}, {}, {}, {}, {}, 1, contact_rank::rank_open,
         {{"ann@example.com_ann lee", 3}}, {{"ann@example.com_ann lee", 4}}, 1},
        {"open, third opening ranks nobody", {ann}, {}, {}, {}, {}, 2, contact_rank::rank_open,
         {{"ann@example.com_ann lee", 3}}, {{"ann@example.com_ann lee", 3}}, 0},
        {"star ranks every contact of the mail, whatever the name", {{"ANN@example.com", "Someone"}}, {}, {}, {}, {}, 7,
         contact_rank::rank_star, {{"ann@example.com_ann lee", 1}, {"ann@example.com_annie", 2}},
         {{"ann@example.com_ann lee", 6}, {"ann@example.com_annie", 7}}, 2},
        {"trash of an unopened message lowers", {ann}, {}, {}, {}, {}, 0, contact_rank::rank_trash,
         {{"ann@example.com_ann lee", 3}}, {{"ann@example.com_ann lee", 2}}, 1},
        {"trash of an opened message changes nothing", {ann}, {}, {}, {}, {}, 1, contact_rank::rank_trash,
         {{"ann@example.com_ann lee", 3}}, {{"ann@example.com_ann lee", 3}}, 0},
        {"trash from an unknown sender makes no contact", {ann}, {}, {}, {}, {}, 0, contact_rank::rank_trash, {}, {}, 0},
        {"sent to one person in To and Cc adds twenty", {}, {bob}, {bob}, {}, {}, 0, contact_rank::rank_sent, {},
         {{"bob@example.com_", 20}}, 2},
        {"sent ranks To, Cc, Bcc and Reply-To", {ann}, {{"a@x.org", ""}}, {{"b@x.org", "B"}}, {{"c@x.org", ""}},
         {{"d@x.org", ""}}, 0, contact_rank::rank_sent, {},
         {{"a@x.org_", 10}, {"b@x.org_b", 10}, {"c@x.org_", 10}, {"d@x.org_", 10}}, 4},
        {"a mail without @ is never a contact", {{"not-a-mail", "X"}}, {}, {}, {}, {}, 0, contact_rank::rank_star, {},
         {}, 0},
        {"a message without sender ranks nobody when opened", {}, {ann}, {}, {}, {}, 0, contact_rank::rank_open, {},
         {}, 0},
        {"ranks stop at the type's top", {ann}, {}, {}, {}, {}, 0, contact_rank::rank_star,
         {{"ann@example.com_ann lee", std::numeric_limits<std::int32_t>::max() - 2}},
         {{"ann@example.com_ann lee", std::numeric_limits<std::int32_t>::max()}}, 1},
        {"and at its bottom", {ann}, {}, {}, {}, {}, 0, contact_rank::rank_trash,
         {{"ann@example.com_ann lee", std::numeric_limits<std::int32_t>::min()}},
         {{"ann@example.com_ann lee", std::numeric_limits<std::int32_t>::min()}}, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        auto [touched, ranks, thread_changed] = env.write([&](Transaction& t) {
            // Contacts of the previous row would otherwise be ranked along with this row's and
            // appear in its result.
            t.remove_all<CVTContact>();
            for (const auto& [key, rank] : row.before) {
                auto split = key.find('_');
                auto c = CVTContactUtility::upsert_contact(key.substr(0, split), key.substr(split + 1), "", "", "App", 0,
                                                           "", true, false, t);
                // The upsert has no rank argument, so the starting rank is set afterwards. The
                // pointer is used unchecked, which needs each key of a row to have a valid mail
                // and to be new.
                c->set_rank(rank);
            }
            auto thread = t.create<CVTThread>();
            // A default date serves as the mark for "unchanged"; the comparison after ranking
            // tells whether the thread was given another one.
            thread->set_last_change_date(os::Date{});
            auto message = t.create<CVTMessage>();
            message->set_thread(thread);
            message->set_opened(static_cast<std::int16_t>(row.opened));
            // front() on an empty vector is undefined, and rows without a sender are meant to
            // leave the message's from unset.
            if (!row.from.empty()) message->set_from(address(t, row.from.front()));
            for (auto& a : row.to) message->add_to_to(address(t, a));
            for (auto& a : row.cc) message->add_to_cc(address(t, a));
            for (auto& a : row.bcc) message->add_to_bcc(address(t, a));
            for (auto& a : row.reply_to) message->add_to_replyTo(address(t, a));
            // Runs once the thread, the opened count and all addresses are attached, since the
            // ranking is given nothing but the message and the event.
            auto touched = CVTContactUtility::rank_message(*message, row.event, t);
            // Plain values leave the transaction here, so the checks below don't touch records
            // after it has ended.
            return std::tuple{touched.size(), ranks_of(t), *thread->last_change_date() != os::Date{}};
        });
        EXPECT_EQ(ranks, row.after);
        EXPECT_EQ(touched, row.touched);
        // Follows the touched count rather than the rank itself: in the row at the type's bottom
        // the rank stays the same, yet one contact is touched and the thread is marked.
        EXPECT_EQ(thread_changed, row.touched > 0) << "the thread is marked changed only when a rank moved";
    }
}

// One transaction covers the whole test, so the record held in typed can be read again after each
// later upsert to see what that call changed.
TEST_F(ContactRanking, UpsertKeysByTrimmedLowerCasedMailAndNameAndKeepsTheNamesAsGiven) {
    env.write([](Transaction& t) {
        // The space, the tab and the capital É all vanish from the mail and the key, so
        // lower-casing has to work beyond ASCII.
        auto typed = CVTContactUtility::upsert_contact(" Émile@Example.COM\t", "Émile", "Zola ", "", "App", 0, "", true,
                                                       false, t);
        ASSERT_TRUE(typed);
        EXPECT_EQ(typed->mail(), "émile@example.com");
        EXPECT_EQ(typed->fullName(), "Émile Zola");
        EXPECT_EQ(typed->lastName(), "Zola ") << "names are stored as given";
        EXPECT_EQ(typed->uniqueContactId(), "émile@example.com_émile zola");
        // The address book finds the same contact by another case: it takes the source and an empty photo link.
        EXPECT_FALSE(CVTContactUtility::upsert_contact("ÉMILE@example.com", "ÉMILE", "ZOLA", "id-1", "Contacts", 1,
                                                       "https://pic/1", true, true, t))
            << "an existing contact is not answered to the importer";
        // The importer got no contact back, but the stored one was updated: its source and type
        // now come from the second call.
        EXPECT_EQ(typed->provider(), "Contacts");
        EXPECT_EQ(typed->addressType(), 1);
        EXPECT_EQ(typed->photoLink(), "https://pic/1");
        // Finds the contact a third time, now with a link already stored, so the new one is
        // ignored.
        CVTContactUtility::upsert_contact("émile@example.com", "Émile", "Zola", "", "App", 0, "https://pic/2", true,
                                          false, t);
        EXPECT_EQ(typed->photoLink(), "https://pic/1") << "a stored link is never replaced";
        // The same mail under another name is another contact; no create flag, no contact.
        EXPECT_TRUE(CVTContactUtility::upsert_contact("emile@example.com", "E", "", "", "App", 0, "", true, false, t));
        // The mail is valid and unknown; only the create flag, false here, keeps a contact from
        // being made. The next call has the flag set and fails for want of an @.
        EXPECT_FALSE(CVTContactUtility::upsert_contact("new@example.com", "", "", "", "App", 0, "", false, false, t));
        EXPECT_FALSE(CVTContactUtility::upsert_contact("no-at-sign", "", "", "", "App", 0, "", true, false, t));
        EXPECT_EQ(t.count(os::fetch_of<CVTContact>()), 2);

        // Made directly, without the upsert, to get a contact with no name and later one with no
        // mail. The mail is put in angle brackets even when it stands alone, and a name without a
        // mail is shown without any.
        auto bare = t.create<CVTContact>();
        bare->set_mail("x@y.org");
        EXPECT_EQ(CVTContactUtility::display_name(*bare), "<x@y.org>");
        EXPECT_EQ(CVTContactUtility::display_name(*typed), "Émile Zola <émile@example.com>");
        bare->set_mail(std::nullopt);
        bare->set_fullName("Only Name");
        EXPECT_EQ(CVTContactUtility::display_name(*bare), "Only Name");
    });
}

}  // namespace
}  // namespace vantor::test
