#pragma once

namespace vantor {

// Adds the style sheet to the default display once (later calls with the same sheet do nothing); without a
// display nothing is added.
void add_composer_style(const char* css);

}  // namespace vantor
