/*
 * Turns the reader's selection into one page file and returns its path or the error that stopped
 * it. create_html picks the case: the inbox picture page, the page for several threads, the page
 * for no selection, or a thread's own page. The first three go through shared_page, which turns
 * exceptions into error results, and land in the common render folder. A thread's page is built in
 * steps, from shown_messages through render_thread_blocks and table_html to write_body, and lands
 * in that thread's folder. The message list keeps one entry per message but holds null for hidden
 * ones, so its size gives the counts while shown_positions says which entries may be dereferenced.
 */
#include "CVTThreadMacWebDetailDataOperation.h"

#include <set>

#include "Content/Html/HtmlEscape.h"
#include "Content/Neighbours/CVTPendingActions.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/Localization.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/PageFiles.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {
// The page's head values: its policy, by whether remote images may load.
TemplateValues page_values(int load_remote_images) {
    // Exactly 1 lets remote images load; 0 and other values give the policy without them.
    return {{"#CONTENT_SECURITY_POLICY#", page_files::content_security_policy(load_remote_images == 1)}};
}

// Does no error handling of its own: it is called inside shared_page or create_html's try block,
// which make an error result of an exception.
CVTRenderResult written(const fs::path& folder, const std::string& name, const std::string& text) {
    return CVTRenderResult::of_file(page_files::write_page(folder, name, text).string());
}

// A colour a page can take as it is: "#" and three, four, six or eight hex digits.
bool is_colour(std::string_view colour) {
    // The length is tested first, so front() is not reached on an empty string. Five and seven
    // digits pass this range and are turned away below.
    if (colour.size() < 4 || colour.size() > 9 || colour.front() != '#') return false;
    auto digits = colour.size() - 1;
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return false;
    return colour.substr(1).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The chip's text colour: white on a dark label colour, dark grey on a light one.
std::string chip_text_colour(std::string_view background) {
    if (!is_colour(background)) return "";  // the style sheet's own, light or dark
    // Gives channel i (0 red, 1 green, 2 blue) as 0 to 1. Short forms double their digit: "#f80"
    // has green "88", 136 / 255 or about 0.53. Long forms take two digits: "#336699" has green
    // "66", 102 / 255 = 0.4. Alpha digits are ignored, and is_colour has already ensured that stoi
    // gets hex digits.
    auto channel = [&](int i) {
        bool short_form = background.size() <= 5;
        auto hex = short_form ? std::string(2, background[1 + i]) : std::string(background.substr(1 + 2 * i, 2));
        return std::stoi(hex, nullptr, 16) / 255.0;
    };
    // The weights add up to 1, so the sum stays between 0 and 1. "#336699" gives 0.060 + 0.235 +
    // 0.068, about 0.36, and white text; "#ffcc00" gives 0.299 + 0.470 + 0, about 0.77, and dark
    // grey.
    double luminance = 0.299 * channel(0) + 0.587 * channel(1) + 0.114 * channel(2);
    return luminance < 0.55 ? "#ffffff" : "#222222";
}

// A folder type not listed here, including one added to the enum later, gets no chip until it is
// given a case.
bool shows_as_chip(folder_type type) {
    switch (type) {
        case folder_type::inbox: case folder_type::draft: case folder_type::spam: case folder_type::trash:
        case folder_type::all_mail: case folder_type::generic: return true;
        default: return false;
    }
}

// The positions of n messages that a thread page shows: the first and the newest two.
std::vector<std::size_t> shown_positions(std::size_t n) {
    // The growing thresholds keep short threads free of duplicates: one message gives 0, two give
    // 0 and 1, three give 0, 2 and 1, five give 0, 4 and 3. The order is not the page's order.
    std::vector<std::size_t> shown;
    if (n >= 1) shown.push_back(0);
    if (n >= 2) shown.push_back(n - 1);
    if (n >= 3) shown.push_back(n - 2);
    return shown;
}

// Every position of the thread's messages for the page, with records only where the page shows one: a long
// thread's other messages are read when it is expanded.
std::vector<std::shared_ptr<CVTMessage>> shown_messages(os::Transaction& transaction,
                                                        const std::vector<std::int64_t>& rows) {
    // Sized to the whole thread, with null where no record is read, so that indexes and size()
    // still match the thread.
    std::vector<std::shared_ptr<CVTMessage>> messages(rows.size());
    auto shown = shown_positions(rows.size());
    if (shown.empty()) return messages;
    std::vector<std::int64_t> wanted;
    for (auto i : shown) wanted.push_back(rows[i]);
    auto records = transaction.records_for(transaction.model().named(CVTMessage::entity_name), wanted);
    // Records are matched to positions by index below, which relies on one record per wanted row
    // in the same order. With a different count the pairing would be wrong, so the list comes back
    // empty and create_html shows the page of no selection.
    if (records.size() != wanted.size()) {  // rows read in this same transaction: not expected
        log_error("thread page: a shown message has no record");
        return {};
    }
    for (std::size_t k = 0; k < shown.size(); ++k)
        messages[shown[k]] = std::static_pointer_cast<CVTMessage>(records[k]);
    return messages;
}

// Runs the page builder and makes every CVTError or standard exception a result. A CVTError is
// handed on unchanged; other exceptions keep just their text, in a file-domain error with code 0.
template <class Page>
CVTRenderResult shared_page(Page page) {
    try {
        return page();
    } catch (const CVTError& failure) {
        log_error("error in void_render " + failure.localized_description());
        return CVTRenderResult::of_error(failure);
    } catch (const std::exception& failure) {
        log_error(std::string("error in void_render ") + failure.what());
        return CVTRenderResult::of_error(CVTError::platform(error_domain::file, 0, failure.what()));
    }
}
}  // namespace

CVTRenderResult CVTThreadMacWebDetailDataOperation::run(os::Transaction& transaction) {
    return create_html(transaction);
}

CVTRenderResult CVTThreadMacWebDetailDataOperation::vantor_render(const fs::path& render_folder,
                                                                   const std::optional<std::string>& picture,
                                                                   const std::optional<std::string>& credit) {
    return shared_page([&] {
        auto& html = CVTHtmlManager::shared();
        auto values = page_values(0);
        values.emplace_back("#INBOX_VANTOR_CREDIT#", escape_html_attribute(credit.value_or("")));
        values.emplace_back("#NO_MESSAGES#", escape_html_text(_("No Messages")));
        if (picture) {
            // The picture is optional, so a failed copy is caught here and does not reach
            // shared_page, which would replace the whole page with an error.
            try {
                auto assets = html.render_assets_path();
                if (assets) {
                    auto copy = fs::path(CVTHtmlManager::copy_to_render_assets(*assets, *picture)).filename();
                    // The key is the picture's file name as the template has it, not a "#...#"
                    // mark. The value is built from the copy's bare file name, as the folder part
                    // is dropped above.
                    values.emplace_back("inbox_vantor_screen.jpg",
                                        escape_html_attribute(page_files::file_url(copy.string())));
                }
            } catch (const std::exception&) {
                // The page shows the picture it ships with.
            }
        }
        return written(render_folder, "vantor.html",
                       fill_template(html.template_html(html_template_kind::inbox_vantor), values));
    });
}

CVTRenderResult CVTThreadMacWebDetailDataOperation::void_render(const fs::path& render_folder) {
    return shared_page([&] {
        auto values = page_values(0);
        values.emplace_back("#NO_MESSAGE_SELECTED#", escape_html_text(_("No Message Selected")));
        auto text = CVTHtmlManager::shared().template_html(html_template_kind::no_message_selected);
        return written(render_folder, "void.html", fill_template(text, values));
    });
}

CVTRenderResult CVTThreadMacWebDetailDataOperation::multiple_render(const fs::path& render_folder,
                                                                     std::size_t count) {
    return shared_page([&] {
        auto values = page_values(0);
        // The sentence is escaped before the count's markup goes into it.
        auto sentence = escape_html_text(_("%s conversations selected"));
        // A translation without "%s" is shown as it stands, without the count.
        if (auto at = sentence.find("%s"); at != std::string::npos)
            sentence.replace(at, 2, "<span class=\"vr-count\">" + std::to_string(count) + "</span>");
        values.emplace_back("#CONVERSATIONS_SELECTED#", sentence);
        auto text = CVTHtmlManager::shared().template_html(html_template_kind::multi_message);
        return written(render_folder, "multiple.html", fill_template(text, values));
    });
}

// Blocks are split around the place of the hidden messages. With five messages, first holds
// position 0, positions 1 and 2 are hidden, and remaining holds 3 and then 4. With two, first
// holds 0 and remaining holds 1.
CVTThreadMacWebDetailDataOperation::Blocks CVTThreadMacWebDetailDataOperation::render_thread_blocks(
    const std::vector<std::shared_ptr<CVTMessage>>& messages, const fs::path& folder, int load_remote_images) {
    Blocks blocks;
    auto n = messages.size();
    if (n == 0) return blocks;
    std::vector<const CVTMessage*> shown;
    for (auto i : shown_positions(n)) shown.push_back(messages[i].get());
    // All shown bodies are prepared together before the first block is built, and each block then
    // takes its own from here. The flag for remote images has to agree with the value given to
    // message_html.
    PreparedBodies bodies(shown, load_remote_images == 1, false);
    // The newest message is rendered visible and selected and cannot be toggled; the others start
    // closed and can be. The entry is dereferenced, so index has to be a position that
    // shown_positions returns.
    auto block = [&](std::size_t index, bool newest) {
        return CVTHtmlRenderUtility::message_html(*messages[index], folder, newest, !newest, newest,
                                                  load_remote_images, &bodies);
    };
    // A single message is the newest one and goes into remaining alone, leaving first empty
    // instead of showing it twice.
    if (n >= 2) blocks.first = block(0, false);
    blocks.has_hidden = n >= 4;
    if (n >= 3) blocks.remaining = block(n - 2, false);
    blocks.remaining += block(n - 1, true);
    return blocks;
}

std::string CVTThreadMacWebDetailDataOperation::table_html(const Blocks& blocks,
                                                           const std::vector<std::shared_ptr<CVTMessage>>& messages,
                                                           const CVTThread& thread,
                                                           const std::shared_ptr<CVTFolder>& folder,
                                                           int load_remote_images) {
    auto n = messages.size();
    // The page's header comes from the first message, which always has a record when the thread is
    // not empty. An empty list passes null, for which header_values throws missing_message.
    auto values = CVTHtmlRenderUtility::header_values(messages.empty() ? nullptr : messages.front().get(), true, false);
    auto page = page_values(load_remote_images);
    values.insert(values.end(), page.begin(), page.end());
    values.emplace_back("#LABELSX#", labels_html(thread, folder));
    values.emplace_back("#TABLE_CONTENTX_START#", blocks.first);
    values.emplace_back("#BUTTON_EXPAND_THREAD_SHOW#", blocks.has_hidden ? "1" : "0");
    // Three messages are always shown, so five give "2". The test also keeps the unsigned
    // subtraction from wrapping round in shorter threads, and it matches the condition for
    // has_hidden.
    values.emplace_back("#EXPAND_N_MESSAGES#", n >= 4 ? std::to_string(n - 3) : std::string());
    values.emplace_back("#COUNT_MESSAGES#", std::to_string(n));
    values.emplace_back("#TABLE_CONTENTX_END#", blocks.remaining);
    return fill_template(CVTHtmlManager::shared().template_html(html_template_kind::table), values);
}

CVTRenderResult CVTThreadMacWebDetailDataOperation::write_body(const std::string& page, const fs::path& folder) {
    return written(folder, "body.html", page);
}

std::string CVTThreadMacWebDetailDataOperation::labels_html(const CVTThread& thread,
                                                            const std::shared_ptr<CVTFolder>& current_folder) {
    // Folders are compared by address, so keep_alive holds their owners until the end: a freed
    // folder's address could otherwise be reused by another folder and hide the wrong label.
    std::set<const CVTFolder*> removing;
    std::vector<std::shared_ptr<CVTFolder>> keep_alive;
    for (const auto& action : CVTPendingActions::pending_thread_actions(thread))
        for (auto& folder : action->action_folders_remove()) {
            removing.insert(folder.get());
            keep_alive.push_back(folder);
        }
    auto chip = CVTHtmlManager::shared().template_html(html_template_kind::table_label);
    auto current_zguid = current_folder ? current_folder->zguid() : std::nullopt;
    std::string out;
    for (const auto& folder : CVTThreadUtility::sorted_folders(thread)) {
        if (folder->zguid() == current_zguid) continue;
        if (current_folder && folder->folderType() == current_folder->folderType()) continue;
        if (removing.contains(folder.get())) continue;
        auto type = folder->folderType_case();
        // A stored type that has no enum case is left out too.
        if (!type || !shows_as_chip(*type)) continue;
        // Gmail's own pair of colours; a label without a text colour gets one readable on its background.
        auto background = folder->folder_bg_color().value_or("");
        auto text = folder->folder_color().value_or("");
        // Both colours go into the template unescaped, which is why each has to pass is_colour or
        // be replaced. Without a valid background the text colour is dropped as well, and both are
        // left to the style sheet. With background "#ffcc00" and no valid text colour, the text
        // becomes "#222222".
        if (!is_colour(background)) background.clear();
        if (background.empty() || !is_colour(text)) text = chip_text_colour(background);
        out += fill_template(chip, {{"#LABELX#", escape_html_text(CVTFolderUtility::folder_name(folder.get()))},
                                    {"#FOLDERIDX#", escape_html_attribute(folder->zguid().value_or(""))},
                                    {"#BGCOLOR#", background},
                                    {"#FGCOLOR#", text}});
    }
    return out;
}

// The order of the tests matters: inbox_vantor wins over selected threads, and the number of
// threads is checked before front() is used. A thread deleted since it was selected gives the page
// of no selection, not an error.
CVTRenderResult CVTThreadMacWebDetailDataOperation::create_html(os::Transaction& transaction) {
    const auto& render = CVTConfig::shared().app_render_path;
    if (!render) return CVTRenderResult::of_error(CVTError(render_error::missing_render_path));
    fs::path render_folder = *render;
    if (inbox_vantor) return vantor_render(render_folder, inbox_vantor_image_path, inbox_vantor_credit);
    if (threads.size() >= 2) return multiple_render(render_folder, threads.size());
    if (threads.empty()) return void_render(render_folder);
    auto thread = transaction.fetch_existing<CVTThread>(threads.front());
    if (!thread) return void_render(render_folder);
    std::shared_ptr<CVTFolder> folder = current_folder ? transaction.fetch_existing<CVTFolder>(*current_folder) : nullptr;
    auto messages = shown_messages(transaction, CVTThreadUtility::message_rows_for_folder(transaction, *thread, folder));
    // Reached when the thread has no messages for this folder, or when shown_messages could not
    // match its records.
    if (messages.empty()) return void_render(render_folder);
    try {
        fs::path page_folder = CVTPathUtility::render_file_path(*thread);
        std::error_code ec;
        // Has to come before the blocks are rendered, because rendering them puts attachment files
        // into this folder. The error_code form lets the failure be reported with the folder's
        // path.
        fs::create_directories(page_folder, ec);
        if (ec) throw CVTError::platform(error_domain::file, ec.value(), ec.message() + ": " + page_folder.string());
        auto blocks = render_thread_blocks(messages, page_folder, load_remote_images);
        return write_body(table_html(blocks, messages, *thread, folder, load_remote_images), page_folder);
    } catch (const CVTError& failure) {
        vantor::log_error("error in creating html " + failure.localized_description());
        return CVTRenderResult::of_error(failure);
    } catch (const std::exception& failure) {
        vantor::log_error(std::string("error in creating html ") + failure.what());
        return CVTRenderResult::of_error(CVTError::platform(error_domain::file, 0, failure.what()));
    }
}

}  // namespace vantor
