#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Composer/Editor/CVTComposerWKWebView.h"

namespace vantor {

struct ComposerPageSettings;

// One composer web view made ahead of need, so that a composer opens on a web process already running: its
// load rules compiled and the editor page loaded with an empty body from a private folder of its own. The
// composer that takes it moves it to the composer's folder before loading its draft, so the page never reads
// another folder's files. Main thread only.
class PreparedComposerWebView {
public:
    PreparedComposerWebView() = default;
    PreparedComposerWebView(const PreparedComposerWebView&) = delete;
    PreparedComposerWebView& operator=(const PreparedComposerWebView&) = delete;

    // Makes the view when none is held; false when these settings name no folders to make it with or its
    // page cannot be written.
    bool prepare(const ComposerPageSettings& settings);
    // The view, now serving `folder`, when one is held and was made for pages of these settings (the same
    // script, load rules, assets and drops folder); otherwise none. Tells `on_taken` after handing one out.
    std::shared_ptr<CVTComposerWKWebView> take(const ComposerPageSettings& settings, const std::filesystem::path& folder);

    bool holds() const { return view_ != nullptr; }
    // The empty page finished loading in the view held.
    bool ready() const { return view_ && *ready_; }
    const std::shared_ptr<CVTComposerWKWebView>& view() const { return view_; }

    // Told after a view was taken (its owner prepares the next one when idle).
    std::function<void()> on_taken;

    // The private folder the empty page of views made with these settings is served from.
    static std::filesystem::path prepared_folder(const ComposerPageSettings& settings);

private:
    std::shared_ptr<CVTComposerWKWebView> view_;
    std::shared_ptr<bool> ready_ = std::make_shared<bool>(false);
    std::string made_for_;  // the settings' identity the view was made with
};

}  // namespace vantor
