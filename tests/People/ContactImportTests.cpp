// The address-book import and the contact operations against a private Evolution Data Server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <tuple>

#include "LogCapture.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "PrivateAddressBook.h"
#include "People/Contacts/CVTContactImportOperation.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "Store/Model/CVTContact.h"
#include "Store/Queries/CVTContactQueryUtility.h"
#include "StoreTestEnvironment.h"
#include "TempHome.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// key, first name, last name, provider, address type, rank
using Row = std::tuple<std::string, std::string, std::string, std::string, int, int>;
using Rows = std::vector<Row>;

// Three people cover the import's branches. Ann has three EMAIL lines, one of them without an @;
// Zoë has letters outside ASCII in both name and mail; the third has only a phone number. Three
// contacts are expected from them: two for Ann, one for Zoë.
const std::vector<std::string> fixture_cards = {
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
    "EMAIL;TYPE=WORK:Ann.Lee@Example.COM\r\nEMAIL;TYPE=HOME:ann@home.org\r\nEMAIL:not-a-mail\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:zoe\r\nFN:Zoë Ångström\r\nN:Ångström;Zoë;;;\r\n"
    "EMAIL:zoë@exämple.org\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:nomail\r\nFN:No Mail\r\nN:Mail;No;;;\r\nTEL:123\r\nEND:VCARD\r\n",
};

// Each key is the lower-cased mail, an underscore and the lower-cased full name, so Ann's two
// mails give two keys. The order matters because rows() sorts by key: "ann.lee@" comes before
// "ann@" since '.' sorts below '@'.
const Rows fixture_rows = {
    {"ann.lee@example.com_ann lee", "Ann", "Lee", "Contacts", 1, 0},
    {"ann@home.org_ann lee", "Ann", "Lee", "Contacts", 1, 0},
    {"zoë@exämple.org_zoë ångström", "Zoë", "Ångström", "Contacts", 1, 0},
};

// Every test gets its own store, address book, defaults file and clock. import() and sync() run a
// real operation through run() and hand it back for its error; rows() and stored_date() then show
// what it left behind.
class ContactImport : public ::testing::Test {
protected:
    // Has to stay above defaults, whose initialiser reads env.home.path(); members are built in
    // the order they are declared.
    StoreTestEnvironment env;
    PrivateAddressBook book;
    UserDefaults defaults{env.home.path() / "defaults"};
    // The import's only clock in these tests. It stands still until a test moves it, so the hour
    // limit can be checked to the minute without waiting.
    Clock::time_point now = Clock::now();

    void SetUp() override {
        // A failed assertion here makes gtest skip the test body, so no test runs against a
        // service that did not come up.
        ASSERT_TRUE(book.ready());
        // Operations find the address book through this hook, so it must be set before the first
        // one runs. A test may put another object here later, as the one with the hung service
        // does.
        env.services->hooks<AddressBookHooks>().object = make_eds_address_book();
        book.add_vcards(fixture_cards);
    }

    // Callers read the error and the result as soon as this returns, so the operation has to be
    // finished by then. The queue lives for this one call only.
    template <class Op>
    std::shared_ptr<Op> run(std::shared_ptr<Op> op) {
        OperationQueue queue("contacts", 1);
        queue.add_operations({op}, true);
        return op;
    }

    std::shared_ptr<CVTContactImportOperation> import(bool force = false) {
        auto op = make_op<CVTContactImportOperation>();
        op->force = force;
        op->defaults = &defaults;
        // Captures the fixture, not the time, so the operation sees whatever now holds when it
        // asks.
        op->now = [this] { return now; };
        return run(op);
    }

    std::shared_ptr<CVTContactDeleteImportOperation> sync() {
        // The window's Sync runs against the standard defaults; point them at this test's file.
        UserDefaults::standard().set_file(env.home.path() / "standard-defaults");
        return run(make_op<CVTContactDeleteImportOperation>());
    }

    // Reads every contact in key order, so a whole table can be compared with ==. Missing optional
    // fields turn into "", while the key is read without a fallback because every contact must
    // have one.
    Rows rows() {
        return env.write([](os::Transaction& t) {
            Rows out;
            auto request = os::fetch_of<CVTContact>();
            request.order_by(CVTContact::k_uniqueContactId, true);
            for (auto& c : t.fetch_all<CVTContact>(request)) {
                out.emplace_back(*c->uniqueContactId(), c->firstName().value_or(""), c->lastName().value_or(""),
                                 c->provider().value_or(""), c->addressType(), c->rank());
            }
            return out;
        });
    }

    // Gives nothing both when no date is stored and when the value is not a double, so a wrong
    // type shows up as a failed comparison and not as an exception from std::get.
    std::optional<double> stored_date() {
        auto value = defaults.object_for_key("import_contacts");
        if (!value || !std::holds_alternative<double>(*value)) return std::nullopt;
        return std::get<double>(*value);
    }
    static double seconds(Clock::time_point when) { return std::chrono::duration<double>(when.time_since_epoch()).count(); }

    // Ranks every contact of the mail. The tests use it as a mark: imported contacts start at 0,
    // so a rank that is still there later shows that the record was kept.
    void rank(const std::string& mail, int value) {
        env.write([&](os::Transaction& t) {
            for (auto& c : CVTContactUtility::contacts_with_mail(mail, t)) c->set_rank(value);
        });
    }
};

TEST_F(ContactImport, EveryMailOfEveryPersonBecomesAContactAndTheDateIsKept) {
    auto op = import();
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(rows(), fixture_rows) << "names as given, mails trimmed and lower-cased, no contact without @";
    EXPECT_EQ(stored_date(), seconds(now));
    auto photos = make_op<CVTPhotoLinkDataOperation>();
    photos->mail = "ANN@home.org";
    run(photos);
    EXPECT_EQ(photos->typed_result(), std::vector<std::string>{""}) << "one empty link per record of the mail";
}

TEST_F(ContactImport, RunsAtMostOnceAnHour) {
    ASSERT_FALSE(import()->error());
    auto first = stored_date();
    book.add_vcards({"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:new\r\nFN:New\r\nN:;New;;;\r\nEMAIL:new@x.org\r\nEND:VCARD\r\n"});
    const std::string new_key = "new@x.org_new";
    auto has_new = [&] {
        auto all = rows();
        return std::any_of(all.begin(), all.end(), [&](const Row& r) { return std::get<0>(r) == new_key; });
    };

    now += 59min;
    import();
    EXPECT_FALSE(has_new()) << "59 minutes later nothing runs";
    EXPECT_EQ(stored_date(), first);

    // Together with the 59 minutes above this makes exactly 60, so the limit itself already lets
    // the import run.
    now += 1min;
    import();
    EXPECT_TRUE(has_new()) << "60 minutes later the import runs";
    EXPECT_EQ(stored_date(), seconds(now));

    // A date in the future (the clock went back) holds the import off until an hour after it.
    defaults.set("import_contacts", seconds(now + 2h));
    rank("new@x.org", 3);
    // With the store emptied, any import that ran would leave rows behind, so an empty table
    // proves that it was held off.
    env.write([](os::Transaction& t) { t.remove_all<CVTContact>(); });
    import();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(import(true)->error()) << "a forced import runs whatever the date";
    // Three contacts from the fixture cards and the one added above.
    EXPECT_EQ(rows().size(), 4u);
}

TEST_F(ContactImport, SyncReplacesEveryContactWithTheAddressBooks) {
    ASSERT_FALSE(import()->error());
    // The fixture rows all have rank 0, so if Sync kept this record and its 25, the comparison at
    // the end would fail.
    rank("ann@home.org", 25);
    env.write([](os::Transaction& t) {
        CVTContactUtility::upsert_contact("typed@x.org", "Typed", "", "", "App", 0, "", true, false, t)->set_rank(4);
    });
    auto op = sync();
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(rows(), fixture_rows) << "ranks start again and contacts of typed mail are gone";
}

TEST_F(ContactImport, AStoppedServiceChangesNoContactAndStoresNoDate) {
    LogCapture log;
    ASSERT_FALSE(import()->error());
    rank("ann@home.org", 25);
    env.write([](os::Transaction& t) {
        CVTContactUtility::upsert_contact("typed@x.org", "Typed", "", "", "App", 0, "", true, false, t);
    });
    // Holds the three imported contacts, one of them with rank 25, and the typed one. Both failed
    // runs below must leave exactly this.
    auto before = rows();
    auto first = stored_date();
    book.stop_factory();

    auto op = sync();
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(icon_error::contacts_not_authorized)) << op->error()->text();
    EXPECT_EQ(op->error()->localized_description().find("icon_error"), std::string::npos)
        << "the user reads what failed in words: " << op->error()->localized_description();
    EXPECT_EQ(rows(), before) << "a failed read deletes nothing and keeps the ranks";

    // Moves past the hour limit. Without it the import would be held off before reading the
    // address book, and there would be no error to check.
    now += 2h;
    auto again = import();
    ASSERT_TRUE(again->error());
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(stored_date(), first) << "a failed read is not an import: the next start tries again";
    // One line from the failed Sync and one from the failed import.
    EXPECT_GE(log.count_starting_with("enumerateContacts "), 2);
}

TEST_F(ContactImport, AHungServiceFailsEachCallInTimeAndSaysSo) {
    book.hang_factory();
    // The short limit of two seconds keeps the test quick. Reading and adding are both tried,
    // since each has to give up by itself when no answer comes.
    auto hung = make_eds_address_book(std::chrono::seconds(2));
    auto people = hung->people();
    ASSERT_FALSE(people);
    EXPECT_NE(people.error().text.find("did not answer in time"), std::string::npos) << people.error().text;
    auto added = hung->add_person("Sam Sender", "sender@example.com");
    ASSERT_FALSE(added);
    EXPECT_NE(added.error().text.find("did not answer in time"), std::string::npos) << added.error().text;

    // The window's Sync hears the failure in words, and nothing it had is lost.
    auto before = rows();
    // Replaces the object from SetUp, so that Sync waits with the short limit too.
    env.services->hooks<AddressBookHooks>().object = hung;
    auto op = sync();
    ASSERT_TRUE(op->error());
    EXPECT_NE(op->error()->localized_description().find("did not answer in time"), std::string::npos)
        << op->error()->localized_description();
    EXPECT_EQ(rows(), before);
}

TEST_F(ContactImport, AddingASenderWritesAPersonTheAddressBookHolds) {
    auto add = make_op<CVTContactAppleAddOperation>();
    add->contact_mail = "sender@example.com";
    add->contact_name = "Sam Sender";
    run(add);
    ASSERT_FALSE(add->error()) << add->error()->text();
    // A new address book object reads the person back from the service, so the check does not lean
    // on anything the operation kept.
    auto people = make_eds_address_book()->people();
    ASSERT_TRUE(people) << people.error().text;
    auto found = std::find_if(people->begin(), people->end(), [&](auto& p) { return p.identifier == add->typed_result(); });
    ASSERT_NE(found, people->end());
    // The name is not split: all of it goes into the family name and the given name stays empty.
    EXPECT_EQ(found->family_name, "Sam Sender");
    EXPECT_EQ(found->given_name, "");
    EXPECT_EQ(found->mails, std::vector<std::string>{"sender@example.com"});
    // Suggestions offer the person at once, not after the next import.
    auto suggested = env.write([](os::Transaction& t) {
        std::vector<std::string> mails;
        for (auto& c : t.fetch_all<CVTContact>(CVTContactQueryUtility::contacts_search_clauses("sender@example", 10)))
            mails.push_back(c->mail().value_or(""));
        return mails;
    });
    EXPECT_EQ(suggested, std::vector<std::string>{"sender@example.com"});

    // Only the name is left out here; the mail is set, and the error expected is still
    // missing_email.
    auto nameless = make_op<CVTContactAppleAddOperation>();
    nameless->contact_mail = "x@y.org";
    run(nameless);
    ASSERT_TRUE(nameless->error());
    EXPECT_TRUE(nameless->error()->is(data_error::missing_email));
}

// The main thread's sources run on the main thread only. A read on a worker while the main thread runs no loop
// (as when the client quits) once ran them there, and the web views' sources abort the client off their thread.
TEST_F(ContactImport, AReadOnAWorkerRunsNoneOfTheMainThreadsWork) {
    // Remembers the main thread when it is built. The counter is atomic because the callback may
    // run on the reading thread.
    struct Ran {
        std::thread::id main = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
    } ran;
    GSource* watch = g_idle_source_new();
    g_source_set_callback(
        watch,
        [](gpointer data) -> gboolean {
            auto* ran = static_cast<Ran*>(data);
            if (std::this_thread::get_id() != ran->main) ++ran->elsewhere;
            return G_SOURCE_REMOVE;
        },
        &ran, nullptr);
    // The main thread only waits in join() and never runs this context, so the callback can fire
    // during the read only if the worker runs the context itself. That is what the counter would
    // show.
    g_source_attach(watch, g_main_context_default());
    std::optional<AddressBookResult<std::vector<AddressBookPerson>>> people;
    std::thread reading([&] { people = make_eds_address_book()->people(); });
    reading.join();
    // The source still points at ran, a local variable, so it has to leave the default context
    // before the test returns. The unref then drops the reference from its creation.
    g_source_destroy(watch);
    g_source_unref(watch);
    ASSERT_TRUE(people && *people) << (people ? people->error().text : "");
    // People are counted here, not mails, so the one with only a phone number is included.
    EXPECT_EQ((*people)->size(), 3u);
    EXPECT_EQ(ran.elsewhere, 0);
}

TEST_F(ContactImport, APictureIsFoundByMail) {
    // A 1x1 PNG.
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    // Both people share one mail and the first has no photo, so a search that stopped at the first
    // match would find nothing.
    book.add_vcards({"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:pic1\r\nFN:No Picture\r\nEMAIL:pic@x.org\r\nEND:VCARD\r\n",
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:pic2\r\nFN:Picture\r\nEMAIL:pic@x.org\r\n"
                     "PHOTO;ENCODING=b;TYPE=PNG:" + png + "\r\nEND:VCARD\r\n"});
    auto book_api = make_eds_address_book();
    auto picture = book_api->picture_for_mail(" PIC@x.org ");
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(picture->has_value()) << "the second person's picture is used";
    EXPECT_EQ(std::string((*picture)->begin(), (*picture)->begin() + 4), "\x89PNG");
    // A person without a picture is a success with an empty value; only a service that cannot be
    // read, as below, gives an error.
    auto none = book_api->picture_for_mail("ann@home.org");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    book.stop_factory();
    auto refused = book_api->picture_for_mail("pic@x.org");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, address_book_failure::not_authorized);
}

TEST_F(ContactImport, APictureFileCountsOnlyWhenItIsASmallRegularFile) {
    namespace fs = std::filesystem;
    TempDir files;
    gsize png_length = 0;
    g_autofree guchar* png = g_base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
        &png_length);
    const std::string picture(reinterpret_cast<const char*>(png), png_length);
    const fs::path small = files.path() / "small.png", big = files.path() / "big.png";
    std::ofstream(small, std::ios::binary) << picture;
    // Begins with the same valid picture and is larger than the cap by exactly that picture's
    // length, so only its size can rule it out.
    std::ofstream(big, std::ios::binary) << picture << std::string(address_book_picture_max_bytes, '\0');
    const fs::path fifo = files.path() / "fifo.png", link = files.path() / "link.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Points at the file that is accepted under its own name, so a refusal can only come from the
    // link.
    fs::create_symlink(small, link);

    struct Case {
        const char* what;
        fs::path file;
        bool picture;
    };
    const std::vector<Case> cases = {
        {"a small regular file", small, true},
        {"a file over the cap", big, false},
        {"a FIFO no one writes to", fifo, false},
        {"an endless device", "/dev/zero", false},
        {"a folder", files.path(), false},
        {"a symbolic link", link, false},
        {"a missing file", files.path() / "missing.png", false},
    };
    std::vector<std::string> cards;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        g_autofree char* uri = g_filename_to_uri(cases[i].file.c_str(), nullptr, nullptr);
        cards.push_back("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:file" + std::to_string(i) + "\r\nFN:File\r\nEMAIL:file" +
                        std::to_string(i) + "@x.org\r\nPHOTO;VALUE=uri:" + uri + "\r\nEND:VCARD\r\n");
    }
    book.add_vcards(cards);
    auto book_api = make_eds_address_book();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::promise<AddressBookResult<std::optional<std::vector<std::uint8_t>>>> promise;
        auto answer = promise.get_future();
        // The read runs on its own thread so that the wait can be limited: opening a FIFO without
        // a writer blocks, and /dev/zero never ends.
        std::thread asking([&, i] { promise.set_value(book_api->picture_for_mail("file" + std::to_string(i) + "@x.org")); });
        const bool in_time = answer.wait_for(10s) == std::future_status::ready;
        // A reader stuck on the FIFO is let go, so the test ends.
        if (!in_time) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        // Must come before any assertion that can leave the loop body, because destroying a thread
        // that is still joinable ends the whole program.
        asking.join();
        EXPECT_TRUE(in_time) << "the answer came late";
        auto got = answer.get();
        // A refused file is no error: the call succeeds and just has no picture.
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(got->has_value(), cases[i].picture);
        if (cases[i].picture && got->has_value()) {
            EXPECT_EQ(std::string((*got)->begin(), (*got)->end()), picture);
        }
    }
}

}  // namespace
}  // namespace vantor::test
