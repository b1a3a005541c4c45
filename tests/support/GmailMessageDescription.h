/*
 * Flattens parsed Gmail resources into text by writing each field in a fixed order to one stream.
 * The template at the end is the entry: it picks the overload for the resource, and threads pass
 * on to messages and messages to parts.
 */
#pragma once
// A Gmail message or thread as one line of text with every field it read (or its error), so that two readings
// of the same text can be compared whole.
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "Platform/Google/Resources/GmailMailbox.h"

namespace vantor::test {

// The quotes keep an empty string, '', apart from an absent one, -.
inline std::string described(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "-"; }
// Prints both forms, so ids that agree in just one of them still differ.
inline std::string described(const std::optional<gmail::GmailId>& id) {
    return id ? std::to_string(id->value) + "/" + id->text : "-";
}

inline void describe(std::ostream& out, const gmail::MessagePart& p) {
    out << "(part " << described(p.part_id) << described(p.mime_type) << described(p.filename) << " headers";
    for (auto& h : p.headers) out << " " << described(h.name) << "=" << described(h.value);
    if (p.body) {
        out << " body " << described(p.body->attachment_id) << (p.body->size ? std::to_string(*p.body->size) : "-")
            << described(p.body->data);
    }
    // Parts nest, and the brackets show the depth, so the same parts arranged differently give
    // different text.
    for (auto& child : p.parts) describe(out, child);
    out << ")";
}

inline void describe(std::ostream& out, const gmail::Message& m) {
    out << described(m.id) << described(m.thread_id) << described(m.history_id) << described(m.snippet)
        << described(m.raw) << (m.internal_date ? std::to_string(*m.internal_date) : "-")
        << (m.size_estimate ? std::to_string(*m.size_estimate) : "-") << " labels";
    if (m.label_ids) {
        for (auto& l : *m.label_ids) out << " " << l;
    }
    if (m.payload) describe(out, *m.payload);
}

inline void describe(std::ostream& out, const gmail::Thread& t) {
    out << "thread " << described(t.id) << described(t.snippet) << described(t.history_id);
    for (auto& m : t.messages) {
        out << " [";
        describe(out, m);
        out << "]";
    }
}

template <class Resource>
std::string describe(const gmail::Parsed<Resource>& read) {
    // A failed reading gives its error message alone, so two failures compare equal when their
    // messages do.
    if (!read) return "error " + read.error().message;
    std::ostringstream out;
    describe(out, *read);
    return out.str();
}

}  // namespace vantor::test
