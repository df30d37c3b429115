#include "framework/OperationError.h"

#include "platform/LocalNames.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace zintu {
namespace {

// The last path component, also for a URL that ends in a slash (a folder); the real name, bytes
// kept, for an alias.
QString shownNameOf(const QUrl& url) {
    return url.isLocalFile() ? fileNameOf(url.toLocalFile()) : fileNameOf(url.path());
}

// " — the disk is full." when the underlying text quotes the system's message for a cause a
// person can act on; empty otherwise.
QString writeCause(const QString& underlying) {
    static const std::pair<int, const char*> kCauses[] = {
        {ENOSPC, "the disk is full"},           {EDQUOT, "the disk is full"},
        {EFBIG, "the file is too large"},       {EACCES, "permission denied"},
        {EPERM, "permission denied"},           {EROFS, "the disk is read-only"},
        {ENAMETOOLONG, "the name is too long"}, {EISDIR, "a folder has that name"},
    };
    for (const auto& [number, cause] : kCauses) {
        if (underlying.contains(QString::fromLocal8Bit(std::strerror(number)), Qt::CaseInsensitive)) {
            return QStringLiteral(" \u2014 ") + QLatin1String(cause) + u'.';
        }
    }
    return {};
}

// Whether nothing is at the local file `url` names.
bool isGone(const QUrl& url) {
    struct stat st;
    return url.isLocalFile() && ::lstat(nativeFromPath(url.toLocalFile()).constData(), &st) != 0 &&
           errno == ENOENT;
}

}  // namespace

OperationError OperationError::unsupportedInput(const QString& reason) {
    OperationError e(Kind::unsupportedInput);
    e.m_reason = reason;
    return e;
}

OperationError OperationError::readFailed(const QUrl& url, const QString& underlying) {
    OperationError e(Kind::readFailed);
    e.m_url = url;
    e.m_underlying = underlying;
    return e;
}

OperationError OperationError::writeFailed(const QUrl& url, const QString& underlying) {
    OperationError e(Kind::writeFailed);
    e.m_url = url;
    e.m_underlying = underlying;
    return e;
}

OperationError OperationError::writeFailed(const QUrl& url, int errorNumber) {
    return writeFailed(url, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

OperationError OperationError::engineFailed(const QString& stage, const QString& underlying) {
    OperationError e(Kind::engineFailed);
    e.m_stage = stage;
    e.m_underlying = underlying;
    return e;
}

OperationError OperationError::failedBecause(const QString& stage, const QString& cause) {
    OperationError e = engineFailed(stage, cause);
    e.m_causeShown = true;
    return e;
}

OperationError OperationError::sandboxAccessDenied(const QUrl& url) {
    OperationError e(Kind::sandboxAccessDenied);
    e.m_url = url;
    return e;
}

OperationError OperationError::cancelled() { return OperationError(Kind::cancelled); }

QString OperationError::userMessage() const {
    switch (m_kind) {
        case Kind::unsupportedInput:
            return QStringLiteral("Zintu can't run this on these files. ") + m_reason;
        case Kind::readFailed:
            // A local file that is not there any more (a listed file deleted since it was taken
            // in) fails to read for no other reason, and is said to have been removed.
            return QStringLiteral("Couldn't read ") + shownNameOf(m_url) +
                   (isGone(m_url) ? QStringLiteral(" \u2014 it was removed.") : QStringLiteral("."));
        case Kind::writeFailed: {
            const QString cause = writeCause(m_underlying);
            return QStringLiteral("Couldn't write ") + shownNameOf(m_url) +
                   (cause.isEmpty() ? QStringLiteral(".") : cause);
        }
        case Kind::engineFailed:
            if (m_causeShown) return m_underlying;
            return QStringLiteral("Something went wrong during ") + m_stage + u'.';
        case Kind::sandboxAccessDenied:
            return QStringLiteral("Zintu lost access to ") + shownNameOf(m_url) +
                   QStringLiteral(". Drag it in again.");
        case Kind::cancelled:
            return QStringLiteral("Operation cancelled.");
    }
    return {};
}

QString OperationError::leftOutMessage() const {
    return m_kind == Kind::unsupportedInput ? m_reason : userMessage();
}

const char* OperationError::what() const noexcept {
    if (m_what.isEmpty()) m_what = userMessage().toUtf8();
    return m_what.constData();
}

}  // namespace zintu
