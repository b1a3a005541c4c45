#pragma once
#include <memory>

#include "MainWindow/Interface/CVTInterfaceProtocols.h"

namespace vantor {

class CVTDetailFullWebViewController;

// The reader as the interface dispatcher's body delegate: the reader and the main window are neighbours that
// do not see each other, so the application joins them here.
class ReaderBody : public CVTBodyViewControllerProtocol {
public:
    explicit ReaderBody(std::weak_ptr<CVTDetailFullWebViewController> reader) : reader_(std::move(reader)) {}

    void expand_thread(bool hide_expander) override;
    void toggle_quote() override;
    void toggle_single_thread_message() override;
    void select_thread_message(int offset) override;
    void show_render_folder() override;
    void spacebar(std::function<void(bool)> completion) override;
    void save_all_attachments(const std::shared_ptr<CVTThread>& thread,
                              const std::optional<std::filesystem::path>& destination) override;
    std::shared_ptr<CVTThread> last_thread() override;
    std::shared_ptr<CVTMessage> selected_messagex() override;
    CVTDetailWebViewProtocol* my_web_view_current() override;

private:
    // The reader's page as the diagnostic commands reach it.
    class PageExports : public CVTDetailWebViewProtocol {
    public:
        explicit PageExports(std::weak_ptr<CVTDetailFullWebViewController> reader) : reader_(std::move(reader)) {}
        void wk_show_render() override;
        void wk_show_message_content(const std::string& zguid) override;

    private:
        std::weak_ptr<CVTDetailFullWebViewController> reader_;
    };

    std::weak_ptr<CVTDetailFullWebViewController> reader_;
    PageExports exports_{reader_};
};

}  // namespace vantor
