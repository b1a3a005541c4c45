#pragma once
#include <gio/gio.h>
#include <gtkmm.h>

#include <filesystem>
#include <memory>

namespace vantor {

class Services;

// Whoever shows a file in the desktop's previewer: it hears the arrows pressed there and a show that failed.
class DesktopPreviewerClient {
public:
    virtual ~DesktopPreviewerClient() = default;
    virtual void previewer_selection_event(Gtk::DirectionType direction) = 0;
    // The previewer refused the file or did not answer: the client shows it another way.
    virtual void previewer_failed(const std::filesystem::path& file) = 0;
};

// The desktop's file previewer on the session bus (org.gnome.NautilusPreviewer2), where the bus can start it
// or something owns its name. Whether it is there is asked once, asynchronously, when the object is made: until
// the bus answers, and after a show it failed, it reads as absent. The last client to show a file hears its
// arrows. Main thread only.
class DesktopPreviewer {
public:
    static constexpr const char* bus_name = "org.gnome.NautilusPreviewer2";
    static constexpr const char* object_path = "/org/gnome/NautilusPreviewer2";

    // Made on first use of the current services, or of these.
    static DesktopPreviewer& shared();
    static DesktopPreviewer& of(Services& services);
    DesktopPreviewer();
    ~DesktopPreviewer();
    DesktopPreviewer(const DesktopPreviewer&) = delete;
    DesktopPreviewer& operator=(const DesktopPreviewer&) = delete;

    bool available() const;
    // Whether the bus has answered the question of availability.
    bool settled() const { return settled_; }

    // Shows the file over the window (none: over no window of ours), in place when the previewer is open.
    void show_file(const std::filesystem::path& file, Gtk::Window* parent, std::weak_ptr<DesktopPreviewerClient> client);
    // Closes the previewer when this client showed its file.
    void close(const DesktopPreviewerClient* client);
    // Whether the previewer is open on this client's file.
    bool visible_for(const DesktopPreviewerClient* client) const;

private:
    static void proxy_ready(GObject* source, GAsyncResult* result, gpointer self);
    static void activatable_names(GObject* source, GAsyncResult* result, gpointer self);
    static void on_signal(GDBusProxy* proxy, const char* sender, const char* signal, GVariant* parameters, gpointer self);
    static void on_properties(GDBusProxy* proxy, GVariant* changed, const char* const* invalidated, gpointer self);
    static void on_owner(GObject* proxy, GParamSpec* spec, gpointer self);
    void call_show(const std::string& uri, const std::string& handle, const std::filesystem::path& file);
    bool has_owner() const;
    std::shared_ptr<DesktopPreviewerClient> current_client() const { return client_.lock(); }

    GCancellable* cancellable_;
    GDBusProxy* proxy_ = nullptr;
    bool activatable_ = false;
    bool settled_ = false;
    bool failed_ = false;   // a show failed: absent until the name's owner changes
    bool visible_ = false;  // as the previewer last said, or as our last show and close left it
    unsigned request_ = 0;  // the last show or close asked
    std::weak_ptr<DesktopPreviewerClient> client_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
