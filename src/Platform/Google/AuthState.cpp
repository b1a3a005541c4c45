/*
 * Merges token endpoint replies into an account's OAuth state, judges whether the access token
 * will last, and turns the state into versioned JSON text and back. Numbers for times pass through
 * whole_number and are held within kClockSeconds before they become clock values, since the clock
 * would overflow on larger ones. update_from_token_response changes an existing state, while
 * deserialize builds a new one and returns it only if its checks pass. serialize and deserialize
 * must agree on the field names, the version and an expiry in seconds since the epoch.
 */
#include "AuthState.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace vantor {

namespace {
// deserialize refuses any other number, so raising it makes texts already stored unreadable unless
// the old version is handled as well.
constexpr int kFormatVersion = 1;

std::vector<std::string> split_scopes(const std::string& text) {
    std::vector<std::string> scopes;
    std::istringstream stream(text);
    // Runs of white space separate scopes, so doubled spaces add no empty entry and blank text
    // gives an empty list.
    for (std::string scope; stream >> scope;) scopes.push_back(scope);
    return scopes;
}

// Seconds the clock can add to any time of this era without overflowing its nanoseconds (about 146 years).
constexpr long long kClockSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(AuthState::Clock::duration::max()).count() / 2;

// A whole number held by a JSON number (a fraction is dropped); nothing for other values and numbers beyond
// 64 bits, which a conversion would turn into undefined behaviour.
std::optional<long long> whole_number(const nlohmann::json& value) {
    // Tested first because is_number_integer is also true for unsigned numbers, and a large one
    // would turn negative in the conversion below.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(number);
    }
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // The bounds lie just inside the 64-bit limit of about 9.22e18. Written as a negation, the
        // test also turns away NaN, which fails every comparison.
        if (!(number > -9.2e18 && number < 9.2e18)) return std::nullopt;
        return static_cast<long long>(number);
    }
    return std::nullopt;
}

CVTError malformed(const std::string& what) {
    // Never quote the text: it holds credentials.
    return CVTError::platform(error_domain::json, 0, "stored authorization is malformed: " + what);
}
}  // namespace

bool AuthState::has_fresh_access_token(Clock::time_point now, std::chrono::seconds margin) const {
    if (access_token.empty()) return false;
    // Without a known expiry the token counts as fresh, and only a refusal by the server shows
    // otherwise.
    if (!expires_at) return true;
    // With a margin of 60 seconds, a token that expires at 12:01:00 is fresh at 11:59:59 but no
    // longer at 12:00:00.
    return *expires_at - margin > now;
}

std::expected<void, CVTError> AuthState::update_from_token_response(const nlohmann::json& reply, Clock::time_point now) {
    if (!reply.is_object()) return std::unexpected(malformed("the token reply is not an object"));
    auto access = reply.find("access_token");
    // Checked before the first assignment, so a reply that fails leaves the whole state as it was.
    if (access == reply.end() || !access->is_string() || access->get_ref<const std::string&>().empty()) {
        return std::unexpected(CVTError::platform(error_domain::json, 0, "the token reply has no access token"));
    }
    access_token = access->get<std::string>();
    auto expires_in = reply.find("expires_in");
    std::optional<long long> lifetime;
    if (expires_in != reply.end() && expires_in->is_number()) {
        lifetime = whole_number(*expires_in);
        // A lifetime beyond 64 bits is a very long one.
        if (!lifetime) lifetime = expires_in->get<double>() > 0 ? kClockSeconds : -kClockSeconds;
    } else if (expires_in != reply.end() && expires_in->is_string()) {
        try {
            // Accepts a lifetime sent as text, such as "3600". Text that is no number or is too
            // large throws, and lifetime stays empty.
            lifetime = std::stoll(expires_in->get<std::string>());
        } catch (const std::exception&) {
        }
    }
    if (lifetime) {
        // A lifetime of 3600 gives one hour from now, and a negative one gives a time already
        // past. The clamp keeps the sum within the clock's range.
        expires_at = now + std::chrono::seconds(std::clamp(*lifetime, -kClockSeconds, kClockSeconds));
    } else {
        // The old expiry belonged to the token just replaced and must not be applied to the new
        // one.
        expires_at.reset();
    }
    // An empty refresh token is treated like a missing one, or it would wipe out the token that
    // later refreshes need.
    if (auto it = reply.find("refresh_token"); it != reply.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        refresh_token = it->get<std::string>();
    }
    // A reply carries its scopes as one string under "scope", whereas the stored text has an array
    // under "scopes".
    if (auto it = reply.find("scope"); it != reply.end() && it->is_string()) scopes = split_scopes(it->get<std::string>());
    if (auto it = reply.find("id_token"); it != reply.end() && it->is_string()) id_token = it->get<std::string>();
    if (auto it = reply.find("token_type"); it != reply.end() && it->is_string()) token_type = it->get<std::string>();
    return {};
}

std::string AuthState::serialize() const {
    nlohmann::json out{{"version", kFormatVersion},     {"access_token", access_token},
                       {"refresh_token", refresh_token}, {"scopes", scopes},
                       {"id_token", id_token},           {"token_type", token_type}};
    // Fractions of a second are dropped. Without an expiry the field is left out, which
    // deserialize reads back as none.
    if (expires_at) out["expires_at"] = std::chrono::duration_cast<std::chrono::seconds>(expires_at->time_since_epoch()).count();
    return out.dump();
}

std::expected<AuthState, CVTError> AuthState::deserialize(std::string_view text) {
    // With exceptions switched off, broken text gives a discarded value, which is not an object
    // and fails the next check.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return std::unexpected(malformed("not a JSON object"));
    auto version = parsed.find("version");
    // A version of another type, such as the string "1", gives an empty optional, which never
    // equals the number.
    if (version == parsed.end() || whole_number(*version) != kFormatVersion) return std::unexpected(malformed("unknown version"));
    AuthState state;
    try {
        // value() uses the default when a field is absent but throws when it has another type; the
        // catch below turns that into an error.
        state.access_token = parsed.value("access_token", std::string());
        state.refresh_token = parsed.value("refresh_token", std::string());
        state.id_token = parsed.value("id_token", std::string());
        state.token_type = parsed.value("token_type", std::string("Bearer"));
        if (auto it = parsed.find("scopes"); it != parsed.end()) state.scopes = it->get<std::vector<std::string>>();
        if (auto it = parsed.find("expires_at"); it != parsed.end()) {
            if (!it->is_number()) return std::unexpected(malformed("a field has the wrong type"));
            auto seconds = whole_number(*it);
            // Must come before the conversion to Clock::time_point, whose finer ticks would
            // overflow.
            if (!seconds || *seconds < -kClockSeconds || *seconds > kClockSeconds) {
                return std::unexpected(malformed("the expiry is out of range"));
            }
            state.expires_at = Clock::time_point(std::chrono::seconds(*seconds));
        }
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(malformed("a field has the wrong type"));
    }
    // Either token is enough: a refresh token alone can still obtain an access token.
    if (state.access_token.empty() && state.refresh_token.empty()) return std::unexpected(malformed("no token"));
    return state;
}

}  // namespace vantor
