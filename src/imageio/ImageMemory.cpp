#include "imageio/ImageMemory.h"

#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <limits>

namespace zintu {

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kUnlimited = std::numeric_limits<qint64>::max();

// A number of bytes from a control-group file: "max" and unreadable files are no limit.
qint64 limitFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return kUnlimited;
    bool ok = false;
    const qint64 value = file.readLine(64).trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : kUnlimited;
}

// The tightest memory limit of this process's control group and its parents (v2), or of its
// memory controller (v1).
qint64 controlGroupLimit() {
    QFile groups(QStringLiteral("/proc/self/cgroup"));
    if (!groups.open(QIODevice::ReadOnly)) return kUnlimited;
    qint64 limit = kUnlimited;
    for (const QByteArray& line : groups.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3) continue;
        QString group = QString::fromUtf8(parts.mid(2).join(':'));
        if (parts[0] == "0" && parts[1].isEmpty()) {
            while (true) {
                limit = std::min(limit, limitFromFile(QStringLiteral("/sys/fs/cgroup") + group +
                                                      QStringLiteral("/memory.max")));
                if (group.isEmpty() || group == QLatin1String("/")) break;
                group.truncate(std::max<qsizetype>(0, group.lastIndexOf(u'/')));
            }
        } else if (parts[1].split(',').contains("memory")) {
            limit = std::min(limit, limitFromFile(QStringLiteral("/sys/fs/cgroup/memory") + group +
                                                  QStringLiteral("/memory.limit_in_bytes")));
        }
    }
    return limit;
}

// Fields of /proc/self/statm, in bytes: 0 is the whole address space, 5 the data and stack.
qint64 mappedBytes(int field) {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readLine(256).trimmed().split(' ');
    return fields.size() > field ? fields[field].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// What a resource limit leaves over what the process already uses, less room for the stacks of
// the threads it may yet start and for the libraries' own allocations.
qint64 leftUnder(int resource, int statmField) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    const qint64 headroom = 64 * kMiB + std::max(1, QThread::idealThreadCount()) * 8 * kMiB;
    return std::max<qint64>(0, qint64(limit.rlim_cur) - mappedBytes(statmField) - headroom);
}

// Under an address-space limit, malloc's per-thread arenas (64 MB of address space each, reserved
// whether used or not) would take the room the pictures need: with a thread per core they alone
// can fill a gigabyte. The threads then share two. Set before main(), before any thread exists.
const bool kArenasBounded = [] {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 2);
    return true;
}();

}  // namespace

qint64 processMemoryLimit() {
    const qint64 pages = sysconf(_SC_PHYS_PAGES);
    qint64 limit = pages > 0 ? pages * sysconf(_SC_PAGESIZE) : kUnlimited;
    limit = std::min(limit, controlGroupLimit());
    limit = std::min(limit, leftUnder(RLIMIT_AS, 0));
    limit = std::min(limit, leftUnder(RLIMIT_DATA, 5));
    return limit == kUnlimited ? 4096 * kMiB : limit;
}

ImageMemoryBudget::ImageMemoryBudget(qint64 capacity, qint64 ceiling)
    : m_capacity(std::max<qint64>(1, capacity)), m_ceiling(std::max(ceiling, m_capacity)) {}

ImageMemoryBudget& ImageMemoryBudget::shared() {
    // Half of what the process may have for one file's pixels, leaving the rest to the program,
    // the libraries and the encoders; files share at most a gigabyte, so that a batch is never
    // the sum of its largest files however much memory the machine has.
    static ImageMemoryBudget budget = [] {
        const qint64 limit = processMemoryLimit();
        const qint64 ceiling = limit / 2;
        return ImageMemoryBudget(std::min({limit / 4, 1024 * kMiB, ceiling}), ceiling);
    }();
    return budget;
}

ImageMemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}

ImageMemoryBudget::Reservation& ImageMemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    std::swap(m_budget, other.m_budget);
    std::swap(m_bytes, other.m_bytes);
    return *this;
}

ImageMemoryBudget::Reservation::~Reservation() {
    if (m_budget) m_budget->release(m_bytes);
}

std::optional<ImageMemoryBudget::Reservation> ImageMemoryBudget::reserve(
    qint64 bytes, const std::function<bool()>& cancelled) {
    bytes = std::max<qint64>(0, bytes);
    QMutexLocker lock(&m_mutex);
    const quint64 ticket = m_nextTicket++;
    // Tickets are served in order: a large file waiting for the others to finish is not
    // overtaken by small ones that would keep it waiting for ever.
    while (!(m_serving == ticket && (m_held + bytes <= m_capacity || m_holders == 0))) {
        if (cancelled && cancelled()) {
            // Its turn passes to the next request, now or when it comes.
            m_abandoned.push_back(ticket);
            skipAbandoned();
            m_changed.wakeAll();
            return std::nullopt;
        }
        // Any change wakes the waiters; the time-out only lets a cancellation be seen.
        if (cancelled)
            m_changed.wait(&m_mutex, 100);
        else
            m_changed.wait(&m_mutex);
    }
    ++m_serving;
    skipAbandoned();
    m_held += bytes;
    ++m_holders;
    m_changed.wakeAll();
    return Reservation(this, bytes);
}

void ImageMemoryBudget::skipAbandoned() {
    for (auto it = std::find(m_abandoned.begin(), m_abandoned.end(), m_serving); it != m_abandoned.end();
         it = std::find(m_abandoned.begin(), m_abandoned.end(), m_serving)) {
        m_abandoned.erase(it);
        ++m_serving;
    }
}

void ImageMemoryBudget::release(qint64 bytes) {
    const QMutexLocker lock(&m_mutex);
    m_held -= bytes;
    --m_holders;
    m_changed.wakeAll();
}

qint64 ImageMemoryBudget::held() const {
    const QMutexLocker lock(&m_mutex);
    return m_held;
}

int ImageMemoryBudget::waiting() const {
    const QMutexLocker lock(&m_mutex);
    return int(m_nextTicket - m_serving - quint64(m_abandoned.size()));
}

}  // namespace zintu
