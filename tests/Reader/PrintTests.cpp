// Printing a stored thread end to end: its print page written from the store, laid out in the print view and
// printed to a PDF that poppler reads back; and the print dialog the user gets, closed without printing.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "Platform/Foundation/MainQueue.h"
#include "Reader/ui/CVTPrintOperation.h"
#include "RegisteredApplication.h"
#include "TempHome.h"
#include "Render/ReaderRenderEnvironment.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Printing : ReaderRenderEnvironment, ::testing::Test {
    void SetUp() override { registered_application("org.vantor.test.print"); }

    std::shared_ptr<CVTPrintOperation> print_operation(const os::ObjectID& thread) {
        auto op = make_op<CVTPrintOperation>();
        op->thread = thread;
        op->current_folder = folders.at("INBOX");
        op->render_folder = render_folder();
        op->rules_folder = rules.path();
        return op;
    }
    void wait(const CVTBaseOperation::Ptr& op) {
        OperationQueue queue("print test", 1);
        queue.add_operation(op);
        ASSERT_TRUE(main_queue::spin_until([&] { return op->is_finished(); }, 180s));
    }
    static std::string run_tool(const std::string& command) {
        std::string out;
        if (auto* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (auto n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            if (pclose(pipe) != 0) out = "FAILED: " + out;
        }
        return out;
    }
    TempDir rules;
    TempDir out;
};

TEST_F(Printing, ThreadPrintsToAPdfOldestFirstWithoutItsDraft) {
    std::vector<ThreadMessage> messages(4);
    for (int i = 0; i < 4; ++i) messages[i].text = "Printed line " + std::to_string(i + 1);
    messages[3].labels = {"DRAFT"};
    auto op = print_operation(stored_thread("Paper thread", messages));
    op->pdf = out.path() / "thread.pdf";
    wait(op);
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto text = run_tool("pdftotext -layout '" + op->pdf.string() + "' -");
    auto first = text.find("Printed line 1"), second = text.find("Printed line 2"), third = text.find("Printed line 3");
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(text.find("Printed line 4"), std::string::npos);
    EXPECT_NE(text.find("Paper thread"), std::string::npos);
    EXPECT_EQ(run_tool("pdftoppm -png -r 30 -f 1 -l 1 '" + op->pdf.string() + "' '" + (out.path() / "page").string() + "'"), "");
    EXPECT_TRUE(fs::exists(out.path() / "page-1.png"));
}

// Without a PDF file the user gets GTK's print dialog; closing it prints nothing and ends the operation
// without an error, so the interface queue moves on.
TEST_F(Printing, DialogClosedWithoutPrintingEndsTheOperation) {
    auto op = print_operation(stored_thread("Dialog thread", {ThreadMessage{}}));
    bool dialog_seen = false;
    auto poll = Glib::signal_timeout().connect(
        [&] {
            auto toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
                g_autoptr(GObject) item = G_OBJECT(g_list_model_get_item(toplevels, i));
                if (std::string_view(G_OBJECT_TYPE_NAME(item)) == "GtkPrintUnixDialog" && gtk_widget_get_visible(GTK_WIDGET(item))) {
                    dialog_seen = true;
                    gtk_dialog_response(GTK_DIALOG(item), GTK_RESPONSE_CANCEL);
                }
            }
            return true;
        },
        100);
    wait(op);
    poll.disconnect();
    EXPECT_TRUE(dialog_seen);
    EXPECT_FALSE(op->error()) << op->error()->text();
}
