/*
 * Collects log messages by installing a handler per domain for the object's lifetime and removing
 * them at its end. Every handler appends to the same list, which tests read directly or through
 * count_containing().
 */
#pragma once
#include <glib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor::test {

// The warnings and criticals GObject and GTK log while it lives, as "domain: message".
class GLibComplaints {
public:
    GLibComplaints() {
        auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
        // The handlers hold the address of said, so the object must stay in place; deleting the
        // copies also rules out moves.
        for (const char* domain : {"GLib-GObject", "Gtk", "Gdk"})
            handlers_.emplace_back(domain, g_log_set_handler(domain, levels, keep, &said));
    }
    ~GLibComplaints() {
        for (auto& [domain, id] : handlers_) g_log_remove_handler(domain, id);
    }
    GLibComplaints(const GLibComplaints&) = delete;
    GLibComplaints& operator=(const GLibComplaints&) = delete;

    // Counts lines, not occurrences; an empty text matches every line.
    long count_containing(std::string_view text) const {
        return std::ranges::count_if(said, [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::vector<std::string> said;

private:
    static void keep(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer said) {
        static_cast<std::vector<std::string>*>(said)->push_back(std::string(domain) + ": " + message);
    }
    std::vector<std::pair<const char*, guint>> handlers_;
};

}  // namespace vantor::test
