/*
 * Reads random bytes from the kernel and hands them out as a 64-bit number or as hex text; both go
 * through fill().
 */
#include "SystemRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace vantor {

namespace {

void fill(unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal, so the
        // loop continues where it stopped.
        ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace

std::uint64_t system_random_u64() {
    unsigned char bytes[8];
    fill(bytes, sizeof bytes);
    std::uint64_t value = 0;
    for (unsigned char b : bytes) value = (value << 8) | b;
    return value;
}

std::string system_random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    fill(raw.data(), raw.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // High half first: the byte 0x3f becomes "3f", so the text has two digits per byte.
    for (unsigned char b : raw) {
        text += digits[b >> 4];
        text += digits[b & 0xf];
    }
    return text;
}

}  // namespace vantor
