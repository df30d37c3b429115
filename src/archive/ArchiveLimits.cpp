#include "archive/ArchiveLimits.h"

#include "framework/ByteCount.h"

#include <QFile>

#include <sys/statvfs.h>

#include <limits>

namespace zintu {

qint64 ExpansionBudget::allowance() {
    bool ok = false;
    const qint64 lowered = qEnvironmentVariable("ZINTU_EXPANSION_ALLOWANCE").toLongLong(&ok);
    return ok && lowered >= 0 && lowered < kAllowance ? lowered : kAllowance;
}

ExpansionBudget::ExpansionBudget(qint64 archiveSize) {
    const qint64 extra = allowance();
    const qint64 size = std::max<qint64>(archiveSize, 0);
    m_left = size > (std::numeric_limits<qint64>::max() - extra) / kRatio ? std::numeric_limits<qint64>::max()
                                                                          : size * kRatio + extra;
}

bool ExpansionBudget::take(qint64 count) { return m_left.fetch_sub(count) - count >= 0; }

qint64 BudgetedStream::read(char* buffer, qint64 count) {
    const qint64 n = m_source.read(buffer, count);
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

void requireFreeSpace(const QString& folder, quint64 bytes, const QString& archiveName) {
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0) return;
    const unsigned __int128 free = static_cast<unsigned __int128>(disk.f_bavail) * disk.f_frsize;
    if (bytes <= free) return;
    const auto shown = [](unsigned __int128 count) {
        return formatByteCount(static_cast<qint64>(
            std::min<unsigned __int128>(count, static_cast<quint64>(std::numeric_limits<qint64>::max()))));
    };
    throw OperationError::unsupportedInput(archiveName + QStringLiteral(" needs ") + shown(bytes) +
                                           QStringLiteral(" to extract, and only ") + shown(free) +
                                           QStringLiteral(" are free there."));
}

}  // namespace zintu
