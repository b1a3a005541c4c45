// Templates filled in one pass: text that goes in is never searched for placeholders again, so a subject or a
// message that happens to contain "#TITLEX#" stays as it is.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor {

using TemplateValues = std::vector<std::pair<std::string_view, std::string>>;

// The template with every occurrence of each key replaced by its value. Where two keys start at one place the
// longer one wins.
std::string fill_template(std::string_view text, const TemplateValues& values);

}  // namespace vantor
