// Checks HTML the way a browser will read it (parsed again with an HTML5 parser inside a page's <div>): the
// findings name every element, attribute, URL or CSS that could run script, load from outside, submit, frame or
// redirect. An empty list means the HTML is inert.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vantor::test_html {

struct InertnessRules {
    bool remote_images_allowed = false;
    // A whole page of ours: its own reader.js, reader.css and Content-Security-Policy meta are expected.
    bool whole_page = false;
};

std::vector<std::string> inertness_findings(std::string_view html, const InertnessRules& rules = {});

}  // namespace vantor::test_html
