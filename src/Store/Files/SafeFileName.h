#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace vantor {

// The longest file name written (bytes, as most Linux file systems allow).
inline constexpr std::size_t max_file_name_bytes = 255;

// The longest prefix of text that fits in limit bytes without splitting a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, std::size_t limit);

// The text without its bidirectional controls (embeddings, overrides, isolates and marks), which would let a
// name show another extension than it has.
std::string without_bidi_controls(std::string_view text);

// A name from mail made fit to be one file name: its base name (after the last "/"), without NUL
// characters and bidirectional controls, each other control character (CR, LF, tab, escape, C1) a blank, cut to max_file_name_bytes
// at a character boundary with its extension kept. Gives the empty text for a name that is empty, only
// blanks, "." or ".." afterwards.
std::string safe_file_name(std::string_view name);

// A file name the interface gives in the user's language (a pasted picture's, an untitled attachment's): the
// translation of english made one file name (a slash or backslash becomes "-", no leading dot), or english itself when
// nothing of the translation is left. Mark the literal with N_() for the template.
std::string translated_file_name(const char* english);

// Whether the text can stand as one path component as it is (identifiers used as folder names).
bool is_safe_component(std::string_view name);

// folder joined with name, after checking that the result stays directly inside folder; throws
// CVTError (path_error invalid_path) otherwise.
std::filesystem::path join_inside(const std::filesystem::path& folder, const std::string& name);

}  // namespace vantor
