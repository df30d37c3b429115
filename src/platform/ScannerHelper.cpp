// zintu-scanner: the scanner library in a process of its own, so that a driver that hangs or
// crashes takes only this process with it. `zintu-scanner devices` lists the devices;
// `zintu-scanner page` scans one page from the device named on standard input. What is found goes
// to standard output as the records of ScannerProtocol.h. SIGTERM, or the program closing its end
// of the output, asks for the scan to end: the device is let go before the process ends.

#include "platform/ScannerProtocol.h"

#include <sane/sane.h>

#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

using namespace zintu::scannerprotocol;

namespace {

bool g_outputClosed = false;

bool writeAll(const char* data, size_t size) {
    while (size > 0 && !g_outputClosed) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            g_outputClosed = true;  // the program has gone or no longer listens
            break;
        }
        data += n;
        size -= size_t(n);
    }
    return !g_outputClosed;
}

bool record(Record kind, const void* payload, std::uint32_t size) {
    char header[kHeaderBytes];
    header[0] = char(kind);
    std::memcpy(header + 1, &size, 4);
    return writeAll(header, sizeof header) && writeAll(static_cast<const char*>(payload), size);
}

int end(Outcome outcome, SANE_Status status = SANE_STATUS_GOOD) {
    const std::int32_t values[2] = {std::int32_t(outcome), std::int32_t(status)};
    record(Record::end, values, sizeof values);
    return 0;
}

// SIGTERM is held from the start (drivers reset its handler, not the mask) and read here.
bool stopAsked() {
    sigset_t pending;
    sigemptyset(&pending);
    return g_outputClosed || (::sigpending(&pending) == 0 && sigismember(&pending, SIGTERM));
}

// The library from init to exit.
class Library {
public:
    Library() {
        SANE_Int version = 0;
        m_started = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }
    ~Library() {
        if (m_started) sane_exit();
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool started() const { return m_started; }

private:
    bool m_started = false;
};

std::string bounded(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > kMaxDeviceBytes / 4) s.resize(kMaxDeviceBytes / 4);
    return s;
}

int listDevices() {
    const Library library;
    if (!library.started()) return end(Outcome::libraryFailed);
    const SANE_Device** list = nullptr;
    if (const SANE_Status status = sane_get_devices(&list, SANE_FALSE); status != SANE_STATUS_GOOD || !list)
        return end(Outcome::listFailed, status);
    int count = 0;
    for (const SANE_Device** d = list; *d && count < kMaxDevices; ++d, ++count) {
        std::string entry = bounded((*d)->name);
        entry += '\0';
        entry += bounded((*d)->vendor);
        entry += '\0';
        entry += bounded((*d)->model);
        entry += '\0';
        if (!record(Record::device, entry.data(), std::uint32_t(entry.size()))) return 0;
    }
    return end(Outcome::done);
}

class OpenDevice {
public:
    explicit OpenDevice(SANE_Handle handle) : m_handle(handle) {}
    ~OpenDevice() { sane_close(m_handle); }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

private:
    SANE_Handle m_handle;
};

int scanPage(const char* name) {
    const Library library;
    if (!library.started()) return end(Outcome::libraryFailed);
    SANE_Handle handle = nullptr;
    if (const SANE_Status status = sane_open(name, &handle); status != SANE_STATUS_GOOD)
        return end(Outcome::openFailed, status);
    const OpenDevice open(handle);
    // The scan is ended however this returns: a device left scanning stays busy for others.
    struct Ending {
        SANE_Handle handle;
        ~Ending() { sane_cancel(handle); }
    } ending{handle};

    std::vector<SANE_Byte> chunk(static_cast<size_t>(kBytesPerRecord));
    std::vector<char> pending;  // the frame's bytes not yet sent
    pending.reserve(size_t(kBytesPerRecord));
    const auto flush = [&pending] {
        const bool sent =
            pending.empty() || record(Record::bytes, pending.data(), std::uint32_t(pending.size()));
        pending.clear();
        return sent;
    };
    std::int64_t received = 0;  // all frames together
    for (int frames = 1;; ++frames) {
        if (stopAsked()) return 0;
        if (const SANE_Status status = sane_start(handle); status != SANE_STATUS_GOOD)
            return end(Outcome::startFailed, status);
        SANE_Parameters p{};
        if (sane_get_parameters(handle, &p) != SANE_STATUS_GOOD) return end(Outcome::unreadable);
        const std::int32_t values[kParameterCount] = {std::int32_t(p.format), p.last_frame, p.bytes_per_line,
                                                      p.pixels_per_line,      p.lines,      p.depth};
        if (!record(Record::parameters, values, sizeof values)) return 0;
        if (!plausible(p)) return end(Outcome::unreadable);
        if (announcedTooLarge(p, received)) return end(Outcome::tooLarge);
        for (;;) {
            if (stopAsked()) return 0;
            SANE_Int length = 0;
            const SANE_Status status = sane_read(handle, chunk.data(), SANE_Int(chunk.size()), &length);
            if (status == SANE_STATUS_EOF) break;
            if (status != SANE_STATUS_GOOD) return end(Outcome::readFailed, status);
            if (length < 0 || length > SANE_Int(chunk.size())) return end(Outcome::unreadable);
            if (received + length > kMaxPageBytes) return end(Outcome::tooLarge);
            received += length;
            const size_t room = size_t(kBytesPerRecord) - pending.size();
            const size_t first = std::min(size_t(length), room);
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + first);
            if (pending.size() == size_t(kBytesPerRecord)) {
                if (!flush()) return 0;
                pending.insert(pending.end(), chunk.begin() + first, chunk.begin() + length);
            }
        }
        if (!flush()) return 0;
        if (p.last_frame) break;
        if (frames >= kMaxFrames) return end(Outcome::unreadable);
    }
    return end(Outcome::done);
}

}  // namespace

int main(int argc, char** argv) {
    // Held before the library starts a thread, so every thread holds them: a stop is read between
    // reads, and a write to a program that has gone fails instead of ending the process.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);

    if (argc != 2) return 2;
    if (std::strcmp(argv[1], "devices") == 0) return listDevices();
    if (std::strcmp(argv[1], "page") != 0) return 2;
    // The device's name comes on standard input, as the bytes it is.
    std::string name;
    char buffer[1024];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || name.size() + size_t(n) > kMaxDeviceBytes) return 2;
        name.append(buffer, size_t(n));
    }
    return scanPage(name.c_str());
}
