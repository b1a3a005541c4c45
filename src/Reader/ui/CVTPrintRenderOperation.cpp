#include "CVTPrintRenderOperation.h"

#include <gtkmm.h>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Web/PagePrint.h"
#include "Platform/Web/PageView.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Our script in the print view: the page reports whether it has a body.
constexpr const char* print_probe = R"JS(window.webkit.messageHandlers.msg.postMessage({ has_body: !!document.body });)JS";

}  // namespace

// The print view lays the page out and prints it without ever being shown: it goes into no window.
struct CVTPrintRenderOperation::View {
    std::unique_ptr<PageView> page;
};

CVTPrintRenderOperation::CVTPrintRenderOperation() = default;

CVTPrintRenderOperation::~CVTPrintRenderOperation() {
    if (timer_) g_source_remove(timer_);
}

void CVTPrintRenderOperation::execute() {
    if (!url) throw CVTError(data_error::missing_data);
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    main_queue::async([weak] {
        auto self = std::static_pointer_cast<CVTPrintRenderOperation>(weak.lock());
        if (!self || self->is_finished()) return;
        if (self->is_cancelled()) return self->finish();
        self->load_page();
    });
}

void CVTPrintRenderOperation::load_page() {
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    auto holder = new std::shared_ptr<CVTBaseOperation>(shared_self());
    timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(time_out.count()),
        [](gpointer data) -> gboolean {
            auto op = std::static_pointer_cast<CVTPrintRenderOperation>(*static_cast<std::shared_ptr<CVTBaseOperation>*>(data));
            op->timer_ = 0;
            op->end(CVTError(render_error::page_load_timed_out));
            return G_SOURCE_REMOVE;
        },
        holder, [](gpointer data) { delete static_cast<std::shared_ptr<CVTBaseOperation>*>(data); });

    view_ = std::make_unique<View>();
    view_->page = std::make_unique<PageView>(PageViewSettings{render_folder, rules_folder, false, "vantor", {"msg"}, print_probe});
    view_->page->on_message([weak](std::string_view, const nlohmann::json& body) {
        auto self = std::static_pointer_cast<CVTPrintRenderOperation>(weak.lock());
        if (!self || !body.is_object()) return;
        self->page_ready(body.value("has_body", false));
    });
    view_->page->on_load([weak](std::optional<std::string> error) {
        auto self = std::static_pointer_cast<CVTPrintRenderOperation>(weak.lock());
        if (self && error) self->end(CVTError::platform("WebKit", 0, *error));
    });
    view_->page->widget().set_size_request(int(web_view_width), -1);
    std::error_code error;
    auto relative = fs::relative(*url, render_folder, error);
    view_->page->load(error ? std::string() : relative.generic_string());
}

void CVTPrintRenderOperation::page_ready(bool has_body) {
    if (!has_body) return end(CVTError(render_error::page_without_body));
    // Printing lays the whole page out on the paper's pages, whatever the height of the view.
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    auto printed = [weak](std::optional<std::string> error) {
        auto self = std::static_pointer_cast<CVTPrintRenderOperation>(weak.lock());
        if (!self) return;
        if (error) return self->end(CVTError::platform("Print", 0, *error));
        self->end(std::nullopt);
    };
    if (!pdf.empty()) return print_page_to_pdf(*view_->page, pdf, printed);
    // The dialog waits for the user: the time-out covers the page load only.
    if (timer_) {
        g_source_remove(timer_);
        timer_ = 0;
    }
    // The dialog runs its own loop: not from inside the page's message handler.
    main_queue::async([weak, printed] {
        auto self = std::static_pointer_cast<CVTPrintRenderOperation>(weak.lock());
        if (!self || !self->view_ || self->is_finished()) return;
        GtkWindow* parent = nullptr;
        if (auto* app = g_application_get_default(); app && GTK_IS_APPLICATION(app))
            parent = gtk_application_get_active_window(GTK_APPLICATION(app));
        print_page_with_dialog(*self->view_->page, parent, printed);
    });
}

void CVTPrintRenderOperation::end(std::optional<CVTError> error) {
    if (timer_) {
        auto timer = timer_;
        timer_ = 0;
        g_source_remove(timer);
    }
    if (view_) {
        // The view goes after this call: its handlers may be the ones calling.
        auto* view = view_.release();
        main_queue::async([view] { delete view; });
    }
    if (is_finished()) return;
    if (error) return finish(std::nullopt, std::move(error));
    if (pdf.empty()) return finish();
    finish_result(pdf);
}

}  // namespace vantor
