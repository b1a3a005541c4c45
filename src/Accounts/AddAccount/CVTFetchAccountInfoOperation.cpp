/*
 * Collects what is known about the signed-in user into one shared CVTAccountInfo. Profile, user
 * info and picture are fetched one after another, and each writes its part into that object
 * through a result callback. When all have ended, the completion either passes the object on or,
 * if no e-mail was found anywhere, reports why a look-up failed.
 */
#include "CVTFetchAccountInfoOperation.h"

#include "Accounts/Google/CVTGoogleServiceFetcher.h"
#include "Accounts/Google/CVTUrlServiceConnGmailOperation.h"
#include "Platform/Google/UrlCoding.h"

namespace vantor {

UrlRequest CVTFetchPictureOperation::make_request() {
    // The address is checked before a request exists, so a missing or unacceptable one fails
    // without any network traffic.
    if (!picture_url || !is_acceptable_service_url(*picture_url)) throw CVTError(gmail_error::invalid_url);
    UrlRequest request(*picture_url);
    request.timeout_seconds = url_timeout_seconds;
    request.max_body_bytes = max_picture_bytes;
    return request;
}

void CVTFetchPictureOperation::complete(std::optional<std::string> result, std::optional<UrlResponse> response,
                                        std::optional<CVTError> error) {
    // An error that came with the reply is kept as it is; only an otherwise successful reply is
    // examined further. A 404, for instance, becomes an http error with code 404.
    if (!error && response) {
        // A redirect may not lead the request off TLS, and an error page is no picture.
        if (!response->final_url.empty() && !is_acceptable_service_url(response->final_url)) {
            error = CVTError(gmail_error::invalid_url);
        } else if (response->status < 200 || response->status > 299) {
            error = CVTError::platform(error_domain::http, response->status, "the picture could not be fetched");
        }
        // The body is dropped with the error, so an error page's bytes never travel on as picture
        // data.
        if (error) result.reset();
    }
    finish(std::move(result), std::move(error));
}

void CVTFetchAccountInfoOperation::execute() {
    if (!service || !service->fetcher) throw CVTError(gmail_error::missing_service);
    auto info = std::make_shared<CVTAccountInfo>();
    info->auth = service->session;

    auto profile = make_op<CVTFetchProfileGmailOperation>();
    profile->fetcher_service = service->fetcher->fetcher_service;
    on_typed_result(profile, [info](std::optional<gmail::Profile> value) { info->profile = std::move(value); });
    auto user_info = make_op<CVTFetchUserInfoGmailOperation>();
    user_info->fetcher_service = service->fetcher->fetcher_service;
    on_typed_result(user_info, [info](std::optional<gmail::UserInfo> value) { info->user_info = std::move(value); });
    auto picture = make_op<CVTFetchPictureOperation>();
    // The picture address is known only after the user info has been read, so it is taken when
    // this step starts and not while the chain is built. Throwing here fails the picture step
    // alone.
    picture->input_block = [info](const Ptr& op) {
        auto target = std::static_pointer_cast<CVTFetchPictureOperation>(op);
        if (!info->user_info || !info->user_info->picture) throw CVTError(gmail_error::invalid_url);
        target->picture_url = info->user_info->picture;
    };
    on_typed_result(picture, [info](std::optional<std::string> bytes) {
        info->picture_data =
            bytes ? std::optional(std::vector<std::uint8_t>(bytes->begin(), bytes->end())) : std::nullopt;
    });
    for (auto& child : std::initializer_list<Ptr>{profile, user_info, picture}) make_independent(*child);
    add_children({profile, user_info, picture});
    // One at a time keeps the picture step behind the user info it depends on.
    sub_queue().set_max_concurrent(1);
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    chain(sub_queue(), {profile, user_info, picture},
          children_result_completion(shared_self(), [weak, info, lookups = std::vector<std::weak_ptr<CVTBaseOperation>>{
                                                                      profile, user_info}](const std::vector<Ptr>&) {
              auto self = weak.lock();
              if (!self) return;
              // Without an address there is no account to store: why the look-ups failed is the sign-in's
              // failure, not a missing address.
              if (!info->email()) {
                  // The profile's error is looked at before the user info's, and a picture failure
                  // is not considered. If neither look-up has an error, the result goes out
                  // without an e-mail and the store step throws missing_email.
                  for (const auto& lookup : lookups) {
                      auto step = lookup.lock();
                      if (auto error = step ? step->error() : std::nullopt) return self->finish_error(*error);
                  }
              }
              self->finish_result(info);
          }));
}

}  // namespace vantor
