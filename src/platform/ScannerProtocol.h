#pragma once

// What the scanner helper (zintu-scanner) tells the program on its standard output: records of a
// kind byte, a payload length in four bytes and the payload, in this machine's byte order. Both
// sides are built together and run on the same machine. The program takes nothing on trust: every
// length and value is checked again there, as a driver may have damaged the helper.
//
//   device      the device's name, vendor and model, each ended by a zero byte
//   parameters  a frame begins: six int32 (format, last frame, bytes per line, pixels per line,
//               lines, depth), as the scanner library gives them
//   bytes       the next bytes of the frame
//   end         the last record: an Outcome and the library's status, two int32

#include <sane/sane.h>

#include <cstdint>

namespace zintu::scannerprotocol {

enum class Record : char { device = 'd', parameters = 'p', bytes = 'b', end = 'e' };

enum class Outcome : std::int32_t {
    done,           // every device listed, or the page's last frame read whole
    libraryFailed,  // the scanner library could not start
    listFailed,     // the library could not list its devices
    openFailed,     // with the library's status
    startFailed,    // with the library's status
    readFailed,     // with the library's status
    unreadable,     // parameters or reads that make no page
    tooLarge,       // more than a page may hold
};

constexpr int kHeaderBytes = 1 + 4;
constexpr int kParameterCount = 6;
constexpr int kEndBytes = 2 * 4;
// Bytes go out in records of at most this size however small the driver's reads are.
constexpr std::int64_t kBytesPerRecord = 64 * 1024;

// More than an A4 page at 600 dpi in 16-bit colour: a device that sends more is not sending a page.
constexpr std::int64_t kMaxPageBytes = std::int64_t(256) * 1024 * 1024;
constexpr int kMaxPixelsPerLine = 100000;
// A page has at most a red, a green and a blue frame.
constexpr int kMaxFrames = 3;
constexpr int kMaxDevices = 256;
// A device's name, vendor and model together.
constexpr int kMaxDeviceBytes = 4096;

inline int channelsOf(SANE_Frame format) { return format == SANE_FRAME_RGB ? 3 : 1; }

// Parameters a page can be made of.
inline bool plausible(const SANE_Parameters& p) {
    if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && p.format != SANE_FRAME_RED &&
        p.format != SANE_FRAME_GREEN && p.format != SANE_FRAME_BLUE)
        return false;
    if (p.depth != 1 && p.depth != 8 && p.depth != 16) return false;
    if (p.pixels_per_line <= 0 || p.pixels_per_line > kMaxPixelsPerLine) return false;
    const std::int64_t bits = std::int64_t(p.pixels_per_line) * channelsOf(p.format) * p.depth;
    return p.bytes_per_line >= (bits + 7) / 8;
}

// A frame whose announced height would take the page past its limit, with `received` bytes of the
// page's earlier frames; a height not known in advance (-1) is checked as the bytes come.
inline bool announcedTooLarge(const SANE_Parameters& p, std::int64_t received) {
    return p.lines > 0 && received + std::int64_t(p.lines) * p.bytes_per_line > kMaxPageBytes;
}

}  // namespace zintu::scannerprotocol
