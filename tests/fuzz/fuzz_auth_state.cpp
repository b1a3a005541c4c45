// The token store's text, read back as an authorization state, and the same bytes as a token endpoint reply.
#include "FuzzInput.h"
#include "Platform/Google/AuthState.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto input = fuzz::text(data, size);
    if (auto state = AuthState::deserialize(input)) {
        // What was read must write and read back.
        if (!AuthState::deserialize(state->serialize())) __builtin_trap();
    }
    auto reply = nlohmann::json::parse(input, nullptr, false);
    if (!reply.is_discarded()) {
        AuthState state;
        if (state.update_from_token_response(reply, AuthState::Clock::time_point{})) state.serialize();
    }
    return 0;
}
