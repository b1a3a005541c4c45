// The diagnostic exports of the reader's page: the whole page, or one message of it, written as HTML into the
// Downloads folder under a fixed name and shown in the file manager.
#include "CVTDetailFullWebViewController.h"

#include <algorithm>
#include <cctype>

#include "Content/Attachments/ExclusiveCopy.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Web/PageView.h"
#include "Reader/View/ReaderPageCommand.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Only a record identifier goes into the script that asks the page: nothing that could close its quotes.
bool is_record_identifier(const std::string& zguid) {
    return !zguid.empty() && zguid.size() <= 64 && std::all_of(zguid.begin(), zguid.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// The message's block alone lacks the page's head: opened in a browser it would load what the mail links to.
constexpr std::string_view content_export_head =
    "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
    "'none'; style-src 'unsafe-inline'; img-src data:\">\n";

}  // namespace

std::string CVTDetailFullWebViewController::exported_page_text(std::string page) {
    page = replaced_all(std::move(page), "window.webkit.messageHandlers.log.postMessage({log:log});", "console.log(log)");
    page = replaced_all(std::move(page), "window.webkit.messageHandlers.log.postMessage({err:log});", "console.log(log)");
    return replaced_all(std::move(page), "window.webkit.messageHandlers.msg.postMessage(obj);", "");
}

void CVTDetailFullWebViewController::write_export(const std::string& name, const std::string& text,
                                                  const char* log_tag) {
    auto folder = settings_.downloads_folder ? settings_.downloads_folder() : std::nullopt;
    if (!folder) return;
    auto file = *folder / name;
    try {
        // Renamed into place: a link of that name is replaced, never followed.
        write_file_atomically(file, text);
    } catch (const std::exception& error) {
        return log_error(std::string(log_tag) + error.what());
    }
    if (settings_.reveal_file) settings_.reveal_file(file);
}

void CVTDetailFullWebViewController::show_thread_render() {
    auto folder = settings_.downloads_folder ? settings_.downloads_folder() : std::nullopt;
    if (!folder || !web_view_) return;
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    web_view_->evaluate("document.documentElement.outerHTML.toString()",
                        [weak](std::expected<nlohmann::json, std::string> result) {
                            auto self = weak.lock();
                            if (!self || !result || !result->is_string()) return;
                            self->write_export("vantor_render.html", exported_page_text(result->get<std::string>()),
                                               "wk_show_render");
                        });
}

void CVTDetailFullWebViewController::show_message_render_content(const std::string& zguid) {
    auto folder = settings_.downloads_folder ? settings_.downloads_folder() : std::nullopt;
    if (!folder || !web_view_) return;
    if (!is_record_identifier(zguid)) return log_error("wk_show_message_content bad identifier");
    std::weak_ptr<CVTDetailFullWebViewController> weak = weak_from_this();
    web_view_->evaluate("cvt_message_content('" + page_form(zguid) + "')",
                        [weak](std::expected<nlohmann::json, std::string> result) {
                            auto self = weak.lock();
                            if (!self || !result || !result->is_string()) return;
                            self->write_export("vantor_content.html",
                                               std::string(content_export_head) + result->get<std::string>(),
                                               "wk_show_message_content ");
                        });
}

}  // namespace vantor
