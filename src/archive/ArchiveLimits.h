#pragma once

#include "archive/ByteReader.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>

namespace zintu {

// What one archive may unpack to, all its entries together: a thousand times its own size, plus
// a gigabyte, as much as a reader may write from one input (OutputBudget). Deflate reaches about
// 1030:1 on runs of zeros, so a compressed disk image or log of blanks can pass the ratio alone;
// the allowance keeps those (up to its size) while a crafted archive still stops. Every extraction
// of the family (ZIP, TAR, GZIP, Apple Archive) counts what it unpacks against one of these, as it
// unpacks, never trusting a header.
class ExpansionBudget {
public:
    static constexpr qint64 kRatio = OutputBudget::kRatio;
    static constexpr qint64 kAllowance = OutputBudget::kAllowance;
    explicit ExpansionBudget(qint64 archiveSize);
    // Counts `count` bytes as unpacked; false once they pass the budget. Entries extracted at
    // the same time may share it.
    bool take(qint64 count);
    // What may still be unpacked.
    qint64 left() const { return std::max<qint64>(m_left.load(), 0); }
    // Whether a take() has been refused.
    bool spent() const { return m_left.load() < 0; }

private:
    std::atomic<qint64> m_left;
};

// An archive that unpacked past its budget.
class ExpansionError : public std::exception {
public:
    const char* what() const noexcept override { return "archive expands too much"; }
};

// A decompressed stream counted against a budget: read() throws ExpansionError once what it gave
// passes it.
class BudgetedStream final : public ByteStream {
public:
    BudgetedStream(ByteStream& source, ExpansionBudget& budget) : m_source(source), m_budget(budget) {}
    qint64 read(char* buffer, qint64 count) override;

private:
    ByteStream& m_source;
    ExpansionBudget& m_budget;
};

// The refusal of an archive past its budget: "<name> expands too much to extract safely."
OperationError expandsTooMuch(const QString& archiveName);
// The same for a document or package whose conversion would unpack or write past the budget of
// its file: "<name> expands too much to convert safely."
OperationError expandsTooMuchToConvert(const QString& fileName);

// What the file system holding a folder has: the bytes this user may still write, and its size.
struct DiskSpace {
    quint64 available = 0;
    quint64 total = 0;
};
// Read with statvfs; none when it cannot be told.
std::optional<DiskSpace> diskSpaceOf(const QString& folder);

// Keeps an extraction from filling its disk. What it unpacks is bounded by its budget, not by the
// disk, and other programs write to the same disk meanwhile: so the free space is read again as
// the extraction writes, more often as it runs low, and the extraction stops with the disk-full
// failure while the disk still has a reserve (a sixty-fourth of its size, at most 256 MB; at
// most half of what was free when it began, so that a small extraction onto a nearly full disk
// still goes). A folder whose free space cannot be told is not watched. Entries written on several
// threads at once may share one.
class DiskRoomGuard {
public:
    // `folder`: where the extraction writes.
    explicit DiskRoomGuard(QString folder);
    // Called before `bytes` more are written to `output`. Throws
    // OperationError::writeFailed(output, ENOSPC) when they would take the free space below the
    // reserve.
    void aboutToWrite(qint64 bytes, const QUrl& output);
    // Before an entry of `bytes` is begun: refuses it, saying how much it needs, when it would not
    // fit above the reserve, rather than failing part way through writing it.
    void require(quint64 bytes, const QString& archiveName) const;

private:
    void check(qint64 bytes, const QUrl& output);

    QString m_folder;
    quint64 m_reserve = 0;
    std::atomic<qint64> m_untilCheck{0};
    std::atomic<bool> m_watched{true};
};

namespace testing {
// Replaces the statvfs reading of diskSpaceOf for this process (none: back to statvfs), so that a
// test can show a disk filling up without filling one. No user can reach it.
void setDiskSpaceProbe(std::function<std::optional<DiskSpace>(const QString& folder)> probe);
}  // namespace testing

}  // namespace zintu
