/*
 * Bounds what an extraction may unpack and how far it may fill the disk. ExpansionBudget is an
 * atomic count from which unpacked bytes are taken, directly or through BudgetedStream, and a
 * count below zero means refusal. DiskRoomGuard keeps a second atomic allowance: aboutToWrite()
 * draws on it, and check() renews it from a fresh reading of the free space. require() instead
 * judges a whole entry before it is begun. The other functions read the free space and word the
 * refusals.
 */
#include "archive/ArchiveLimits.h"

#include "framework/ByteCount.h"

#include <QFile>

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace zintu {

// The environment can only lower the allowance: "1000" gives 1000, while a negative, larger or
// unreadable value leaves kAllowance.
qint64 ExpansionBudget::allowance() {
    bool ok = false;
    const qint64 lowered = qEnvironmentVariable("ZINTU_EXPANSION_ALLOWANCE").toLongLong(&ok);
    return ok && lowered >= 0 && lowered < kAllowance ? lowered : kAllowance;
}

ExpansionBudget::ExpansionBudget(qint64 archiveSize) {
    const qint64 extra = allowance();
    const qint64 size = std::max<qint64>(archiveSize, 0);
    // The limit is divided rather than the size multiplied, so the test itself cannot overflow; a
    // size too large for the sum gets the greatest budget.
    m_left = size > (std::numeric_limits<qint64>::max() - extra) / kRatio ? std::numeric_limits<qint64>::max()
                                                                          : size * kRatio + extra;
}

// fetch_sub() returns the value before, so the result belongs to this call even when threads share
// the budget. With 10 left, take(10) succeeds and a further take(1) leaves -1 and fails. A refused
// count is not given back, so the budget stays spent.
bool ExpansionBudget::take(qint64 count) { return m_left.fetch_sub(count) - count >= 0; }

qint64 BudgetedStream::read(char* buffer, qint64 count) {
    const qint64 n = m_source.read(buffer, count);
    // Bytes are counted once they are read, so the stream passes the budget by at most one read.
    // End and error results go through uncounted.
    if (n > 0 && !m_budget.take(n)) throw ExpansionError();
    return n;
}

OperationError expandsTooMuch(const QString& archiveName) {
    return OperationError::unsupportedInput(archiveName +
                                            QStringLiteral(" expands too much to extract safely."));
}

OperationError expandsTooMuchToConvert(const QString& fileName) {
    return OperationError::unsupportedInput(fileName +
                                            QStringLiteral(" expands too much to convert safely."));
}

namespace {

std::function<std::optional<DiskSpace>(const QString&)>& diskSpaceProbe() {
    static std::function<std::optional<DiskSpace>(const QString&)> probe;
    return probe;
}

quint64 clampedProduct(quint64 count, quint64 size) {
    // The product is formed in 128 bits and clamped, as two 64-bit counts could wrap to a small
    // number.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(count) * size;
    return static_cast<quint64>(std::min<unsigned __int128>(bytes, std::numeric_limits<quint64>::max()));
}

constexpr qint64 kMiB = qint64(1) << 20;

}  // namespace

std::optional<DiskSpace> diskSpaceOf(const QString& folder) {
    if (const auto& probe = diskSpaceProbe()) return probe(folder);
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0) return std::nullopt;
    // Both counts are in units of f_frsize; f_bavail leaves out the blocks reserved for the
    // superuser.
    return DiskSpace{clampedProduct(disk.f_bavail, disk.f_frsize),
                     clampedProduct(disk.f_blocks, disk.f_frsize)};
}

namespace testing {
void setDiskSpaceProbe(std::function<std::optional<DiskSpace>(const QString&)> probe) {
    diskSpaceProbe() = std::move(probe);
}
}  // namespace testing

DiskRoomGuard::DiskRoomGuard(QString folder) : m_folder(std::move(folder)) {
    const std::optional<DiskSpace> space = diskSpaceOf(m_folder);
    if (!space) {
        m_watched = false;
        return;
    }
    // With 100 MiB free on a 500 GiB disk the half of the free space is smallest, and 50 MiB are
    // reserved. m_untilCheck starts at 0, so the first byte written already causes a look.
    m_reserve = std::min({space->total / 64, quint64(256 * kMiB), space->available / 2});
}

void DiskRoomGuard::aboutToWrite(qint64 bytes, const QUrl& output) {
    // Relaxed order is enough: neither the flag nor the counter announces other data to another
    // thread.
    if (!m_watched.load(std::memory_order_relaxed)) return;
    // Whichever writer takes the allowance below zero looks again; others go on meanwhile, each
    // within what the last look left above the reserve.
    if (m_untilCheck.fetch_sub(bytes, std::memory_order_relaxed) - bytes < 0) check(bytes, output);
}

// Several threads may be here at once; each stores an allowance from its own reading, and the last
// store stands.
void DiskRoomGuard::check(qint64 bytes, const QUrl& output) {
    const std::optional<DiskSpace> space = diskSpaceOf(m_folder);
    if (!space) {
        m_watched = false;  // as when it could not be told at the start
        return;
    }
    // Past this test the free space is at least the reserve, so the unsigned subtraction below
    // cannot wrap. With 256 MiB reserved and 300 MiB free, 22 MiB may be written before the next
    // look.
    if (space->available < m_reserve + quint64(std::max<qint64>(bytes, 0)))
        throw OperationError::writeFailed(output, ENOSPC);
    // Half of what lies above the reserve may be written before the next look, however fast the
    // disk fills; at most 64 MB, and never so little that the look costs more than the writing.
    m_untilCheck = std::clamp<qint64>(
        qint64(std::min<quint64>((space->available - m_reserve) / 2, 64 * kMiB)), 256 * 1024, 64 * kMiB);
}

namespace {

// `bytes` more must fit above `reserve`.
void refuseUnlessFree(const DiskSpace& space, quint64 bytes, quint64 reserve, const QString& archiveName) {
    // The sum stops at the greatest value; wrapped round, a huge announced size would look small
    // and pass.
    const quint64 needed = bytes > std::numeric_limits<quint64>::max() - reserve
                               ? std::numeric_limits<quint64>::max()
                               : bytes + reserve;
    if (needed <= space.available) return;
    const auto shown = [](quint64 count) {
        return formatByteCount(static_cast<qint64>(
            std::min<quint64>(count, static_cast<quint64>(std::numeric_limits<qint64>::max()))));
    };
    // The need shown includes the reserve, so it is larger than the entry.
    throw OperationError::unsupportedInput(archiveName + QStringLiteral(" needs ") + shown(needed) +
                                           QStringLiteral(" to extract, and only ") + shown(space.available) +
                                           QStringLiteral(" are free there."));
}

}  // namespace

void DiskRoomGuard::require(quint64 bytes, const QString& archiveName) const {
    if (!m_watched.load(std::memory_order_relaxed)) return;
    // When the space cannot be read now, the entry is let through, and aboutToWrite() still looks
    // during the writing.
    if (const std::optional<DiskSpace> space = diskSpaceOf(m_folder))
        refuseUnlessFree(*space, bytes, m_reserve, archiveName);
}

}  // namespace zintu
