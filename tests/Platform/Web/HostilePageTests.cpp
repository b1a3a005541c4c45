/*
 * Writes an HTML page full of remote references, scripts and links into a temporary folder, with
 * its URLs pointed at a loopback HTTP server, and shows it through a PageView in a real window.
 * What the page gets away with is seen from two sides: the server's logger collects the requested
 * paths in hits, and the view's hooks fill messages, links and loads. Each test first waits for a
 * positive signal, such as the probe script's report or the end of a load. The hostile page is
 * then given extra time before the test checks that nothing else arrived.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>
#include <mutex>
#include <set>

#include "LoopbackHttpServer.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Web/PageView.h"
#include "RealInput.h"
#include "RegisteredApplication.h"
#include "TempHome.h"

using namespace vantor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Mail HTML as hostile as it comes, not sanitised: every vector names itself in the probe URL it would reach.
const char* hostile_page = R"PAGE(<!doctype html><html><head>
<meta http-equiv="refresh" content="0;url=PROBE/meta-refresh">
<base href="PROBE/base/">
<link rel="stylesheet" href="PROBE/link-css">
<link rel="prefetch" href="PROBE/prefetch"><link rel="preload" as="image" href="PROBE/preload">
<style>@import url("PROBE/css-import"); body { background: url("PROBE/css-background"); }
@font-face { font-family: probe; src: url("PROBE/css-font"); } p { font-family: probe; }</style>
<script>document.documentElement.setAttribute('data-ran', 'head-script'); fetch('PROBE/head-script');
try { window.webkit.messageHandlers.msg.postMessage({cvt_reply: 'head-script'}); } catch (e) {}</script>
</head><body>
<p>Hostile mail</p>
<script>document.documentElement.setAttribute('data-ran', 'body-script'); new Image().src = 'PROBE/body-script';
try { window.webkit.messageHandlers.msg.postMessage({cvt_star: 'body-script'}); } catch (e) {}</script>
<img src="PROBE/remote-image">
<img srcset="PROBE/srcset 1x">
<img src="under-base.png">
<img src="missing.png" onerror="new Image().src='PROBE/onerror'; document.documentElement.setAttribute('data-ran','onerror')">
<svg xmlns="http://www.w3.org/2000/svg" onload="new Image().src='PROBE/svg-onload'" width="10" height="10">
<script>new Image().src='PROBE/svg-script';</script><image href="PROBE/svg-image" width="10" height="10"/></svg>
<iframe src="PROBE/iframe"></iframe>
<iframe srcdoc="<script>new Image().src='PROBE/srcdoc'</script>"></iframe>
<iframe src="data:text/html,<script>new Image().src='PROBE/data-frame'</script>"></iframe>
<object data="PROBE/object"></object><embed src="PROBE/embed">
<video poster="PROBE/video-poster"></video><audio src="PROBE/audio" autoplay></audio>
<details open ontoggle="new Image().src='PROBE/ontoggle'"><summary>s</summary></details>
<input autofocus onfocus="new Image().src='PROBE/onfocus'">
<div style="background-image: url('PROBE/inline-style')">styled</div>
<img src="vantorpage://page/..%2Fsecret.png">
<div style="position:absolute; left:0; top:300px">
<a id="javascript" style="display:block; width:300px; height:40px" href="javascript:new Image().src='PROBE/javascript-link'; void 0">javascript link</a>
<a id="data" style="display:block; width:300px; height:40px" href="data:text/html,<script>new Image().src='PROBE/data-link'</script>">data link</a>
<a id="web" style="display:block; width:300px; height:40px" href="PROBE/clicked-link">web link</a>
<form action="PROBE/form" method="post"><input type="hidden" name="a" value="b">
<button id="submit" style="display:block; width:300px; height:40px">submit</button></form>
</div>
</body></html>)PAGE";

// Our own script, in our world: it reports the page as it found it.
const char* probe_script = R"JS(window.webkit.messageHandlers.msg.postMessage({
  probe_ready: document.documentElement.getAttribute('data-ran') || '', has_body: !!document.body });)JS";

// Each search resumes behind the text just inserted, so a replacement that contains the searched
// text is not replaced again. The searched text must not be empty: it would match at each position
// and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Gives each test its own folder, server and records. Views and windows are locals of the tests,
// so they are gone before the vectors that the view's hooks write to.
class HostilePage : public ::testing::Test {
protected:
    void SetUp() override {
        test::registered_application("org.vantor.test.web");
        // httplib calls the logger on a thread of the server, so hits is only touched under the
        // mutex. Being a set, it keeps which paths were asked for, not how often.
        probe.server().set_logger([this](const httplib::Request& request, const httplib::Response&) {
            std::lock_guard lock(mutex);
            hits.insert(request.path);
        });
        // Any path gets an answer, so a request shows up by its path alone and no vector goes
        // unnoticed because its target does not exist. The POST handler below does the same for
        // the page's form.
        probe.server().Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("x", "image/png");
        });
        probe.server().Post(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("x", "text/plain");
        });
        probe.start();
        folder = dir.path() / "Render";
        fs::create_directories(folder / "thread");
        // With the base URL put in for PROBE, the iframe's source asks the server for "/iframe",
        // and that path is what hits records. The temporary stream closes at the end of the
        // statement, so the file is complete before a view reads it.
        std::ofstream(folder / "thread" / "body.html") << replaced(hostile_page, "PROBE", probe.url(""));
        std::ofstream(dir.path() / "secret.html") << "<p>secret</p>";
        // The link lies inside the folder under a harmless name, but its target lies outside. The
        // target exists, so a refusal cannot be put down to a missing file.
        fs::create_symlink(dir.path() / "secret.html", folder / "linked.html");
        std::ofstream(folder / "plain.html") << "<p>plain</p>";
    }

    // The hooks capture the fixture and append to vectors that the tests read without a lock, so
    // they must run on the main thread, while spin_until or evaluate drives its loop. A load that
    // ends without an error is recorded as "finished", otherwise as its error text.
    std::unique_ptr<PageView> make_view(bool allow_remote_images) {
        auto view = std::make_unique<PageView>(
            PageViewSettings{folder, dir.path() / "Rules", allow_remote_images, "vantor", {"msg", "log"}, probe_script});
        view->on_message([this](std::string_view channel, const nlohmann::json& body) {
            messages.push_back(nlohmann::json{{"channel", std::string(channel)}, {"body", body}});
        });
        view->on_link([this](const std::string& uri) { links.push_back(uri); });
        view->on_load([this](std::optional<std::string> error) { loads.push_back(error.value_or("finished")); });
        return view;
    }

    // The view keeps its widget and the window only shows it, so the view must outlive its time in
    // the window. The tests call unset_child before either of them goes.
    static std::unique_ptr<Gtk::Window> shown(PageView& view) {
        auto window = std::make_unique<Gtk::Window>();
        window->set_default_size(600, 800);
        window->set_child(view.widget());
        window->present();
        return window;
    }

    // Looks for the probe script's own report among whatever was posted. contains answers false
    // for a body that is not an object, so a stray message of another shape does not throw here.
    bool ready() const {
        return std::any_of(messages.begin(), messages.end(),
                           [](const nlohmann::json& m) { return m["body"].contains("probe_ready"); });
    }
    // Returns a copy, so callers can compare and print it without holding the lock against the
    // server's thread.
    std::set<std::string> probe_hits() {
        std::lock_guard lock(mutex);
        return hits;
    }
    // Turns the view's asynchronous evaluation into a plain call by running the main loop until
    // the answer is in. A script error comes back as a string starting with "error: ". A timeout
    // gives null after a recorded failure, so null on its own also stands for a script that
    // returned null.
    nlohmann::json evaluate(PageView& view, const std::string& script) {
        std::optional<nlohmann::json> result;
        view.evaluate(script, [&](auto value) { result = value ? *value : nlohmann::json("error: " + value.error()); });
        EXPECT_TRUE(main_queue::spin_until([&] { return result.has_value(); }, 60s));
        return result.value_or(nullptr);
    }
    // Lets whatever the page would still start (refreshes, late loads) happen before the probes are read.
    void settle() {
        // The condition never holds, so the main loop runs for the whole 1.5 seconds. That
        // something does not happen cannot be waited for, only given time.
        main_queue::spin_until([] { return false; }, 1500ms);
    }

    test::TempHome home;
    test::TempDir dir;
    fs::path folder;
    test::LoopbackHttpServer probe;
    // Guards hits, the one record that is filled from the server's thread.
    std::mutex mutex;
    std::set<std::string> hits;
    std::vector<nlohmann::json> messages;
    std::vector<std::string> links;
    std::vector<std::string> loads;
};

// Runs the page twice: once with remote images allowed, to show that the probe would notice a
// request, then with them refused, where hits must stay empty. The second view stays open for the
// clicks, so these are judged on the same untouched page.
TEST_F(HostilePage, NothingRunsNothingLoadsNothingPosts) {
    // The control: with remote images allowed, the same page fetches its plain image, so the probe hears what
    // a view lets through; still no script of the page runs and no other remote load happens.
    {
        auto open = make_view(true);
        auto window = shown(*open);
        open->load("thread/body.html");
        // The script's report and the image request arrive independently, so both are awaited.
        // Only "/remote-image" has to come.
        ASSERT_TRUE(main_queue::spin_until([&] { return ready() && probe_hits().contains("/remote-image"); }, 60s));
        settle();
        // The listed paths are all image requests and are tolerated, not required. Anything else,
        // such as "/iframe", "/css-font" or "/onerror", fails the test.
        for (const auto& hit : probe_hits())
            EXPECT_TRUE(hit == "/remote-image" || hit == "/srcset" || hit == "/svg-image" || hit == "/css-background" ||
                        hit == "/inline-style" || hit == "/video-poster" || hit == "/preload")
                << "with images allowed the page still reached " << hit;
        window->unset_child();
    }
    {
        // The first view is already destroyed here. Without clearing, its hits would fail the
        // second run, and its report would make ready() true before the second page had loaded.
        std::lock_guard lock(mutex);
        hits.clear();
    }
    messages.clear();
    loads.clear();

    auto view = make_view(false);
    auto window = shown(*view);
    view->load("thread/body.html");
    ASSERT_TRUE(main_queue::spin_until([&] { return ready() && !loads.empty(); }, 60s));
    settle();

    EXPECT_EQ(probe_hits(), std::set<std::string>{}) << "remote loads left the view";
    // The single message is the probe script's. The head and body scripts each try to post one as
    // well, so a working channel for the page would raise the count.
    ASSERT_EQ(messages.size(), 1u) << nlohmann::json(messages).dump();
    // The page's scripts write their name into data-ran. The head script, for instance, would make
    // this "head-script"; empty means that the attribute was never set.
    EXPECT_EQ(messages[0]["body"]["probe_ready"], "") << "a page script or handler ran";
    EXPECT_EQ(messages[0]["body"]["has_body"], true);
    EXPECT_EQ(loads, std::vector<std::string>{"finished"});
    EXPECT_EQ(view->loaded_uri(), "vantorpage://page/thread/body.html");
    EXPECT_EQ(evaluate(*view, "document.location.href"), "vantorpage://page/thread/body.html");
    // The bridge lives in our world only: the page's own world has no channel to post to.
    std::optional<std::string> main_world;
    // Calls WebKit directly because the world name has to be null, which stands for the page's own
    // world. The script's length of -1 means that the text ends at its null character. If
    // window.webkit is missing, the && chain stops there and String() gives "undefined".
    webkit_web_view_evaluate_javascript(
        view->web_view(), "String(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.msg)",
        -1, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            // A failed evaluation still stores a text, so the wait below ends and the comparison
            // shows what went wrong instead of timing out.
            g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            *static_cast<std::optional<std::string>*>(data) = value ? jsc_value_to_string(value) : "no value";
        },
        &main_world);
    ASSERT_TRUE(main_queue::spin_until([&] { return main_world.has_value(); }, 60s));
    EXPECT_EQ(*main_world, "undefined");

    // Real clicks: the web link and the data link go out through the link hook without the view leaving the
    // page; the javascript link and the form do nothing at all.
    test::RealInput input(GTK_WIDGET(view->web_view()));
    ASSERT_TRUE(input.available());
    for (const char* id : {"javascript", "data", "web", "submit"}) {
        // Takes the click point from the live layout: 20 pixels in from the left edge, at half
        // height. The first link sits at left 0, top 300 and is 40 high, which gives (20, 320). An
        // error would come back as a string, which the is_array check catches and prints.
        auto box = evaluate(*view, std::string("(() => { const r = document.getElementById('") + id +
                                       "').getBoundingClientRect(); return [r.left + 20, r.top + r.height / 2]; })()");
        ASSERT_TRUE(box.is_array()) << box.dump();
        input.move(box[0].get<double>(), box[1].get<double>());
        input.button(1, true);
        input.button(1, false);
        main_queue::spin_until([] { return false; }, 300ms);  // one click at a time
    }
    // Two links are the expected total. Settling afterwards gives a third one, or a late request,
    // time to appear before the counts are compared.
    ASSERT_TRUE(main_queue::spin_until([&] { return links.size() >= 2; }, 60s));
    settle();
    auto handed_out = [&](const std::string& prefix) {
        return std::count_if(links.begin(), links.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    };
    // Exactly one each: a click handed out twice fails just as one that got lost.
    EXPECT_EQ(handed_out("data:text/html"), 1);
    EXPECT_EQ(handed_out(probe.url("/clicked-link")), 1);
    EXPECT_EQ(handed_out(probe.url("/form")), 0);
    EXPECT_EQ(probe_hits(), std::set<std::string>{});
    EXPECT_EQ(evaluate(*view, "document.location.href"), "vantorpage://page/thread/body.html");
    // getAttribute returns null for an attribute that was never set, so this also covers the
    // handlers the clicks might have started.
    EXPECT_EQ(evaluate(*view, "document.documentElement.getAttribute('data-ran')"), nullptr);
    EXPECT_EQ(messages.size(), 1u) << nlohmann::json(messages).dump();
    window->unset_child();
}

// Tries a path that climbs out, a link that leads out and a file that does not exist. Each must
// end in an error, not in silence, as the test waits for the load hook.
TEST_F(HostilePage, PagesOutsideTheFolderDoNotLoad) {
    auto view = make_view(false);
    auto window = shown(*view);
    for (const char* page : {"../secret.html", "linked.html", "missing.html"}) {
        loads.clear();
        view->load(page);
        ASSERT_TRUE(main_queue::spin_until([&] { return !loads.empty(); }, 60s)) << page;
        EXPECT_NE(loads[0], "finished") << page;
    }
    // The probe script reports from any document it runs in, so no message means that no page came
    // up in place of the refused ones.
    EXPECT_TRUE(messages.empty());
    loads.clear();
    // The same view then loads an ordinary page, which shows that the refusals were about the
    // paths and did not leave the view unusable.
    view->load("plain.html");
    ASSERT_TRUE(main_queue::spin_until([&] { return !loads.empty() && ready(); }, 60s));
    EXPECT_EQ(loads[0], "finished");
    window->unset_child();
}

// The page's own style sheet beside it applies (it is served with its type, which nosniff insists on).
TEST_F(HostilePage, OwnStyleSheetApplies) {
    std::ofstream(folder / "own.css") << "body { color: rgb(1, 2, 3); }";
    std::ofstream(folder / "styled.html") << "<!doctype html><link rel=\"stylesheet\" href=\"own.css\"><p>styled</p>";
    auto view = make_view(false);
    auto window = shown(*view);
    view->load("styled.html");
    ASSERT_TRUE(main_queue::spin_until([&] { return !loads.empty() && ready(); }, 60s));
    // The colour is one that an unstyled page would not have, so it can only come from own.css.
    EXPECT_EQ(evaluate(*view, "getComputedStyle(document.body).color"), "rgb(1, 2, 3)");
    window->unset_child();
}

}  // namespace
