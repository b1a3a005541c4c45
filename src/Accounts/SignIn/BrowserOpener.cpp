/*
 * Hands a sign-in page to a browser, or fetches it directly. Callers get the opener through
 * shared(), which prefers an installed one. Both openers report through done, with no value for
 * success and an error otherwise, and both accept an empty done.
 */
#include "BrowserOpener.h"

#include <gio/gio.h>

#include "Core/Network/UrlSessionErrors.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UrlSession.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/ProgramEnvironment.h"

namespace vantor {

std::shared_ptr<BrowserOpener> BrowserOpener::shared() {
    if (auto opener = Services::current().hooks<BrowserOpenerHooks>().object.load()) return opener;
    return shared_object_ptr<SystemBrowserOpener>();
}

void SystemBrowserOpener::open(const std::string& url, Done done) {
    // The URL is copied and done moved into the closure, since it may run after the caller has
    // returned.
    main_queue::run_or_async([url, done = std::move(done)] {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GAppLaunchContext) context = program_launch_context();
        bool ok = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
        std::optional<CVTError> failure;
        if (!ok) {
            // The URL carries the sign-in's state and challenge: only the reason is kept.
            failure = CVTError::platform(
                error_domain::url, error ? error->code : 0,
                format_text("The browser could not be opened: %s", error ? error->message : _("unknown error")));
        }
        if (done) done(failure);
    });
}

void FetchingBrowserOpener::open(const std::string& url, Done done) {
    // Body and response are ignored; only a failure of the session itself is passed on.
    auto task = UrlSession::shared().data_task(
        UrlRequest(url), [done = std::move(done)](std::optional<UrlBody>, std::optional<UrlResponse>,
                                                  std::optional<UrlSessionError> failure) {
            if (done) done(failure ? std::optional<CVTError>(cvt_error_from(*failure)) : std::nullopt);
        });
    task->resume();
}

}  // namespace vantor
