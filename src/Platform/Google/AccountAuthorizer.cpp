/*
 * Answers requests for an access token from memory where it can, and otherwise through a refresh
 * that later requests join. Both public entry points lead to request_token, which answers at once
 * or queues the handler; refresh_finished then takes the outcome, updates the state, has
 * write_back store it and calls the queued handlers. The mutex guards the state, the refreshing
 * flag and the queue. It is released before handlers, the OAuth client or the token store are
 * called.
 */
#include "AccountAuthorizer.h"

#include "Platform/Foundation/Log.h"
#include "TokenSetAuthorization.h"

namespace vantor {

// make_shared needs a public constructor, so the private tag type marks it as meant for this
// class. The object must be owned by a shared_ptr because a refresh calls shared_from_this.
std::shared_ptr<AccountAuthorizer> AccountAuthorizer::make(std::string zguid, AuthState state,
                                                           std::shared_ptr<OAuthClient> oauth,
                                                           std::shared_ptr<TokenStore> store) {
    return std::make_shared<AccountAuthorizer>(Private{}, std::move(zguid), std::move(state), std::move(oauth),
                                               std::move(store));
}

std::expected<std::shared_ptr<AccountAuthorizer>, CVTError> AccountAuthorizer::load(const std::string& zguid,
                                                                                   std::shared_ptr<OAuthClient> oauth,
                                                                                   std::shared_ptr<TokenStore> store) {
    if (!store) return std::unexpected(CVTError(data_error::missing_token_data));
    auto tokens = store->get(zguid);
    if (!tokens) return std::unexpected(CVTError(data_error::missing_token_data));
    auto state = authorization_of(*tokens);
    if (!state) return std::unexpected(state.error());
    return make(zguid, std::move(*state), std::move(oauth), std::move(store));
}

AccountAuthorizer::AccountAuthorizer(Private, std::string zguid, AuthState state, std::shared_ptr<OAuthClient> oauth,
                                     std::shared_ptr<TokenStore> store)
    : zguid_(std::move(zguid)), oauth_(std::move(oauth)), store_(std::move(store)), state_(std::move(state)) {}

// Returns a copy, since a refresh on another thread may replace state_ as soon as the lock is
// gone.
AuthState AccountAuthorizer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void AccountAuthorizer::access_token(TokenHandler handler) { request_token(false, {}, std::move(handler)); }

void AccountAuthorizer::refresh_rejected(const std::string& rejected, TokenHandler handler) {
    request_token(true, rejected, std::move(handler));
}

// While a refresh runs, each request waits for it, even if the token at hand is still fresh. The
// decision and the queueing happen under one lock, so two callers cannot both start a refresh.
void AccountAuthorizer::request_token(bool force, const std::string& rejected, TokenHandler handler) {
    std::unique_lock lock(mutex_);
    bool fresh = state_.has_fresh_access_token(AuthState::Clock::now(), expiry_margin);
    // A refused token that has been replaced meanwhile needs no second refresh.
    bool usable = fresh && (!force || state_.access_token != rejected);
    // Example: two calls were refused with token A and the first one's refresh brought B. The
    // second arrives with rejected = A, finds B in the state and gets it at once.
    if (!refreshing_ && usable) {
        std::string token = state_.access_token;
        // Unlocked first, because a handler may call back into this object and the mutex is not
        // recursive.
        lock.unlock();
        handler(std::move(token));
        return;
    }
    // A forced request passes over this branch even without a refresh token and goes on to the
    // OAuth client.
    if (!refreshing_ && !force && state_.refresh_token.empty()) {
        // Nothing to refresh with: try the token as it is and let the server decide.
        if (state_.access_token.empty()) {
            lock.unlock();
            handler(std::unexpected(GoogleError(CVTError(gmail_error::missing_oauth_state))));
            return;
        }
        std::string token = state_.access_token;
        lock.unlock();
        handler(std::move(token));
        return;
    }
    // The request that starts the refresh waits in the same queue as those that join it, so
    // refresh_finished treats them alike.
    waiting_.push_back(std::move(handler));
    if (refreshing_) return;
    refreshing_ = true;
    // Copied under the lock, as the refresh runs without it. The copy's refresh token is also kept
    // for write_back, because the reply may replace the one in state_.
    AuthState current = state_;
    lock.unlock();

    log_info("token_refresh " + zguid_);
    // Held until the refresh ends: the waiting requests depend on it.
    oauth_->refresh(current, [self = shared_from_this(), used = current.refresh_token](
                                 std::expected<AuthState, GoogleError> outcome) {
        self->refresh_finished(std::move(outcome), used);
    });
}

void AccountAuthorizer::refresh_finished(std::expected<AuthState, GoogleError> outcome,
                                         const std::string& used_refresh_token) {
    std::vector<TokenHandler> waiting;
    // A placeholder, since std::expected has to hold something; each branch below replaces it.
    std::expected<std::string, GoogleError> token = std::unexpected(GoogleError(CVTError(gmail_error::missing_oauth_state)));
    std::optional<std::string> to_store;
    {
        std::lock_guard lock(mutex_);
        if (outcome) {
            state_ = std::move(*outcome);
            token = state_.access_token;
            // Serialized while the lock still protects state_; the store itself is used after
            // unlocking.
            if (store_ && !zguid_.empty()) to_store = state_.serialize();
        } else if (outcome.error().reason == "invalid_grant") {
            // Revoked or expired: no retry helps, only a new sign-in.
            GoogleError expired{CVTError(login_error::sign_in_expired)};
            // The reason is carried over so that a handler can still see "invalid_grant" beside
            // the sign-in error.
            expired.reason = outcome.error().reason;
            token = std::unexpected(std::move(expired));
        } else {
            // state_ is left as it was, so a later request can start another refresh.
            token = std::unexpected(outcome.error());
        }
        // The flag is cleared and the queue taken under the same lock; otherwise a handler could
        // join a queue that nobody will answer.
        refreshing_ = false;
        waiting.swap(waiting_);
    }
    // Moving the state out left outcome holding a value, so this test is still right after a
    // success.
    if (!outcome) log_warn("token_refresh_failed " + zguid_ + " " + outcome.error().description());
    if (to_store) write_back(*to_store, used_refresh_token);
    for (auto& handler : waiting) handler(token);
}

// Needs a store and a zguid; refresh_finished fills to_store only when both are there.
void AccountAuthorizer::write_back(const std::string& serialized, const std::string& used_refresh_token) {
    // Only over the authorization this one came from: a removed account must not get its secret back, and a
    // newer sign-in must not be overwritten by an older session.
    auto current = store_->get(zguid_);
    auto stored = current ? authorization_of(*current) : std::unexpected(CVTError(data_error::missing_token_data));
    // Example: this session refreshed with R1, but a new sign-in has stored R2, so the entry is
    // left alone. A missing or unreadable entry is skipped too.
    if (!stored || stored->refresh_token != used_refresh_token) {
        log_info("token_store_skip " + zguid_);
        return;
    }
    // A failed write is only logged; the waiting requests still get the new token from memory.
    if (auto written = store_->set(zguid_, token_set_of(serialized)); !written) {
        log_warn("token_store_write " + zguid_ + " " + written.error().text());
    }
}

}  // namespace vantor
