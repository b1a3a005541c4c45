// The reader's pane over a real store and real thread pages: once a page says it is ready, a change to its
// thread renders it again, and an appearance change renders it with or without the dark style sheets.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Web/PageView.h"
#include "Reader/ui/CVTDetailFullWebViewController.h"
#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "ReaderWindow.h"
#include "RealInput.h"
#include "Store/Model/CVTAddress.h"
#include "Actions/Utility/CVTActionUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Render/ReaderRenderEnvironment.h"
#include "Reader/View/ReaderPageCommand.h"
#include "RenderCapture.h"
#include "TempHome.h"

#include <cmath>
#include <map>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

// Joins the store and renderer of the render environment to a real window, so a test can write to
// a thread and watch the page follow. Tests share one pattern: call make(), select threads, then
// wait with next_outcome(n), where n is how many page loads have already ended.
struct ReaderFollows : ReaderRenderEnvironment, ReaderWindow, ::testing::Test {
    void SetUp() override { open_window("org.vantor.test.follows"); }
    // The dark setting sits in a shared manager that outlives the fixture, so it is put back to
    // light here. Otherwise a dark test would leave its look to whichever test runs next.
    void TearDown() override {
        close_window();
        CVTHtmlManager::shared().set_dark_mode(false);
    }

    // Builds the controller with callbacks that capture this fixture, so the fixture has to
    // outlive the controller's use of them.
    std::shared_ptr<CVTDetailFullWebViewController> make() {
        CVTDetailFullWebViewController::Settings settings;
        settings.render_folder = render_folder();
        settings.rules_folder = rules.path();
        settings.page_script = reader_script();
        settings.page_time_out = 60000ms;
        // Counts render requests, not finished pages. An empty selection comes through here too,
        // with no threads to add, and raises the count like any other.
        settings.render = [this](const CVTReaderRenderRequest& request) {
            ++renders;
            auto op = make_op<CVTThreadMacWebDetailDataOperation>();
            for (const auto& thread : request.threads) op->threads.push_back(thread->object_id());
            op->current_folder = folders.at("INBOX");
            return std::static_pointer_cast<CVTOperation<CVTRenderResult>>(op);
        };
        // Read afresh on each call, so a test changes the look by setting the field; the
        // controller notices when it next asks.
        settings.dark_mode = [this] { return dark; };
        settings.run_action_info = [this](std::shared_ptr<CVTRunActionInfo> info) { actions.push_back(info); };
        settings.selected_folder = [this] { return main_record<CVTFolder>(folders.at("INBOX")); };
        return present(std::move(settings));
    }
    // Returns the body colour as the browser writes computed colours, such as "rgb(30, 30, 30)". A
    // failed script gives "error" and no answer in time gives "none", so neither can pass for a
    // colour.
    std::string page_body_colour(CVTDetailFullWebViewController& controller) {
        std::optional<std::string> colour;
        controller.my_web_view_current()->evaluate("getComputedStyle(document.body).backgroundColor", [&](auto value) {
            colour = value && value->is_string() ? value->template get<std::string>() : "error";
        });
        EXPECT_TRUE(main_queue::spin_until([&] { return colour.has_value(); }, 60s));
        return colour.value_or("none");
    }

    TempDir rules;
    // Set it before make() for a first page that is already dark, or before posting the appearance
    // notification for a page already shown.
    bool dark = false;
    int renders = 0;
    std::vector<std::shared_ptr<CVTRunActionInfo>> actions;
};

// A change to the shown thread updates its page in place (stars, unread marks, label chips); a message that came
// or went renders it again, and so does an appearance change, with or without the dark style sheets.
TEST_F(ReaderFollows, ThreadChangesUpdateThePageAndAppearanceRendersItAgain) {
    // Two messages, so that one can be removed later and the thread still has a page to show.
    auto id = stored_thread("Followed", {ThreadMessage{}, ThreadMessage{}});
    auto controller = make();
    controller->show_threads_now({main_record<CVTThread>(id)});
    ASSERT_EQ(next_outcome(0), "ready");
    ASSERT_TRUE(controller->thread_monitor);
    EXPECT_EQ(renders, 1);
    // A failed script becomes JSON null. That is not equal to true, so a condition polled through
    // page_reaches is simply asked again.
    auto evaluate = [&](const std::string& script) {
        std::optional<nlohmann::json> result;
        controller->my_web_view_current()->evaluate(script, [&](auto value) { result = value ? *value : nlohmann::json(); });
        EXPECT_TRUE(main_queue::spin_until([&] { return result.has_value(); }, 60s));
        return result.value_or(nullptr);
    };
    // Store changes reach the page some time after the write returns, so the condition is put to
    // the page repeatedly until it holds or 60 seconds pass.
    auto page_reaches = [&](const std::string& condition) {
        return main_queue::spin_until([&] { return evaluate(condition) == true; }, 60s);
    };
    // A property on window lives only as long as its document. Finding it again after the updates
    // proves the page was changed in place and not loaded anew.
    evaluate("window.same_document = true");
    // Makes three changes in one transaction and hands back the message's guid in the form used by
    // the page's data-guid attribute, which the selector below is built from.
    auto first = write([&](os::Transaction& t) {
        auto thread = t.fetch_existing<CVTThread>(id);
        auto message = CVTThreadUtility::messages_for_folder(*thread, nullptr).front();
        message->set_starred(1);
        message->set_unread(1);
        thread->add_to_folders(t.fetch_existing<CVTFolder>(folders.at("Label_1")));
        return page_form(message->zguid().value_or(""));
    });
    // Narrows the checks to the one changed article, so the other message's star or unread mark
    // cannot satisfy them.
    const std::string block = "document.querySelector('article[data-guid=\"" + first + "\"]')";
    EXPECT_TRUE(page_reaches(block + ".querySelector('.vr-star').style.opacity === '1' && " + block +
                             ".classList.contains('unread') && document.querySelectorAll('.vr-label').length === 1"));
    // Undoes the star and the label but leaves the message unread, which is why the next check
    // says nothing about the unread mark.
    write([&](os::Transaction& t) {
        auto thread = t.fetch_existing<CVTThread>(id);
        CVTThreadUtility::messages_for_folder(*thread, nullptr).front()->set_starred(0);
        thread->remove_from_folders(t.fetch_existing<CVTFolder>(folders.at("Label_1")));
    });
    // An unstarred message keeps its star element, faded to 0.2, so the check reads the opacity
    // and not whether the element exists.
    EXPECT_TRUE(page_reaches(block + ".querySelector('.vr-star').style.opacity === '0.2' && "
                             "document.querySelectorAll('.vr-label').length === 0"));
    // Asked only after both updates were seen on the page. The marker, the render count and the
    // outcome count must all agree that no second page was loaded.
    EXPECT_EQ(evaluate("window.same_document"), true);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(outcomes.size(), 1u);

    // A message gone from the thread needs a new page.
    write([&](os::Transaction& t) {
        // Removes the last message, while the edits above went to the first; one article is left
        // to count.
        t.remove(CVTThreadUtility::messages_for_folder(*t.fetch_existing<CVTThread>(id), nullptr).back());
    });
    ASSERT_EQ(next_outcome(1), "ready");
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(evaluate("document.querySelectorAll('article.vr-message').length"), 1);

    // Taken before the switch, so the comparison below can show that the dark colour is not one
    // the page had all along.
    auto light = page_body_colour(*controller);
    // The flag has to change before the post, because the controller asks for it in response to
    // the notification.
    dark = true;
    NotificationCenter::default_center().post("dark_mode_changed_noty");
    ASSERT_EQ(next_outcome(2), "ready");
    EXPECT_EQ(renders, 3);
    EXPECT_TRUE(CVTHtmlManager::shared().dark_mode());
    EXPECT_EQ(page_body_colour(*controller), "rgb(30, 30, 30)");
    EXPECT_NE(light, "rgb(30, 30, 30)");

    // Another selection stops following the old thread: its changes render nothing more.
    controller->show_threads_now({});
    // Showing no thread is a page load as well, so it adds both an outcome and a render.
    ASSERT_EQ(next_outcome(3), "ready");
    write([&](os::Transaction& t) {
        CVTThreadUtility::messages_for_folder(*t.fetch_existing<CVTThread>(id), nullptr).front()->set_starred(1);
    });
    NotificationCenter::default_center().post("dark_mode_changed_noty");  // a later event to wait behind
    ASSERT_EQ(next_outcome(4), "ready");
    // The five are the first page, the removed message, the switch to dark, the empty selection
    // and the second appearance post. A sixth would mean the write to the old thread was still
    // being followed.
    EXPECT_EQ(renders, 5);
}

namespace {
// The web view's page as drawn, as 0xAARRGGBB pixels of its visible region.
test::Pixels page_snapshot(WebKitWebView* view) {
    // Carries the result out of a C callback, which cannot capture. It lives on this function's
    // stack, hence the wait for done before it is read. A null texture with done set means the
    // snapshot failed.
    struct Box {
        GdkTexture* texture = nullptr;
        bool done = false;
    } box;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* box = static_cast<Box*>(data);
            box->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            box->done = true;
        },
        &box);
    EXPECT_TRUE(main_queue::spin_until([&] { return box.done; }, 60s));
    test::Pixels pixels;
    // A failed snapshot returns the pixels unfilled; the caller checks the height before indexing
    // them.
    if (!box.texture) return pixels;
    pixels.width = gdk_texture_get_width(box.texture);
    pixels.height = gdk_texture_get_height(box.texture);
    // One 32-bit word per pixel with rows packed tightly, matching the stride of width times 4
    // bytes passed to the download. The buffer must have its full size before GDK writes into it.
    pixels.data.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    gdk_texture_download(box.texture, reinterpret_cast<guchar*>(pixels.data.data()), std::size_t(pixels.width) * 4);
    // The finish call handed over a reference, released once the pixels are copied out.
    g_object_unref(box.texture);
    return pixels;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Alpha is ignored, so
// callers that care about opacity must check it themselves. For 0xff1e1e1e each channel is 30/255,
// about 0.118, which becomes about 0.013.
double luminance(uint32_t pixel) {
    auto channel = [&](int shift) {
        double c = double((pixel >> shift) & 0xff) / 255.0;
        // Undoes the sRGB gamma. Channel values up to 10 of 255 take the linear branch, and the
        // rest take the power curve.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}
}  // namespace

// In the dark look the page is dark to its bottom edge however short its thread, and a label chip's text
// stands out from the chip as drawn.
TEST_F(ReaderFollows, DarkPagesAreDarkToTheEdgeAndChipsReadable) {
    auto id = stored_thread("Dark", {ThreadMessage{}}, {"INBOX", "Label_1"});
    // Set before the controller exists, so the first page is already drawn dark and no
    // notification is needed.
    dark = true;
    auto controller = make();
    controller->show_threads_now({main_record<CVTThread>(id)});
    ASSERT_EQ(next_outcome(0), "ready");
    std::optional<nlohmann::json> chip;
    // Entries 0 to 3 are the chip's left, top, right and bottom; entry 4 is where the message list
    // ends. They are measured from the viewport's corner, as the snapshot is, and index its pixels
    // directly as long as one CSS pixel is one texture pixel.
    controller->my_web_view_current()->evaluate(
        "(() => { const r = document.querySelector('.vr-label').getBoundingClientRect(); "
        "return [r.left, r.top, r.right, r.bottom, document.querySelector('.vr-messages').getBoundingClientRect().bottom]; })()",
        [&](auto value) { chip = value ? *value : nlohmann::json(); });
    ASSERT_TRUE(main_queue::spin_until([&] { return chip.has_value(); }, 60s));
    ASSERT_TRUE(chip->is_array()) << chip->dump();

    auto pixels = page_snapshot(controller->my_web_view_current()->web_view());
    ASSERT_GT(pixels.height, 0);
    // The page's content ends well above the bottom of the view.
    ASSERT_LT((*chip)[4].get<double>(), pixels.height - 40);
    // Samples near the left edge, the middle and the right edge, three rows up from the bottom,
    // where only the page's background can be showing.
    for (int x : {2, pixels.width / 2, pixels.width - 3}) {
        auto bottom = pixels.at(x, pixels.height - 3);
        EXPECT_LT(luminance(bottom), 0.05) << std::hex << bottom;
        // A fully transparent pixel is 0x00000000 and would pass the luminance check as black, so
        // the alpha byte must also be full.
        EXPECT_EQ(bottom >> 24, 0xffu) << std::hex << bottom;
    }
    // The chip's own colour is the one most of its pixels have; its text is the pixel farthest from it.
    std::map<uint32_t, int> counts;
    // Leaves out the chip's outermost pixels, where its edge blends with the page. With a top of
    // 10.4 and a bottom of 28.4, y runs from 11 to 26.
    for (int y = int((*chip)[1].get<double>()) + 1; y < int((*chip)[3].get<double>()) - 1; ++y)
        for (int x = int((*chip)[0].get<double>()) + 1; x < int((*chip)[2].get<double>()) - 1; ++x) ++counts[pixels.at(x, y)];
    // The search for the commonest colour dereferences its result, which needs at least one entry.
    ASSERT_FALSE(counts.empty());
    auto background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    // Starts at 1, the ratio of a colour to itself and the lowest possible.
    double contrast = 1;
    for (auto& [pixel, count] : counts) {
        double a = luminance(pixel), b = luminance(background);
        // The lighter goes over the darker, so light text on a dark chip and the reverse are
        // measured alike. White on 0xff1e1e1e gives 1.05 / 0.063, about 16.7.
        contrast = std::max(contrast, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
    }
    // WCAG asks 4.5 to 1 for normal text. The best pixel is used because the smoothed edges of
    // letters blend into the chip and score lower.
    EXPECT_GT(contrast, 4.5) << std::hex << background;
}

// An emptied Trash deletes the shown thread's messages and so the thread: its page leaves the reader.
TEST_F(ReaderFollows, AThreadDeletedFromTheStoreLeavesThePage) {
    auto shown = stored_thread("Doomed", {ThreadMessage{}, ThreadMessage{}});
    auto controller = make();
    // Gives the number of messages on the page, or JSON null if the script fails, which equals no
    // count.
    auto articles = [&] {
        std::optional<nlohmann::json> count;
        controller->my_web_view_current()->evaluate("document.querySelectorAll('article.vr-message').length",
                                                    [&](auto value) { count = value ? *value : nlohmann::json(); });
        EXPECT_TRUE(main_queue::spin_until([&] { return count.has_value(); }, 60s));
        return count.value_or(nullptr);
    };
    controller->show_threads_now({main_record<CVTThread>(shown)});
    ASSERT_EQ(next_outcome(0), "ready");
    ASSERT_EQ(articles(), 2);

    write([&](os::Transaction& t) {
        for (auto& message : CVTThreadUtility::messages_for_folder(*t.fetch_existing<CVTThread>(shown), nullptr))
            CVTMessageUtility::delete_message(message, false, t);
    });
    ASSERT_EQ(next_outcome(1), "ready");
    // The controller must let go of the deleted record as well, not just load a page without its
    // messages.
    EXPECT_FALSE(controller->last_thread);
    EXPECT_EQ(articles(), 0);
}

// The page of no selection reports ready late, after the list selected a thread: that report is the page's
// before, and the thread's page still loads and stays on screen.
TEST_F(ReaderFollows, AReadyReportOfThePageBeforeLeavesTheSelectedThreadsPageToLoad) {
    auto selected = stored_thread("Selected late", {ThreadMessage{}, ThreadMessage{}});
    auto controller = make();
    controller->show_threads_now({});
    ASSERT_EQ(next_outcome(0), "ready");
    // Kept while the page of no selection is still on screen, because the late report below has to
    // name that page and not the thread's.
    auto void_page = controller->my_web_view_current()->loaded_uri();
    ASSERT_NE(void_page.find("void.html"), std::string::npos) << void_page;

    controller->show_threads_now({main_record<CVTThread>(selected)});
    // Delivered by hand straight after the selection, with no wait between, so it stands in for a
    // report from the earlier page that was still on its way.
    controller->receive_script_message("msg", {{"mac_doc_ready", "ready"}, {"page", void_page}});
    ASSERT_EQ(next_outcome(1), "ready");
    // Puts the article count and the presence of the no-selection text into one string, so "2
    // false" means both messages are shown and the empty page's text is gone.
    auto shown = [&] {
        std::optional<nlohmann::json> text;
        controller->my_web_view_current()->evaluate(
            "document.querySelectorAll('article.vr-message').length + ' ' + document.body.innerText.includes('No Message Selected')",
            [&](auto value) { text = value ? *value : nlohmann::json(); });
        EXPECT_TRUE(main_queue::spin_until([&] { return text.has_value(); }, 60s));
        return text->is_string() ? text->get<std::string>() : text->dump();
    };
    // The result of this wait is dropped because the check after it asks the page again, and on
    // failure prints what the page really held.
    main_queue::spin_until([&] { return shown() == "2 false"; }, 20s);
    EXPECT_EQ(shown(), "2 false");
}

// A real right click on an address, then on a message, pops up the menu built for what was clicked; its items
// run their actions with that address or message.
TEST_F(ReaderFollows, RightClicksOpenTheMenuOfWhatWasClicked) {
    auto id = stored_thread("Menus", {ThreadMessage{}});
    auto controller = make();
    controller->show_threads_now({main_record<CVTThread>(id)});
    ASSERT_EQ(next_outcome(0), "ready");

    test::RealInput input(GTK_WIDGET(controller->my_web_view_current()->web_view()));
    ASSERT_TRUE(input.available());
    // Clicks 2 pixels in from the element's left edge at half its height. The ASSERT inside leaves
    // only this lambda, not the test; a missed click then shows up as a menu that never appears.
    auto right_click = [&](const std::string& selector) {
        std::optional<nlohmann::json> box;
        controller->my_web_view_current()->evaluate(
            "(() => { const r = document.querySelector('" + selector +
                "').getBoundingClientRect(); return [r.left + 2, r.top + r.height / 2]; })()",
            [&](auto value) { box = value ? *value : nlohmann::json(); });
        EXPECT_TRUE(main_queue::spin_until([&] { return box.has_value(); }, 60s));
        ASSERT_TRUE(box->is_array()) << box->dump();
        input.move((*box)[0].get<double>(), (*box)[1].get<double>());
        input.button(3, true);
        input.button(3, false);
    };
    // Collects the labels from each section of the menu. Top-level entries that are not sections
    // add nothing.
    auto labels = [&] {
        std::vector<std::string> out;
        auto model = controller->context_menu()->get_menu_model();
        for (int s = 0; s < model->get_n_items(); ++s) {
            auto section = model->get_item_link(s, Gio::MenuModel::Link::SECTION);
            for (int i = 0; section && i < section->get_n_items(); ++i) {
                auto label = section->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VariantType("s"));
                out.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
            }
        }
        return out;
    };
    // Checks the pointer first, since the wait can ask before a menu exists.
    auto shown = [&] { return controller->context_menu() && controller->context_menu()->get_visible(); };

    right_click(".vr-address-full");
    ASSERT_TRUE(main_queue::spin_until(shown, 60s));
    EXPECT_EQ(labels().size(), CVTActionUtility::address_menu_infos().size());
    // Closed before the next right click, or shown() would already be true because of this menu.
    controller->context_menu()->popdown();
    // Runs the item through its action name, passing only the action type. The address must
    // therefore come from what the controller kept of the right click. The result is checked at
    // once because activation runs the handler directly.
    gtk_widget_activate_action(GTK_WIDGET(controller->view().gobj()), "reader.address-action", "s",
                               std::string(raw_value(cvt_action_type::copy_address)).c_str());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]->action_type, cvt_action_type::copy_address);
    ASSERT_TRUE(actions[0]->addresses && actions[0]->addresses->size() == 1);
    EXPECT_EQ(actions[0]->addresses->front()->mail(), "ann@example.com");

    right_click(".vr-content");
    ASSERT_TRUE(main_queue::spin_until(shown, 60s));
    auto message = CVTThreadUtility::messages_for_folder(*main_record<CVTThread>(id), nullptr).front();
    // Separators divide the menu into sections and are not items with labels, so they are taken
    // off the expected count: ten entries with two separators would give eight labels.
    EXPECT_EQ(labels().size(), CVTActionUtility::message_menu_infos(message).size() -
                                   std::ranges::count_if(CVTActionUtility::message_menu_infos(message),
                                                         [](const auto& i) { return i->action_type == cvt_action_type::separator; }));
    controller->context_menu()->popdown();
    gtk_widget_activate_action(GTK_WIDGET(controller->view().gobj()), "reader.message-action", "s",
                               std::string(raw_value(cvt_action_type::reply)).c_str());
    // The address action is still the first entry, so this one is the second.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1]->action_type, cvt_action_type::reply);
    ASSERT_TRUE(actions[1]->messages && actions[1]->messages->size() == 1);
    // Compares object ids, so the test does not depend on both sides holding the same record
    // instance.
    EXPECT_EQ(actions[1]->messages->front()->object_id(), message->object_id());
}
