/*
 * Translates between editor commands and the words that name them outside C++, such as the
 * "command" value sent to the composer page. Both directions scan the same table, so a pair is
 * written down once and the two cannot disagree.
 */
#include "EditorCommand.h"

#include <array>
#include <utility>

namespace vantor {

namespace {
// The size must match the number of rows: one row too many does not compile, one too few leaves a
// blank pair that an empty word would match.
constexpr std::array<std::pair<editor_command, std::string_view>, 26> raw_values{{
    {editor_command::command, "cvt_command"},
    {editor_command::backup_range, "backup_range"},
    {editor_command::restore_range, "restore_range"},
    {editor_command::change_signature, "change_signature"},
    {editor_command::bold, "bold"},
    {editor_command::italic, "italic"},
    {editor_command::underline, "underline"},
    {editor_command::strikethrough, "strikethrough"},
    {editor_command::justify_left, "justifyLeft"},
    {editor_command::justify_center, "justifyCenter"},
    {editor_command::justify_right, "justifyRight"},
    {editor_command::indent, "indent"},
    {editor_command::outdent, "outdent"},
    {editor_command::increase_font_size, "increaseFontSize"},
    {editor_command::decrease_font_size, "decreaseFontSize"},
    {editor_command::font_name, "fontName"},
    {editor_command::font_size, "fontSize"},
    {editor_command::fore_color, "foreColor"},
    {editor_command::insert_ordered_list, "insertOrderedList"},
    {editor_command::insert_unordered_list, "insertUnorderedList"},
    {editor_command::insert_link, "insert_link"},
    {editor_command::insert_html, "insert_html"},
    {editor_command::insert_image, "insert_image"},
    {editor_command::attach_file, "attach_file"},
    {editor_command::spacer, "spacer"},
    {editor_command::style_with_css, "style_with_css"},
}};
}  // namespace

std::string_view raw_value(editor_command command) {
    // The view returned points at a string literal, so it stays valid for the whole run. A command
    // without a row gives an empty view.
    for (const auto& [c, raw] : raw_values)
        if (c == command) return raw;
    return {};
}

std::optional<editor_command> editor_command_from_raw(std::string_view raw) {
    // The match is exact, including case: "justifyLeft" is found, "justifyleft" is not.
    for (const auto& [c, value] : raw_values)
        if (value == raw) return c;
    return std::nullopt;
}

}  // namespace vantor
