/*
 * Passes the interface's commands and questions on to the reader, which it holds weakly so as not
 * to keep it alive. Each call locks the reader for its own duration. Once the reader is gone,
 * commands do nothing and questions answer null.
 */
#include "ReaderBody.h"

#include "MainWindow/Interface/CVTInterface.h"
#include "Platform/Foundation/Log.h"
#include "Reader/ui/CVTDetailFullWebViewController.h"

namespace vantor {

void ReaderBody::expand_thread(bool hide_expander) {
    if (auto reader = reader_.lock()) reader->expand_thread(hide_expander);
}

void ReaderBody::toggle_quote() {
    if (auto reader = reader_.lock()) reader->toggle_quote();
}

void ReaderBody::toggle_single_thread_message() {
    if (auto reader = reader_.lock()) reader->toggle_single_thread_message();
}

void ReaderBody::select_thread_message(int offset) {
    if (auto reader = reader_.lock()) reader->select_thread_message(offset);
}

// Needs both a rendered page and a reveal hook; with no hook set nothing opens, as there is no
// fallback here.
void ReaderBody::show_render_folder() {
    auto reader = reader_.lock();
    auto& reveal = CVTInterface::shared().reveal_in_file_manager;
    if (reader && reader->last_render && reveal) reveal(*reader->last_render);
}

void ReaderBody::spacebar(std::function<void(bool)> completion) {
    if (auto reader = reader_.lock()) reader->spacebar(std::move(completion));
}

void ReaderBody::save_all_attachments(const std::shared_ptr<CVTThread>& thread,
                                      const std::optional<std::filesystem::path>& folder) {
    if (auto reader = reader_.lock()) reader->save_all_attachments(thread, folder);
}

std::shared_ptr<CVTThread> ReaderBody::last_thread() {
    auto reader = reader_.lock();
    return reader ? reader->last_thread : nullptr;
}

std::shared_ptr<CVTMessage> ReaderBody::selected_messagex() {
    auto reader = reader_.lock();
    return reader ? reader->selected_messagex : nullptr;
}

// The pointer is to a member of this object, so it must not be kept longer than the body. It is
// null when the reader is gone or has no current page.
CVTDetailWebViewProtocol* ReaderBody::my_web_view_current() {
    auto reader = reader_.lock();
    return reader && reader->my_web_view_current() ? &exports_ : nullptr;
}

// Locks again, since the reader may have gone after the caller was given the pointer.
void ReaderBody::PageExports::wk_show_render() {
    if (auto reader = reader_.lock()) reader->show_thread_render();
}

void ReaderBody::PageExports::wk_show_message_content(const std::string& zguid) {
    if (auto reader = reader_.lock()) reader->show_message_render_content(zguid);
}

}  // namespace vantor
