#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zintu {

std::uint64_t secureRandom64() {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<std::size_t>(n);
    }
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint64_t randomBelow(std::uint64_t n, const RandomDraw& draw) {
    const std::uint64_t threshold = (0 - n) % n;  // (2^64 − n) mod n
    for (;;) {
        const unsigned __int128 product = static_cast<unsigned __int128>(draw()) * n;
        if (static_cast<std::uint64_t>(product) >= threshold)
            return static_cast<std::uint64_t>(product >> 64);
    }
}

}  // namespace zintu
