/*
 * Walks the template once from left to right, copying it out and putting in a value wherever a key
 * starts.
 */
#include "TemplateFill.h"

#include <array>

namespace vantor {

std::string fill_template(std::string_view text, const TemplateValues& values) {
    // Marks the first byte of each key, so the keys are searched only where one could start. An
    // empty key is left out: it would match everywhere without moving i on.
    std::array<bool, 256> starts{};
    for (const auto& [key, value] : values)
        if (!key.empty()) starts[static_cast<unsigned char>(key.front())] = true;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (starts[static_cast<unsigned char>(text[i])]) {
            const std::pair<std::string_view, std::string>* best = nullptr;
            for (const auto& entry : values)
                if (!entry.first.empty() && text.substr(i).starts_with(entry.first) &&
                    (!best || entry.first.size() > best->first.size()))
                    best = &entry;
            if (best) {
                out += best->second;
                i += best->first.size();
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace vantor
