// How deep HTML nests, read from its tags alone before a parser builds anything.
#pragma once
#include <cstddef>
#include <string_view>

namespace vantor {

// The deepest stack of open elements the tags describe: end tags close back to their start tag, void elements
// and elements whose end tags the parser implies do not count, text of raw-text elements is skipped. An
// estimate the parser's real depth stays near, not an exact depth; the count stops once it passes `stop_at`.
std::size_t nesting_estimate(std::string_view html, std::size_t stop_at = 100000);

}  // namespace vantor
