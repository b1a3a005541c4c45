/*
 * Builds one static page for printing from a thread or a single message. The run method asks
 * print_messages for the records, makes sure the owning thread's render folder exists, fills the
 * message template once per record and joins the blocks. The joined blocks then go into the table
 * template, and write_print_page stores the result. An empty selection or a message without a
 * thread throws before the folder is created.
 */
#include "CVTPrintDataOperation.h"

#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/PageFiles.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace fs = std::filesystem;

// A set thread decides alone: when its record is gone the result is empty, and message is not
// tried instead.
std::vector<std::shared_ptr<CVTMessage>> CVTPrintDataOperation::print_messages(os::Transaction& transaction) const {
    if (thread) {
        auto record = transaction.fetch_existing<CVTThread>(*thread);
        if (!record) return {};
        auto folder = current_folder ? transaction.fetch_existing<CVTFolder>(*current_folder) : nullptr;
        return CVTThreadUtility::messages_for_folder(*record, folder);
    }
    if (message) {
        if (auto record = transaction.fetch_existing<CVTMessage>(*message)) return {record};
    }
    return {};
}

fs::path CVTPrintDataOperation::run(os::Transaction& transaction) {
    auto messages = print_messages(transaction);
    if (messages.empty()) throw CVTError(data_error::missing_data);
    auto owner = messages.front()->thread();
    if (!owner) throw CVTError(data_error::missing_thread);
    fs::path folder = CVTPathUtility::render_file_path(*owner);
    std::error_code ec;
    // The folder has to exist before the bodies are rendered, since their images are copied into
    // it. A folder that is already there leaves ec clear.
    fs::create_directories(folder, ec);
    if (ec) throw CVTError::platform(error_domain::file, ec.value(), ec.message() + ": " + folder.string());

    auto& html = CVTHtmlManager::shared();
    auto table = html.template_html(html_template_kind::print_table);
    auto block_template = html.template_html(html_template_kind::print_message);
    // The same two flags go to html_for_message below and have to match, because a prepared body
    // is used as it is.
    PreparedBodies bodies(messages, false, true);
    std::string body;
    for (const auto& message : messages) {
        auto values = CVTHtmlRenderUtility::header_values(message.get(), false, true);
        values.emplace_back("#MESSAGE_CONTENTX#",
                            html.inline_style_html() +
                                CVTHtmlRenderUtility::html_for_message(*message, folder, false, true, &bodies).html());
        body += fill_template(block_template, values);
    }
    auto values = CVTHtmlRenderUtility::header_values(messages.front().get(), true, false);
    values.emplace_back("#CONTENT_SECURITY_POLICY#", page_files::content_security_policy(false));
    values.emplace_back("#TABLE_CONTENTX_END#", body);
    return write_print_page(fill_template(table, values), folder);
}

fs::path CVTPrintDataOperation::write_print_page(const std::string& page, const fs::path& folder) {
    return page_files::write_page(folder, "body_print.html", page);
}

}  // namespace vantor
