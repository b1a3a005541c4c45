/*
 * Asks Google for the sender's contact photo through the user's Gmail accounts. The accounts are
 * loaded first, then tried one by one; for each, the stored photo links of the sender are read and
 * the link belonging to that account is requested. The first account that yields a picture ends
 * the search. A link is requested only if it passes is_allowed_photo_url, and a body that does not
 * decode as an image counts as a failure.
 */
#include "CVTIconGmailOperation.h"

#include "Accounts/Operations/CVTGmailAccountsShadowDataOperation.h"
#include "Contacts/CVTContactImportOperation.h"
#include "Core/Operations/CVTComposite.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/UrlParts.h"
#include "Platform/Google/UrlCoding.h"

namespace vantor {

namespace {

// Where Google serves contact photos.
constexpr std::string_view photo_hosts[] = {"googleusercontent.com", "google.com", "googleapis.com"};

// Accepts a listed host or a subdomain of one. The character before the suffix must be a dot:
// "lh3.google.com" passes, while "notgoogle.com" ends the same way but has a "t" there.
bool host_in_allow_list(const std::string& host) {
    for (auto allowed : photo_hosts) {
        if (host == allowed) return true;
        if (host.size() > allowed.size() && host.ends_with(allowed) && host[host.size() - allowed.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

}  // namespace

// Wants https on port 443, a listed host and no user part before it. Spaces, control characters
// and backslashes are refused anywhere in the URL, because URL parsers can disagree on where the
// host ends when they occur.
bool is_allowed_photo_url(const std::string& url) {
    auto parts = split_url(url);
    if (!parts || parts->scheme != "https" || parts->host.empty()) return false;
    if (parts->origin.find('@') != std::string::npos) return false;
    if (parts->effective_port() != 443) return false;
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return false;
    }
    return host_in_allow_list(parts->host);
}

// Finds the link that mentions the account's mail. should_execute and request_url both call it, so
// the decision to send and the URL sent come from the same rule.
std::optional<std::string> CVTGmailIconConnOperation::pick_photo_url() {
    log_error = false;
    if (!account_shadow || !photo_links) return std::nullopt;
    const std::string account = ascii_lower(account_shadow->mail);
    // An empty text is found in every string, so without this check the first link would match any
    // account.
    if (account.empty()) return std::nullopt;
    for (const auto& link : *photo_links) {
        if (link.empty()) continue;
        // Links may carry the address encoded, as in "me%40x.org", so they are decoded before the
        // comparison; case is ignored.
        if (ascii_lower(percent_decode(link)).find(account) == std::string::npos) continue;
        // The first link that matches decides: if it is not allowed, later links are not tried.
        return is_allowed_photo_url(link) ? std::optional(link) : std::nullopt;
    }
    return std::nullopt;
}

bool CVTGmailIconConnOperation::should_execute() { return pick_photo_url().has_value(); }

std::optional<std::string> CVTGmailIconConnOperation::request_url() { return pick_photo_url(); }

bool CVTGmailIconConnOperation::accepts_url(const std::string& url) { return is_allowed_photo_url(url); }

// Decoding serves only as a test here; the raw bytes are the result, and the single account step
// decodes them again.
std::string CVTGmailIconConnOperation::parse_response(const std::string& body) {
    // An error page is no picture: no result, and the next account is asked.
    if (!decode_image(body)) throw CVTError(data_error::missing_data);
    return body;
}

// Asks for one sender through one account. The result is the decoded picture, or nothing when no
// bytes arrived, which lets the next account have its turn.
void CVTIconSingleAccountGmailOperation::execute() {
    if (!mail || !account_shadow) throw CVTError(operation_error::invalid_input);
    auto links = make_op<CVTPhotoLinkDataOperation>();
    links->mail = mail;
    links->account_mail = account_shadow->mail;
    auto request = make_op<CVTGmailIconConnOperation>();
    request->account_shadow = account_shadow;
    request->log_error = false;
    // Without links (the step failed) the request finds none and sends nothing.
    feed(links, request, &CVTGmailIconConnOperation::photo_links);
    run_steps(*this, ChildrenRules::independent(),
              [](std::optional<std::vector<std::string>>,
                 std::optional<std::string> bytes) -> std::optional<AvatarImagePtr> {
                  if (!bytes) return std::nullopt;
                  return decode_image(*bytes);
              },
              links, request);
}

// Builds one step per account, in the order given. The answer is produced even when no account had
// a picture, or when there are no accounts: it then carries the mail and type but no image.
void CVTIconMultipleAccountsGmailOperation::execute() {
    if (!mail_icon || !accounts) throw CVTError(operation_error::invalid_input);
    std::vector<std::shared_ptr<CVTIconSingleAccountGmailOperation>> steps;
    for (const auto& account : *accounts) {
        auto step = make_op<CVTIconSingleAccountGmailOperation>();
        step->mail = mail_icon->mail;
        step->account_shadow = account;
        // An account that gives a picture stops the chain, so the remaining accounts are not
        // asked.
        step->interrupt_chain_on_result = true;
        steps.push_back(step);
    }
    auto mail = mail_icon->mail;
    std::vector<Ptr> all(steps.begin(), steps.end());
    run_steps(*this, ChildrenRules::independent(),
              [steps, mail]() -> std::optional<CVTIconFetch> {
                  CVTIconFetch answer;
                  answer.mail = mail;
                  answer.icon_type = icon_module_type::icon_gmail;
                  answer.valid = true;
                  // Accounts that were not reached or found nothing have no image and are skipped.
                  // The account is kept with the picture because it names the folder the file is
                  // stored in.
                  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
                      auto image = (*it)->typed_result();
                      if (!image || !*image) continue;
                      answer.image = *image;
                      answer.gmail_mail = (*it)->account_shadow->mail;
                      break;
                  }
                  return answer;
              },
              all);
}

// Loads the accounts and passes them on to the step that tries them; that step's answer becomes
// the answer of the Gmail source.
void CVTIconGmailOperation::execute() {
    if (!mail_icon) throw CVTError(operation_error::invalid_input);
    auto accounts = make_op<CVTGmailAccountsShadowDataOperation>();
    auto each = make_op<CVTIconMultipleAccountsGmailOperation>();
    each->mail_icon = mail_icon;
    make_independent(*each);
    feed(accounts, each, &CVTIconMultipleAccountsGmailOperation::accounts);
    run_steps(*this, ChildrenRules{}, last_result{}, accounts, each);
}

}  // namespace vantor
