#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

// Shows the authorization page to the user. The sign-in waits for the redirect, not for this call; done
// reports only whether the page could be handed over.
class BrowserOpener {
public:
    using Done = std::function<void(std::optional<CVTError>)>;
    virtual ~BrowserOpener() = default;
    virtual void open(const std::string& url, Done done) = 0;

    // The opener of the current services: the system browser unless the demo or a test put another in.
    static std::shared_ptr<BrowserOpener> shared();
};

// The opener installed in the services; empty: the system browser.
struct BrowserOpenerHooks : InstalledObject<BrowserOpener> {
    static constexpr std::string_view group_name = "browser";
};

// The desktop's default browser (g_app_info_launch_default_for_uri, on the main queue).
class SystemBrowserOpener : public BrowserOpener {
public:
    void open(const std::string& url, Done done) override;
};

// Fetches the page itself with the URL session and follows its redirects: the stand-in for the user where
// the authorization page approves at once (the test server in tests and in the demo).
class FetchingBrowserOpener : public BrowserOpener {
public:
    void open(const std::string& url, Done done) override;
};

}  // namespace vantor
