#pragma once

#include <cstdint>
#include <functional>

namespace zintu {

// One draw of 64 bits: the system's secure generator, or a test's own source.
using RandomDraw = std::function<std::uint64_t()>;

// 8 bytes from getrandom(2). Throws std::runtime_error when the kernel cannot give them.
std::uint64_t secureRandom64();

// Uniform in [0, n) without modulo bias: the high half of r × n in 128 bits, drawing r again when
// the low half falls in the short stretch that would favour some results. n ≥ 1.
std::uint64_t randomBelow(std::uint64_t n, const RandomDraw& draw = secureRandom64);

}  // namespace zintu
