#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Composer/Toolbar/ToolbarFilePanel.h"
#include "ViewKit/Base/CVTViewController.h"

namespace vantor {

class CVTComposerMessageProtocol;
class CVTComposerEditorToolbarLinkViewController;
class ToolbarAttachMenu;
class ToolbarLinkReceiver;
class UserDefaults;

// The raw values of the editor commands the toolbar sends or lays out; the page's command vocabulary names
// them the same way, so the editor maps them back with its own raw-value lookup.
namespace toolbar_command {
inline constexpr std::string_view backup_range = "backup_range";
inline constexpr std::string_view bold = "bold";
inline constexpr std::string_view italic = "italic";
inline constexpr std::string_view underline = "underline";
inline constexpr std::string_view strikethrough = "strikethrough";
inline constexpr std::string_view justify_left = "justifyLeft";
inline constexpr std::string_view justify_center = "justifyCenter";
inline constexpr std::string_view justify_right = "justifyRight";
inline constexpr std::string_view indent = "indent";
inline constexpr std::string_view outdent = "outdent";
inline constexpr std::string_view font_name = "fontName";
inline constexpr std::string_view font_size = "fontSize";
inline constexpr std::string_view fore_color = "foreColor";
inline constexpr std::string_view insert_ordered_list = "insertOrderedList";
inline constexpr std::string_view insert_unordered_list = "insertUnorderedList";
inline constexpr std::string_view insert_link = "insert_link";
inline constexpr std::string_view insert_image = "insert_image";
inline constexpr std::string_view attach_file = "attach_file";
inline constexpr std::string_view spacer = "spacer";
inline constexpr std::string_view style_with_css = "style_with_css";
}  // namespace toolbar_command

// The editor side the toolbar talks to (the editor view controller). "attach_file" carries {"attach_file":
// [absolute paths]} and "insert_image" {"insert_image": absolute path}: the editor handles those itself;
// every other command runs in the page with its arguments, and the completion runs after the page ran it.
class CVTComposerEditorToolbarViewControllerProtocol {
public:
    virtual ~CVTComposerEditorToolbarViewControllerProtocol() = default;
    virtual void run_editor_command(std::string_view command, nlohmann::json arguments,
                                    std::function<void()> completion) = 0;
};

// What a control calls on a click: the command and its value (a font family, a size, a CSS colour), if any.
class CVTComposerEditorToolbarButtonEventProtocol {
public:
    virtual ~CVTComposerEditorToolbarButtonEventProtocol() = default;
    virtual void handle_command(std::string_view command, std::optional<nlohmann::json> value) = 0;
};

// One control of the toolbar.
class CVTComposerEditorToolbarButtonProtocol {
public:
    virtual ~CVTComposerEditorToolbarButtonProtocol() = default;
    CVTComposerEditorToolbarButtonEventProtocol* command_button_delegatex = nullptr;
    virtual std::string_view btn_command() const = 0;
    virtual Gtk::Widget& widget() = 0;
    // One value of the page's selection state; nullptr when the key was absent.
    virtual void update_state(const nlohmann::json* value) = 0;
    virtual void set_enabled(bool enabled) = 0;
    virtual void update_dark_mode(bool dark) = 0;
};

// A control's frame in the toolbar (y grows downwards, relative to the toolbar's top edge).
struct ToolbarFrame {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ToolbarFrame&) const = default;
};

// The strip of formatting controls above the composer's editor: a basic set (link, image, attach) and the
// expanded set of all controls behind the expand button, the choice kept in the user defaults; each click
// becomes one editor command for the delegate, and the page's selection state sets the controls.
class CVTComposerEditorToolbarViewController : public CVTViewController,
                                               public CVTComposerEditorToolbarButtonEventProtocol {
public:
    // defaults: the user defaults holding the expanded flag (the standard ones when null).
    explicit CVTComposerEditorToolbarViewController(UserDefaults* defaults = nullptr);
    ~CVTComposerEditorToolbarViewController() override;

    std::weak_ptr<CVTComposerEditorToolbarViewControllerProtocol> composer_editor_toolbar_delegatex;
    std::shared_ptr<CVTComposerMessageProtocol> composer_message;
    nlohmann::json my_last_selection = nlohmann::json::object();
    double my_minus = 4.0;
    const std::string toolbar_expanded_key = "toolbar_expanded_key";
    // Runs the open panels of the image and attach commands (a native file chooser unless replaced).
    ToolbarFilePanelRunner run_file_panel;
    // The link sheet shown last, while it lives.
    std::weak_ptr<CVTComposerEditorToolbarLinkViewController> link_sheet;

    static const std::vector<std::string_view>& extended_commands();
    static const std::vector<std::string_view>& basic_commands();
    static constexpr double toolbar_height = 30.0;
    static constexpr double animation_seconds = 0.25;

    void set_composer_message(std::shared_ptr<CVTComposerMessageProtocol> message);
    void restore_expanded_state();
    void act_toolbar_expand();
    void layout_commands(const std::vector<std::string_view>& commands, bool at_once);
    void handle_command(std::string_view command, std::optional<nlohmann::json> value) override;
    void did_enter_link(const std::string& text);
    void attach_files();
    // The chooser picks files or folders, never both: folders (sent zipped) come through the attach button's
    // secondary menu.
    void attach_folders();
    void set_buttons_enabled(bool enabled);
    void apply_selection_state(const nlohmann::json& state);
    CVTComposerEditorToolbarButtonProtocol* button_for_command(std::string_view command);

    const std::vector<std::unique_ptr<CVTComposerEditorToolbarButtonProtocol>>& toolbar_buttons();
    Gtk::ToggleButton& expand_btn();
    // The attach button's right-click menu: files or a folder.
    Gtk::PopoverMenu& attach_menu();
    // The frame each control was given by the last layout (the end of its slide while one runs).
    ToolbarFrame frame_of(std::string_view command, std::size_t occurrence = 0);
    bool is_animating() const { return tick_id_ != 0; }
    bool signature_mode() const;

protected:
    void setup_view() override;
    void appearance_changed() override;

private:
    struct Placement;
    void place(std::vector<Placement> placements, bool at_once);
    void begin_link_flow();
    void begin_image_flow();
    void run_attach_panel(bool folders);
    Gtk::Window* window();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    UserDefaults& defaults_;
    Gtk::Fixed fixed_;
    std::unique_ptr<Gtk::ToggleButton> expand_btn_;
    std::vector<std::unique_ptr<CVTComposerEditorToolbarButtonProtocol>> buttons_;
    std::vector<ToolbarFrame> frames_;
    std::vector<ToolbarFrame> from_frames_;
    std::vector<bool> shown_;
    bool expand_added_ = false;
    guint tick_id_ = 0;
    gint64 animation_start_ = 0;
    bool restoring_ = false;
    std::shared_ptr<ToolbarLinkReceiver> link_receiver_;
    std::unique_ptr<ToolbarAttachMenu> attach_menu_;
};

}  // namespace vantor
