#include "Uuid.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

namespace vantor::os {

std::string make_uuid_text() {
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t r = engine();
        for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    // Version 7: the first 48 bits are the time in milliseconds, so new identifiers sort after older ones and
    // the indexes on them grow at their end instead of touching a random page for every new record.
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    auto millis = static_cast<std::uint64_t>(now.count());
    for (std::size_t k = 0; k < 6; ++k) bytes[k] = static_cast<std::uint8_t>(millis >> (8 * (5 - k)));
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x70);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    // Every record gets one: the text is written in place rather than a character at a time.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 36> text{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 0x0F];
    }
    return std::string(text.data(), text.size());
}

}  // namespace vantor::os
