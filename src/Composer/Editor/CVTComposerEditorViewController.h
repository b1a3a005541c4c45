#pragma once
#include <gtkmm.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Composer/Editor/CVTComposerEditorWebViewController.h"

namespace vantor {

// The editor controller's delegate: the composer view controller (or the signature pane).
class CVTComposerEditorViewControllerProtocol {
public:
    virtual ~CVTComposerEditorViewControllerProtocol() = default;
    // Makes the file an inline attachment; the copy the page can show (in the page's folder), or none.
    virtual std::optional<std::filesystem::path> add_inline_attachment(const std::filesystem::path& file) = 0;
    virtual void add_attachment(const std::filesystem::path& file) = 0;
};

// The editor area: a slot for the editor toolbar on top, an invisible separator, and the editor web view
// controller below. It routes the toolbar's commands: files and images to its delegate, the rest to the page.
class CVTComposerEditorViewController : public CVTComposerEditorWebViewControllerProtocol,
                                        public std::enable_shared_from_this<CVTComposerEditorViewController> {
public:
    explicit CVTComposerEditorViewController(ComposerPageSettings settings);

    std::weak_ptr<CVTComposerEditorViewControllerProtocol> composer_editor_delegatex;
    std::shared_ptr<CVTComposerMessageProtocol> composer_message;

    Gtk::Widget& view() { return root_; }
    // Where the editor toolbar goes (30 points high, above the page).
    Gtk::Box& toolbar_slot() { return toolbar_slot_; }
    const std::shared_ptr<CVTComposerEditorWebViewController>& web_view_controller();

    // Hands the message to the page.
    void set_composer_message(const std::shared_ptr<CVTComposerMessageProtocol>& message);
    // The toolbar's commands: "attach_file" (a list of file paths) and "insert_image" (one path) are the
    // editor's own; every other command goes to the page.
    void run_editor_command(editor_command command, nlohmann::json arguments,
                            CVTComposerMacEditorJavascriptManager::CommandCompletion completion = nullptr);

    // Told of the selection's state and the page's focus (the toolbar follows them): true when the page takes
    // the keyboard, false once the window's focus settled outside both the page and the toolbar slot.
    std::function<void(const nlohmann::json& state)> on_selection_changed;
    std::function<void(bool focused)> on_focus_changed;

    void selection_changed(const nlohmann::json& state) override;
    void editor_focus_changed(bool focused) override;
    std::optional<std::filesystem::path> inline_image_for_file(const std::filesystem::path& file) override;
    void add_attachment_file(const std::filesystem::path& file) override;

private:
    ComposerPageSettings settings_;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::Box toolbar_slot_{Gtk::Orientation::HORIZONTAL};
    Gtk::Separator separator_{Gtk::Orientation::HORIZONTAL};
    std::shared_ptr<CVTComposerEditorWebViewController> web_view_controller_;
};

}  // namespace vantor
