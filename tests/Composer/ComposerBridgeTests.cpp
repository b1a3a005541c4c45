// The composer page bridge over the real editor page in a real WebKitGTK view: the calls into the page and
// their order, the decoded arguments, the page's answers and errors, the page's messages and their event
// order, and what reaches the log.
#include <glib.h>

#include "ComposerPageFixture.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "LogCapture.h"

namespace vantor::test {
namespace {

// Runs the composer controller and its page bridge against the live editor page and checks what
// the bridge recorded. The first three tests need no page: they check the command names, the
// choice of a page event and the log text. The others load a message and then compare the bridge's
// recorded calls and arguments, the reported errors and the message's HTML. Answers from the page
// come back through the main queue, so a test spins that queue before it checks them, and clears
// the records first when only later calls matter.
int lines_with(const LogCapture& log, const std::string& text) {
    auto all = log.lines();
    return int(std::count_if(all.begin(), all.end(), [&](const auto& line) { return line.find(text) != std::string::npos; }));
}

TEST(EditorCommand, RawValuesReadBackOnlyExactly) {
    EXPECT_EQ(editor_command_from_raw("style_with_css"), editor_command::style_with_css);
    EXPECT_EQ(editor_command_from_raw("justifyLeft"), editor_command::justify_left);
    EXPECT_EQ(editor_command_from_raw("cvt_command"), editor_command::command);
    // Near misses in letter case, a trailing space, hyphens for underscores and the empty string:
    // a lookup that trimmed or folded case would let one of them through.
    for (const char* near : {"Bold", "bold ", "justifyleft", "style-with-css", "", "insertHtml"})
        EXPECT_FALSE(editor_command_from_raw(near)) << near;
    // The loop takes style_with_css as the last enumerator; a command added after it would not be
    // checked here unless the bound moves with it.
    for (int i = 0; i <= int(editor_command::style_with_css); ++i) {
        auto command = editor_command(i);
        EXPECT_EQ(editor_command_from_raw(raw_value(command)), command) << i;
    }
}

TEST(ComposerPageEvents, FirstKnownKeyActsAndSelectionNeedsAnObject) {
    using Kind = ComposerPageEvent::Kind;
    // More than one known key still gives one event. Height beats ready in the first row although
    // ready sorts first among the parsed object's keys, so the order is the function's own. A
    // selection that is not an object is passed over, not refused: the third row falls through to
    // ready, and the fourth, with nothing else in it, gives no event.
    const struct {
        const char* body;
        std::optional<Kind> kind;
    } cases[] = {
        {R"({"composer_height_changed": 1, "composer_doc_ready": 1})", Kind::height_changed},
        {R"({"composer_doc_ready": 1, "composer_selection_changed": {"bold": 1}})", Kind::selection_changed},
        {R"({"composer_selection_changed": "x", "composer_doc_ready": 1})", Kind::doc_ready},
        {R"({"composer_selection_changed": 5})", std::nullopt},
        {R"({"other": 1})", std::nullopt},
        {R"("composer_doc_ready")", std::nullopt},
        {R"([{"composer_doc_ready": 1}])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto event = composer_page_event(nlohmann::json::parse(c.body));
        EXPECT_EQ(event ? std::optional<Kind>(event->kind) : std::nullopt, c.kind) << c.body;
    }
}

TEST(ComposerBridgeLog, ArgumentsAreDescribedBySizeOnly) {
    // The markup counts 3 bytes for the opening tag, 12 for the words and 4 for the closing tag,
    // which makes the 19 expected below. The command name and the number carry no text of the
    // message and appear as they are.
    nlohmann::json arguments = {{"command", "insert_html"}, {"html", "<p>secret words</p>"}, {"size", 24}};
    auto text = CVTComposerMacEditorJavascriptManager::describe_arguments(arguments);
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("insert_html"), std::string::npos) << text;
    EXPECT_NE(text.find("19 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("24"), std::string::npos) << text;
}

using ComposerBridge = ComposerPageTest;

TEST_F(ComposerBridge, PageReadyInitialisesAndStoresItsHtmlUnmodified) {
    // The capture starts before the page is opened, since the line about the loaded composer is
    // written during loading.
    LogCapture log;
    open("<p>Dear Ann,</p>");
    ASSERT_EQ(bridge->initialized.size(), 1u);
    EXPECT_EQ(bridge->initialized[0], nlohmann::json({{"focus", 0}}));
    EXPECT_EQ(message->html, "<p>Dear Ann,</p>");
    // The condition is never true, so this runs the main queue for the whole 300 ms. A late
    // read-back that wrongly marked the message as modified would show up in the two checks after
    // it.
    main_queue::spin_until([] { return false; }, 300ms);
    EXPECT_FALSE(message->is_modified());
    EXPECT_FALSE(message->is_ever_modified());
    // The page's own calls in order: initialise, then read the HTML back.
    ASSERT_GE(bridge->calls.size(), 2u);
    EXPECT_EQ(bridge->calls[0], "initialize");
    EXPECT_EQ(bridge->calls[1], "script cvt_html()");
    EXPECT_EQ(lines_with(log, "WK composer_loaded"), 1);
}

TEST_F(ComposerBridge, CommandsGoAfterFocusWithTheirArgumentsDecodedByThePage) {
    // A stored font or size becomes part of the initialisation arguments, so values left by
    // another test would change what this one sees. Both are removed again at the end for the same
    // reason.
    CVTPreferenceData::shared().remove_value("pref_composer_font_size");
    CVTPreferenceData::shared().remove_value("pref_composer_font_name");
    open("<p>plain words</p>");
    // Bold acts on the selection; with all the text selected the result is one bold run around
    // both words, which the HTML check below relies on.
    ASSERT_EQ(page_value("cvt_focus(); document.execCommand('selectAll'); true"), true);
    bridge->calls.clear();

    ASSERT_TRUE(command(editor_command::bold, nlohmann::json::object()));
    // Read-backs of the page's own changes may come between; the command follows its focus call.
    std::vector<std::string> order;
    for (const auto& call : bridge->calls)
        if (call == "focus" || call.starts_with("command ")) order.push_back(call);
    EXPECT_EQ(order, (std::vector<std::string>{"focus", "command bold"}));
    // The caller passed an empty object: the bridge itself adds the command's raw name to the
    // arguments. With a size given, as further down, both keys travel in the same object.
    EXPECT_EQ(bridge->sent.back(), nlohmann::json({{"command", "bold"}}));
    EXPECT_TRUE(html_holds("<b>plain words</b>")) << message->html;
    EXPECT_TRUE(message->is_modified() || main_queue::spin_until([&] { return message->is_modified(); }, 5s));

    ASSERT_TRUE(command(editor_command::style_with_css, {{"size", 24}}));
    EXPECT_EQ(bridge->sent.back(), nlohmann::json({{"size", 24}, {"command", "style_with_css"}}));
    EXPECT_TRUE(html_holds("font-size: 24px")) << message->html;
    ASSERT_TRUE(command(editor_command::style_with_css, {{"font", "Georgia"}}));
    EXPECT_TRUE(html_holds("Georgia")) << message->html;
    // Choices of font and size are remembered for the next composer's initialisation.
    EXPECT_EQ(CVTPreferenceData::shared().get_value("pref_composer_font_size"), PreferenceValue(24LL));
    // The two choices came from separate commands, yet both are present: setting the font did not
    // drop the size stored before it.
    EXPECT_EQ(controller->initialize_arguments(), nlohmann::json({{"focus", 0}, {"font", "Georgia"}, {"size", 24}}));

    // Text beyond ASCII arrives unchanged: Base64, then UTF-8, then JSON in the page.
    ASSERT_TRUE(page_value("cvt_focus(); document.execCommand('selectAll'); "
                           "window.getSelection().collapseToEnd(); true") == true);
    // Two-byte and three-byte characters, both kinds of quote and a backslash: each could be
    // damaged or end a string early if the arguments were pasted into the script as plain text.
    ASSERT_TRUE(command(editor_command::insert_html, {{"html", "<p>Grüße, 日本 \"quoted\" 'single' \\ back</p>"}}));
    EXPECT_TRUE(html_holds("Grüße, 日本 \"quoted\" 'single' \\ back")) << message->html;
    CVTPreferenceData::shared().remove_value("pref_composer_font_size");
    CVTPreferenceData::shared().remove_value("pref_composer_font_name");
}

TEST_F(ComposerBridge, ErrorsOfThePageAndOfTheEvaluationAreShownNotCompleted) {
    LogCapture log;
    // Before the page has loaded "cvt_focus()" fails: no command follows and the completion never runs.
    make_controller();
    // The message is loaded by hand and the command sent with no wait for page_ready(), so that
    // the focus call meets a page without its script.
    message->composer_folder = folders.path() / "composer";
    std::filesystem::create_directories(*message->composer_folder);
    message->html = ComposerPage::page_with_content("<p>text</p>", composer_appearance::light);
    controller->load_composer_message(message);
    bool completed = false;
    controller->execute_command(editor_command::bold, nlohmann::json::object(),
                                [&](const nlohmann::json&, const std::optional<CVTError>&) { completed = true; });
    EXPECT_TRUE(main_queue::spin_until([&] { return lines_with(log, "evaluateJavaScript cvt_focus() error") > 0; }, 10s));
    EXPECT_FALSE(completed);
    EXPECT_EQ(std::count(bridge->calls.begin(), bridge->calls.end(), "command bold"), 0);
    // From here on the page must be loaded, or the next command would fail at its focus call and
    // never reach the page's own refusal.
    ASSERT_TRUE(main_queue::spin_until([&] { return controller->page_ready(); }, 30s));

    // The page answers {"error": text} for a command it does not carry out: "Invalid Action", no completion.
    EXPECT_FALSE(command(editor_command::font_name, {{"html", "<b>private</b>"}}, 2s));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].is(js_error::invalid_action));
    EXPECT_EQ(lines_with(log, "internal evaluateJavaScriptEncoded "), 1);
    bool ends_in_text = false;
    for (const auto& line : log.lines()) {
        if (line.find("internal evaluateJavaScriptEncoded ") == std::string::npos) continue;
        // The line must end with the page's answer, which names the command by its raw value,
        // while the HTML passed as an argument must not appear anywhere in it.
        ends_in_text = line.ends_with(" -> unknown command fontName");
        EXPECT_EQ(line.find("private"), std::string::npos) << "page text in the log: " << line;
    }
    EXPECT_TRUE(ends_in_text);

    // Arguments that are no JSON text (not UTF-8) are refused before anything is evaluated.
    errors.clear();
    // Nothing spins the queue between this call and the checks, so the refusal has to be reported
    // before send_command returns. There is no completion here; the error arrives through the
    // fixture's list.
    bridge->send_command(editor_command::insert_html, {{"html", std::string("\xff\xfe")}}, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(lines_with(log, "cannot execute command "), 1);
}

TEST_F(ComposerBridge, PageMessagesAreReadInTheirOrderAndNonObjectsRefused) {
    LogCapture log;
    open("<p>text</p>");
    bridge->calls.clear();
    bridge->initialized.clear();

    // Both keys are present and height wins: the page's HTML is read back, and the ready key
    // beside it does not initialise the page a second time.
    controller->did_receive_script_message("cmsg", nlohmann::json::parse(R"({"composer_height_changed": 1, "composer_doc_ready": 1})"));
    main_queue::spin_until([&] { return !bridge->calls.empty(); }, 5s);
    EXPECT_EQ(bridge->calls, std::vector<std::string>{"script cvt_html()"});
    EXPECT_TRUE(bridge->initialized.empty());

    bridge->calls.clear();
    // The selection is a string, so the ready key acts instead and the page is initialised once
    // more.
    controller->did_receive_script_message("cmsg", nlohmann::json::parse(R"({"composer_selection_changed": "x", "composer_doc_ready": 1})"));
    main_queue::spin_until([&] { return bridge->initialized.size() == 1; }, 5s);
    EXPECT_EQ(bridge->initialized.size(), 1u);
    ASSERT_TRUE(main_queue::spin_until([&] { return controller->page_ready(); }, 10s));

    controller->did_receive_script_message("cmsg", "composer_doc_ready");
    controller->did_receive_script_message("clog", 5);
    controller->did_receive_script_message("clog", nlohmann::json::parse(R"({"err": "a", "log": "b"})"));
    // A ready message under a handler name the controller does not know must be ignored; the count
    // of initialisations at the end stays at one.
    controller->did_receive_script_message("other", nlohmann::json::parse(R"({"composer_doc_ready": 1})"));
    auto lines = log.lines();
    std::vector<std::string> page_lines;
    // Going through the log line by line, and through the prefixes inside that, keeps the order in
    // which the lines were written, so the comparison also proves that the error comes before the
    // log text.
    for (const auto& line : lines)
        for (const char* prefix : {"CWK msg not a dict", "CWK log not a dict", "CWK err a", "CWK log b"})
            if (line.find(prefix) != std::string::npos) page_lines.push_back(prefix);
    EXPECT_EQ(page_lines, (std::vector<std::string>{"CWK msg not a dict", "CWK log not a dict", "CWK err a", "CWK log b"}));
    EXPECT_EQ(bridge->initialized.size(), 1u);
}

TEST_F(ComposerBridge, RepliesOpenWithTheCaretInTheBody) {
    open("<p>above</p><blockquote class=\"blockquote_class\"><div>quoted</div></blockquote>", composer_type::reply);
    ASSERT_FALSE(bridge->initialized.empty());
    // A reply asks for focus with 1, where the message opened with the default type above sends 0.
    EXPECT_EQ(bridge->initialized[0]["focus"], 1);
    EXPECT_EQ(page_value("document.activeElement === document.getElementById('vantor_editor')"), true);
}

TEST_F(ComposerBridge, LinksOpenOutsideOrNowhereAndThePageStays) {
    open("<p><a href=\"https://example.com/a\">web</a> <a href=\"mailto:ann@example.com?attach=/etc/passwd\">mail</a></p>");
    const auto page = controller->composer_wk_view()->page().loaded_uri();
    controller->decide_link("https://example.com/a");
    controller->decide_link("HTTP://example.com/b");
    // Only the address is handed on: everything from the question mark is dropped, so a link
    // cannot name a file to attach.
    controller->decide_link("mailto:ann@example.com?attach=/etc/passwd&subject=x");
    controller->decide_link("file:///etc/passwd");
    controller->decide_link("javascript:alert(1)");
    controller->decide_link("vantorpage://page/other.html");
    // Web links go out exactly as written, with the scheme matched in any letter case. The file,
    // script and page addresses open nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "HTTP://example.com/b", "mailto:ann@example.com"}));
    EXPECT_EQ(controller->composer_wk_view()->page().loaded_uri(), page);
}

TEST_F(ComposerBridge, ASignatureChangeReportsWhetherThePageTookIt) {
    open("<p>text</p>");
    // The outer optional tells whether the callback ran, the inner one whether it brought an
    // error. A successful swap is therefore an outer value holding an empty inner one.
    std::optional<std::optional<CVTError>> answer;
    bridge->change_signature("<div>Ann</div>", [&](const std::optional<CVTError>& error) { answer = error; });
    ASSERT_TRUE(main_queue::spin_until([&] { return answer.has_value(); }, 10s));
    EXPECT_FALSE(answer->has_value());

    // A page that cannot take the signature: the caller hears the error, and the user sees it.
    ASSERT_EQ(page_value("cvt_command = function() { throw new Error('broken'); }; true"), true);
    // Without the reset the next wait would end at once on the first swap's answer.
    answer.reset();
    bridge->change_signature("<div>Bob</div>", [&](const std::optional<CVTError>& error) { answer = error; });
    ASSERT_TRUE(main_queue::spin_until([&] { return answer.has_value(); }, 10s)) << "a failed swap never answered";
    EXPECT_TRUE(answer->has_value());
    EXPECT_FALSE(errors.empty());
}

// The swap's focus call fails before the page has loaded and once its web process is gone: the caller hears
// the error either way, so the sender can be put back.
TEST_F(ComposerBridge, AFailedFocusBeforeASignatureSwapIsReported) {
    auto swap = [&](const std::string& html) {
        std::optional<std::optional<CVTError>> answer;
        bridge->change_signature(html, [&](const std::optional<CVTError>& error) { answer = error; });
        EXPECT_TRUE(main_queue::spin_until([&] { return answer.has_value(); }, 10s)) << "the swap never answered";
        // An empty result means the page took the signature. A swap that never answers also
        // returns empty, but the expectation above has already failed by then.
        return answer.value_or(std::nullopt);
    };
    make_controller();
    message->composer_folder = folders.path() / "composer";
    std::filesystem::create_directories(*message->composer_folder);
    message->html = ComposerPage::page_with_content("<p>text</p>", composer_appearance::light);
    controller->load_composer_message(message);
    EXPECT_TRUE(swap("<div>Early</div>").has_value()) << "before the page loaded";
    ASSERT_TRUE(main_queue::spin_until([&] { return controller->page_ready(); }, 30s));
    EXPECT_FALSE(swap("<div>Ann</div>").has_value());
    // This comes last because nothing after it can use the page.
    webkit_web_view_terminate_web_process(controller->composer_wk_web_view()->web_view());
    EXPECT_TRUE(swap("<div>Gone</div>").has_value()) << "with the web process gone";
}

// A command whose answer comes after the editor closed completes nothing.
TEST_F(ComposerBridge, ACommandAnsweredAfterTheEditorClosedCompletesNothing) {
    open("<p>text</p>");
    bool completed = false;
    controller->execute_command(editor_command::bold, nlohmann::json::object(),
                                [&](const nlohmann::json&, const std::optional<CVTError>&) { completed = true; });
    // The command is on its way to the page: the editor closes before the answer comes back.
    ASSERT_TRUE(main_queue::spin_until([&] { return std::count(bridge->calls.begin(), bridge->calls.end(), "command bold") == 1; }, 10s));
    // Closing only after the command was recorded matters: closed any earlier, the editor might
    // still be waiting for the focus call, and no command's answer would be under way.
    controller->close();
    main_queue::spin_until([] { return false; }, 500ms);
    EXPECT_FALSE(completed);
}

TEST_F(ComposerBridge, ALateAnswerForAClosedEditorChangesNothing) {
    open("<p>first</p>");
    // A read-back the page asked for while it settled, still on its way, would read the change below.
    ASSERT_TRUE(main_queue::spin_until([&] { return bridge->unanswered() == 0; }, 10s));
    // Read-backs asked while the editor is open (the page's own after the change, and one asked here) answer
    // only after it closed: the message keeps what it had.
    bridge->hold_answers = true;
    // The page now differs from the message, so a read-back that got through after closing would
    // replace the first text and be noticed. Holding answers does not stop page_value, which still
    // has to return here.
    ASSERT_EQ(page_value("document.getElementById('vantor_editor').innerHTML = '<p>changed</p>'; true"), true);
    controller->did_receive_script_message("cmsg", nlohmann::json::parse(R"({"composer_height_changed": 1})"));
    auto kept = message;
    ASSERT_TRUE(main_queue::spin_until([&] { return !bridge->held.empty(); }, 5s));
    // The order is the point of the test: an answer is already held, the editor closes, and only
    // then is the answer let go.
    controller->close();
    bridge->hold_answers = false;
    bridge->release_held_answers();
    main_queue::spin_until([] { return false; }, 200ms);
    EXPECT_EQ(kept->html, "<p>first</p>");
    EXPECT_FALSE(kept->is_modified());
    bool completed = false;
    // A command given after closing is dropped quietly: it neither completes nor reports an error.
    controller->execute_command(editor_command::bold, nlohmann::json::object(),
                                [&](const nlohmann::json&, const std::optional<CVTError>&) { completed = true; });
    main_queue::spin_until([] { return false; }, 300ms);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace vantor::test
