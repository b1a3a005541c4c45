/*
 * Runs the operations that find the user's address and country, and the newsletter sign-up that
 * uses them, against a loopback HTTP server. A test sets the server's replies and the settings,
 * sends operations through run(), then checks their results together with the requests the server
 * kept in asked. The server's handlers and the test body share the replies and asked, so one mutex
 * guards them while requests can arrive. A change to the settings member counts only after it is
 * handed to LocalInfoSettings::set_current again. The last test uses no server and checks how a
 * settings file is read from disk.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "Accounts/LocalInfo/CVTCloudFunctionChimpOperation.h"
#include "Accounts/LocalInfo/CVTLocalInfo.h"
#include "Accounts/LocalInfo/CVTLocalInfoOperation.h"
#include "Accounts/LocalInfo/CVTNewsletterOperation.h"
#include "Accounts/LocalInfo/IpLookupOperations.h"
#include "Accounts/LocalInfo/LocalInfoSettings.h"
#include "AccountsTestEnvironment.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "ResultOf.h"

using namespace vantor;
using json = nlohmann::json;

namespace {

// Returns only once the operations have finished, which is why callers read error() and result()
// on the very next line. The vector is rebuilt because a vector of CVTBaseOperation pointers does
// not convert to the vector of Operation pointers that the queue takes, even though the single
// pointers do.
void run(const std::vector<CVTBaseOperation::Ptr>& ops) {
    OperationQueue queue("local info tests", 1);
    queue.add_operations(std::vector<std::shared_ptr<Operation>>(ops.begin(), ops.end()), true);
}

// The four services on loopback; each answers what the test sets and records what it was asked.
class LocalInfoTest : public ::testing::Test {
protected:
    // The order matters: the shared local information is emptied first so that an earlier test's
    // findings cannot leak in, the routes are registered before the server starts, and the
    // settings are published last, when the URLs are filled in.
    void SetUp() override {
        CVTLocalInfo::shared().reset();
        auto& s = http.server();
        // One request per connection: the server closes it after the reply, so no server thread
        // sits waiting on an idle connection.
        s.set_keep_alive_max_count(1);
        s.Get("/cgi-bin/check_ip.cgi", [this](const httplib::Request& req, httplib::Response& res) {
            // record() takes the mutex itself and gives it back before the lock on the next line.
            // The mutex is not recursive, so calling record() below that lock would deadlock.
            record(req);
            std::lock_guard lock(mutex);
            res.status = dyn_status;
            res.set_content(dyn_page, "text/html");
        });
        s.Get("/myip", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard lock(mutex);
            res.set_content(my_ip_reply, "application/json");
        });
        s.Get("/geo", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard lock(mutex);
            res.status = geo_status;
            res.set_content(geo_reply, "application/json");
        });
        s.Post("/fn/nl1", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::lock_guard lock(mutex);
            res.set_content(function_reply, "text/plain");
        });
        http.start();

        settings.dyn_ip_url = http.url("/cgi-bin/check_ip.cgi");
        settings.my_ip_url = http.url("/myip");
        settings.geolocation_url = http.url("/geo");
        settings.geolocation_api_key = "0f0e0d0c-1111-2222-3333-444455556666";
        // Only the base address: the sign-up arrives at /fn/nl1, so the operation adds the last
        // segment itself.
        settings.newsletter_function_url = http.url("/fn");
        settings.mailing_list_id = "list-1";
        settings.mailing_list_api_key = "0123456789abcdef0123456789abcdef-us12";
        settings.function_access_header = "x-vantor-function1";
        // Travels base64-encoded in the header named on the line above. When it is empty, the
        // sign-up ends with unsupported_configuration and sends nothing.
        settings.function_credential = "client:s3cret";
        // The default function_reply is this same word, so a test has to change the reply to see a
        // refusal.
        settings.function_success_word = "add_ok";
        LocalInfoSettings::set_current(settings);
    }
    // Settings and findings are reached through static functions and would outlive the test,
    // leaving the next one with URLs of a server that is gone.
    void TearDown() override {
        LocalInfoSettings::reset_current();
        CVTLocalInfo::shared().reset();
    }

    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        asked.push_back(req);
    }
    // Copies the paths in order of arrival. It locks the mutex, so a test must call it before
    // taking its own lock or after releasing it.
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& r : asked) out.push_back(r.path);
        return out;
    }
    // Runs one complete look-up and hands back its table. An error is reported as a failure but
    // does not stop the test here, so callers check the optional before they dereference it.
    std::optional<LocalInfoTable> local_info() {
        auto op = make_op<CVTLocalInfoOperation>();
        run({op});
        EXPECT_FALSE(op->error());
        return test::result_of<LocalInfoTable>(*op);
    }

    std::mutex mutex;
    std::vector<httplib::Request> asked;
    int dyn_status = 200;
    std::string dyn_page = "<html><body>Current IP Address: 198.51.100.4</body></html>";
    std::string my_ip_reply = R"({"ip":"203.0.113.9","country":"France","cc":"FR"})";
    int geo_status = 200;
    std::string geo_reply = R"({"country_code":"IT","country":"Italy","continent_code":"EU"})";
    std::string function_reply = "add_ok";
    LocalInfoSettings settings;
    // Declared last and so destroyed first: the handlers use the mutex, asked and the replies
    // above, which must outlive the server.
    vantor::test::LoopbackHttpServer http;
};

TEST_F(LocalInfoTest, CheckPageAddressesAreTakenOnlyWhenTheyAreAddresses) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"<body>Current IP Address: 198.51.100.4</body>", "198.51.100.4"},
        {"Address:\t2001:db8::1 <br>", "2001:db8::1"},
        {"<body>no address here</body>", std::nullopt},
        {"Address: 1.2.3.4 Address: 5.6.7.8", std::nullopt},  // more than one
        {"Address:<br>", std::nullopt},                       // empty
        {"Address: evil.example/?x=1&y</body>", std::nullopt},
        {"Address: 1.2.3.4&auth=other</body>", std::nullopt},
    };
    for (const auto& [page, address] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(CVTGetDynIpOperation::address_in_page(page), address);
    }
}

// A usable address on the check page ends the search: /myip is missing from the recorded paths,
// and the country data comes from /geo alone, which is asked about exactly that address.
TEST_F(LocalInfoTest, CheckPageAnswersSoThePublicIpServiceIsNotAsked) {
    auto table = local_info();
    ASSERT_TRUE(table);
    EXPECT_EQ(*table,
              (LocalInfoTable{
                  {"ip", "198.51.100.4"}, {"country_code", "IT"}, {"country", "Italy"}, {"continent_code", "EU"}}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/cgi-bin/check_ip.cgi", "/geo"}));
    // Taken after paths() has released the mutex. The last request is the one to /geo, as the
    // comparison of paths has just shown.
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked.back().get_param_value("ip"), "198.51.100.4");
    EXPECT_EQ(asked.back().get_param_value("auth"), settings.geolocation_api_key);
}

// The public-IP service and geolocation both supply a country code. When geolocation answers, its
// IT replaces FR; when it returns 500, FR stays and the look-up still succeeds. The
// "country":"France" of the first reply is not used, so the second table has no country entry.
TEST_F(LocalInfoTest, WithoutACheckPageAddressThePublicIpServiceFillsIn) {
    struct Case {
        std::string name;
        std::string page;
        int geo_status;
        LocalInfoTable table;
    };
    const std::vector<Case> cases = {
        {"no address, geolocation answers",
         "<body>busy</body>",
         200,
         {{"ip", "203.0.113.9"}, {"country_code", "IT"}, {"country", "Italy"}, {"continent_code", "EU"}}},
        // Geolocation fails: the public-IP service's country code stays.
        {"no address, geolocation fails", "<body>busy</body>", 500, {{"ip", "203.0.113.9"}, {"country_code", "FR"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The block ends before local_info() runs, because the handlers need this mutex to
            // reply and the look-up waits for them.
            std::lock_guard lock(mutex);
            asked.clear();
            dyn_page = c.page;
            geo_status = c.geo_status;
            // Not set back afterwards, so the failing case has to stay last: a case with status
            // 200 placed behind it would receive the HTML as its reply.
            if (c.geo_status != 200) geo_reply = "<html>error</html>";
        }
        auto table = local_info();
        ASSERT_TRUE(table);
        EXPECT_EQ(*table, c.table);
        EXPECT_EQ(paths(), (std::vector<std::string>{"/cgi-bin/check_ip.cgi", "/myip", "/geo"}));
    }
}

TEST_F(LocalInfoTest, UnreachableCheckPageAndUnreadableAddressesNeverReachAUrl) {
    // Nothing listens at this address, so the attempt cannot appear in asked. The look-up must
    // carry on with the public-IP service and finish without an error.
    settings.dyn_ip_url = vantor::test::refused_url("/cgi-bin/check_ip.cgi");
    LocalInfoSettings::set_current(settings);
    {
        std::lock_guard lock(mutex);
        my_ip_reply = R"({"ip":"1.2.3.4&auth=stolen","cc":"DE"})";
    }
    auto table = local_info();
    ASSERT_TRUE(table);
    // The reply's "ip" is no address: it is dropped and nothing is located.
    EXPECT_EQ(*table, (LocalInfoTable{{"country_code", "DE"}}));
    // /geo is absent: without a valid address there is nothing to locate, and "&auth=stolen" never
    // gets the chance to become a query parameter.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/myip"}));
}

TEST_F(LocalInfoTest, GeolocationEscapesItsValuesAndRefusesPlainHttpHosts) {
    // Unescaped, this key would split at the ampersand into auth=key and an extra ip parameter.
    // One single ip and the complete key in auth show that it arrived as one value.
    settings.geolocation_api_key = "key&ip=9.9.9.9 x";
    LocalInfoSettings::set_current(settings);
    auto op = make_op<CVTCountryCodeOperation>();
    op->ip = "2001:db8::1";
    run({op});
    EXPECT_FALSE(op->error());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].get_param_value("auth"), "key&ip=9.9.9.9 x");
        EXPECT_EQ(asked[0].get_param_value_count("ip"), 1u);
        EXPECT_EQ(asked[0].get_param_value("ip"), "2001:db8::1");
    }

    // Plain http is accepted for the loopback server used so far but refused for another host,
    // before any connection is made.
    settings.geolocation_url = "http://example.com/geo";
    LocalInfoSettings::set_current(settings);
    auto insecure = make_op<CVTCountryCodeOperation>();
    insecure->ip = "198.51.100.4";
    // Has no ip. It ends with missing_data although the URL is still the refused one, so the check
    // for the address comes before the check of the URL.
    auto unaddressed = make_op<CVTCountryCodeOperation>();
    run({insecure, unaddressed});
    ASSERT_TRUE(insecure->error());
    EXPECT_TRUE(insecure->error()->is(gmail_error::invalid_url));
    ASSERT_TRUE(unaddressed->error());
    EXPECT_TRUE(unaddressed->error()->is(data_error::missing_data));
    // Still the one request from the first half: neither of the two failed operations sent
    // anything.
    EXPECT_EQ(paths().size(), 1u);
}

TEST_F(LocalInfoTest, FindingsReplaceTheSharedInformationUnlessTheOperationFailed) {
    vantor::test::LogCapture log;
    auto& info = CVTLocalInfo::shared();
    auto finished = make_op<CVTOperation<LocalInfoTable>>();
    // The block supplies the result directly, so apply_local_info can be tested without any HTTP
    // request.
    finished->execute_block = [](const CVTBaseOperation::Ptr& op) {
        op->finish_result(LocalInfoTable{{"ip", "198.51.100.4"}, {"country_code", "fr"}});
    };
    run({finished});
    CVTLocalInfo::apply_local_info(*finished, info);
    EXPECT_EQ(info.my_ip(), "198.51.100.4");
    EXPECT_EQ(info.my_country_code(), "fr");
    // A key that the table lacks reads as nullopt, not as an empty string.
    EXPECT_EQ(info.my_continent_code(), std::nullopt);

    auto failed = make_op<CVTOperation<LocalInfoTable>>();
    // The exception becomes the operation's error. Applying a failed operation leaves the address
    // from the first step in place.
    failed->execute_block = [](const CVTBaseOperation::Ptr&) { throw CVTError(data_error::missing_data); };
    run({failed});
    CVTLocalInfo::apply_local_info(*failed, info);
    EXPECT_EQ(info.my_ip(), "198.51.100.4");
    EXPECT_TRUE(log.contains("CVTAllIpOperation missing_data"));

    // An empty table is a success that found nothing, which differs from a failure: it clears the
    // address and country known so far.
    auto empty = make_op<CVTOperation<LocalInfoTable>>();
    empty->execute_block = [](const CVTBaseOperation::Ptr& op) { op->finish_result(LocalInfoTable{}); };
    run({empty});
    CVTLocalInfo::apply_local_info(*empty, info);
    EXPECT_EQ(info.my_ip(), std::nullopt);
    EXPECT_EQ(info.my_country_code(), std::nullopt);
}

// is_eu looks at the found country code, the region passed in and the found continent. With
// {"GB","US","NA"} the country code decides against the other two, with {"US","US","eu"} the
// continent does, in lower case as well. The region decides when nothing was found. CH is no
// match, and without a continent the answer is false.
TEST_F(LocalInfoTest, EuropeanUnionTest) {
    struct Case {
        std::optional<std::string> country_code;
        std::optional<std::string> region;
        std::optional<std::string> continent;
        bool eu;
    };
    const Case cases[] = {
        {"fr", std::nullopt, std::nullopt, true},  // lower case counts
        {"GB", "US", "NA", true},
        {std::nullopt, "FR", std::nullopt, true},
        {std::nullopt, "GB", std::nullopt, true},
        {"US", "US", "eu", true},
        {"US", "US", "NA", false},
        {std::nullopt, std::nullopt, std::nullopt, false},
        {"CH", "CH", std::nullopt, false},
    };
    auto& info = CVTLocalInfo::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country_code.value_or("-") + "/" + c.region.value_or("-") + "/" + c.continent.value_or("-"));
        // A code the case leaves out is also left out of the table, and applying the table then
        // clears the value from the previous case. That is why the loop needs no reset.
        LocalInfoTable table;
        if (c.country_code) table["country_code"] = *c.country_code;
        if (c.continent) table["continent_code"] = *c.continent;
        auto op = make_op<CVTOperation<LocalInfoTable>>();
        op->execute_block = [table](const CVTBaseOperation::Ptr& o) { o->finish_result(table); };
        run({op});
        CVTLocalInfo::apply_local_info(*op, info);
        EXPECT_EQ(info.is_eu(c.region), c.eu);
    }
    // GB is among the 28 codes. Taking it out would change this count and also the outcome of the
    // two GB cases above.
    EXPECT_EQ(CVTLocalInfo::eu_iso_codes().size(), 28u);
}

// Adds a complete sign-up to the fixture, so these tests share its server, settings and recorded
// requests and change just the input they are about.
class SignUpTest : public LocalInfoTest {
protected:
    // Passing std::nullopt leaves out the mail address. The ip is not set here, so a test that
    // expects CONFIRM_IP in a directly run sign-up has to set it.
    std::shared_ptr<CVTCloudFunctionChimpOperation> sign_up(std::optional<std::string> mail = "new@vantor.test") {
        auto op = make_op<CVTCloudFunctionChimpOperation>();
        op->mail = std::move(mail);
        auto list = std::make_shared<KDMailChimpList>();
        list->name = "list-1";
        op->mail_chimp_list = list;
        // These four values come back in the request as CC, COUNTRY, LANGUAGE and TIMEZONE, the
        // last one in upper case.
        op->locale = LocaleInfo{"FR", "France", "fr", "Europe/Paris"};
        return op;
    }
};

// The request carries two sets of country data: CC and its companions come from the operation's
// locale, the entries ending in _R from the shared local information. Here they differ, FR against
// IT. The applied table has no country name, and COUNTRY_R is then left out rather than sent
// empty.
TEST_F(SignUpTest, TheSuccessWordIsTheResult) {
    auto finished = make_op<CVTOperation<LocalInfoTable>>();
    finished->execute_block = [](const CVTBaseOperation::Ptr& op) {
        op->finish_result(LocalInfoTable{{"country_code", "IT"}, {"continent_code", "EU"}});
    };
    // Has to be applied before the sign-up runs, because the sign-up reads the shared information
    // while it builds its request.
    run({finished});
    CVTLocalInfo::apply_local_info(*finished, CVTLocalInfo::shared());

    auto op = sign_up();
    op->ip = "198.51.100.4";
    run({op});
    EXPECT_FALSE(op->error());
    EXPECT_EQ(test::result_of<std::string>(*op), "add_ok");

    std::lock_guard lock(mutex);
    ASSERT_EQ(asked.size(), 1u);
    const auto& req = asked[0];
    EXPECT_EQ(req.get_header_value("Content-Type"), "application/json; charset=utf-8");
    gsize length = 0;
    guchar* decoded = g_base64_decode(req.get_header_value("x-vantor-function1").c_str(), &length);
    // The string is built with the length because the decoded bytes need not end in a null
    // character. The buffer belongs to the caller and is released with g_free.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), length), "client:s3cret");
    g_free(decoded);
    auto body = json::parse(req.body);
    EXPECT_EQ(body["list_id"], "list-1");
    EXPECT_EQ(body["api_key"], settings.mailing_list_api_key);
    EXPECT_EQ(body["mail"], "new@vantor.test");
    EXPECT_EQ(body["CONFIRM_IP"], "198.51.100.4");
    EXPECT_EQ(body["TIMEZONE"], "EUROPE/PARIS");
    EXPECT_EQ(body["CC"], "FR");
    EXPECT_EQ(body["COUNTRY"], "France");
    EXPECT_EQ(body["LANGUAGE"], "fr");
    EXPECT_EQ(body["CC_R"], "IT");
    EXPECT_FALSE(body.contains("COUNTRY_R"));
    EXPECT_EQ(body["CONTINENT_R"], "EU");
    EXPECT_EQ(body["ADD"], 1);
    EXPECT_EQ(body["GDPR"], 1);
}

TEST_F(SignUpTest, OtherRepliesAndMissingInputs) {
    vantor::test::LogCapture log;
    {
        std::lock_guard lock(mutex);
        // The HTTP status stays 200, so the body alone makes this a refusal: "list_full" is not
        // the success word, and the operation ends with server_registration and no result.
        function_reply = "list_full";
    }
    auto refused = sign_up();
    auto no_mail = sign_up(std::nullopt);
    auto no_list = sign_up();
    no_list->mail_chimp_list = nullptr;
    // The three share one queue and each must end with its own error, so the flags that let one
    // failure interrupt the others are switched off.
    for (auto& op : {refused, no_mail, no_list}) {
        op->error_interrupt_chain = false;
        op->cancel_interrupt_chain = false;
    }
    run({refused, no_mail, no_list});
    ASSERT_TRUE(refused->error());
    EXPECT_TRUE(refused->error()->is(data_error::server_registration));
    EXPECT_FALSE(refused->result());
    EXPECT_TRUE(log.contains("CVTCloudFunctionChimpOperation error list_full"));
    // A missing list is reported with the same error as a missing mail address.
    for (auto& op : {no_mail, no_list}) {
        ASSERT_TRUE(op->error());
        EXPECT_TRUE(op->error()->is(data_error::missing_email));
    }
    // Only the refused sign-up reached the server; the two with missing inputs ended before
    // sending.
    EXPECT_EQ(paths().size(), 1u);

    // Without the publisher's configuration nothing is sent.
    settings.function_credential.clear();
    LocalInfoSettings::set_current(settings);
    auto unconfigured = sign_up();
    run({unconfigured});
    ASSERT_TRUE(unconfigured->error());
    EXPECT_TRUE(unconfigured->error()->is(data_error::unsupported_configuration));
    EXPECT_EQ(paths().size(), 1u);
}

// Only the waiting state leads to requests. With none or done the operation finishes without an
// error and without asking any service.
TEST_F(SignUpTest, TheNewsletterSignsUpOnlyAWaitingAccount) {
    test::AccountsTestEnvironment env;
    LocalInfoSettings::set_current(settings);  // into the environment's own services, current from here
    auto account = env.account("new@vantor.test");
    auto list = std::make_shared<KDMailChimpList>();
    list->name = "list-1";
    // The newsletter operation receives nothing but the account shadow, so the list has to be in
    // the shared information before it runs.
    CVTLocalInfo::shared().set_my_mail_chimp_list(list);
    struct Case {
        newsletter_condition state;
        std::vector<std::string> asked;
    };
    // The waiting case must stay last, since the checks after the loop read the requests it leaves
    // in asked. With another case at the end, asked would be empty there.
    const Case cases[] = {
        {newsletter_condition::none, {}},
        {newsletter_condition::done, {}},
        // Without a known address the local information is looked up first.
        {newsletter_condition::waiting, {"/cgi-bin/check_ip.cgi", "/geo", "/fn/nl1"}},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            asked.clear();
            function_reply = "refused";  // a failed sign-up stays inside
        }
        auto shadow = env.write([&](os::Transaction& t) {
            return std::make_shared<CVTAccountShadow>(*t.fetch_existing<CVTAccount>(account));
        });
        shadow->newsletter_state = c.state;
        auto op = make_op<CVTNewsletterOperation>();
        op->account_shadow = shadow;
        run({op});
        EXPECT_FALSE(op->error());
        EXPECT_EQ(paths(), c.asked);
    }
    std::lock_guard lock(mutex);
    ASSERT_FALSE(asked.empty());
    auto body = json::parse(asked.back().body);
    EXPECT_EQ(body["CONFIRM_IP"], "198.51.100.4");
    EXPECT_FALSE(body.contains("CC_R"));  // the fresh look-up does not fill the shared information
}

// https is accepted for any host shown, http for loopback only, ftp not at all. One refused URL
// makes the whole file fail to load, just as text that is no key file does.
TEST(LocalInfoSettingsFile, HostsMustBeHttpsOrLoopback) {
    vantor::test::TempDir dir;
    auto file = dir.path() / "services.ini";
    const std::pair<std::string, bool> cases[] = {
        {"[local_info]\nmy_ip_url=https://ip.example/\ngeolocation_api_key= k1 \n", true},
        {"[local_info]\ndyn_ip_url=http://127.0.0.1:8080/cgi-bin/check_ip.cgi\n", true},
        {"[local_info]\ndyn_ip_url=http://checkip.example/cgi-bin/check_ip.cgi\n", false},
        {"[local_info]\nnewsletter_function_url=ftp://fn.example\n", false},
        {"not a key file", false},
    };
    for (const auto& [text, ok] : cases) {
        SCOPED_TRACE(text);
        // Replaces the whole file, so nothing from the previous case remains in it.
        g_file_set_contents(file.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr);
        auto loaded = LocalInfoSettings::load(file);
        EXPECT_EQ(loaded.has_value(), ok);
        // Only the first case contains k1, written with a space on both sides, so the comparison
        // also shows that values are trimmed.
        if (loaded && text.find("k1") != std::string::npos) {
            EXPECT_EQ(loaded->geolocation_api_key, "k1");
        }
    }
    // A file that does not exist is no error: the result is settings with an empty key, unlike the
    // nullopt for a file that is present but unusable.
    auto missing = LocalInfoSettings::load(dir.path() / "none.ini");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->geolocation_api_key.empty());
}

}  // namespace
