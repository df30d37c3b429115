#include "framework/OutputNaming.h"
#include "framework/OperationError.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTextBoundaryFinder>

#include <sys/stat.h>
#include <mutex>

namespace zintu {
namespace {

constexpr qsizetype kMaxNameBytes = 255;  // NAME_MAX of every Linux file system we write to

std::mutex& reservedOutputPathsLock() {
    static std::mutex lock;
    return lock;
}

QSet<QString>& reservedOutputPaths() {
    static QSet<QString> paths;
    return paths;
}

// lstat: a dangling symbolic link still takes its name, so a write can never follow it.
bool itemExists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The longest prefix of `stem`, cut at a character boundary, whose UTF-8 form fits `bytes`.
QString fitStem(const QString& stem, qsizetype bytes) {
    if (stem.toUtf8().size() <= bytes) return stem;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype fitting = 0;
    qsizetype used = 0;
    for (qsizetype start = 0, end; (end = graphemes.toNextBoundary()) != -1; start = end) {
        used += stem.mid(start, end - start).toUtf8().size();
        if (used > bytes) break;
        fitting = end;
    }
    return stem.left(fitting);
}

void refuseSeparators(const QString& part) {
    if (part.contains(u'/') || part.contains(QChar(0))) {
        throw OperationError::unsupportedInput(QStringLiteral("Output names can't contain a slash."));
    }
}

}  // namespace

QString OutputNaming::stem(const QString& pathOrName) {
    const QString name = pathOrName.mid(pathOrName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts a hidden file's name, not an extension; a trailing one ends no extension.
    if (dot <= 0 || dot == name.size() - 1) return name;
    return name.left(dot);
}

QString OutputNaming::extension(const QString& pathOrName) {
    const QString name = pathOrName.mid(pathOrName.lastIndexOf(u'/') + 1);
    const QString base = stem(name);
    return base.size() == name.size() ? QString() : name.mid(base.size() + 1);
}

QString OutputNaming::reserve(const QString& folder, const QString& stem, const QString& suffix,
                              const QString& extension) {
    refuseSeparators(stem);
    refuseSeparators(suffix);
    refuseSeparators(extension);
    const QString suffixPart = QStringLiteral(" (") + suffix + u')';
    const QString extensionPart = extension.isEmpty() ? QString() : u'.' + extension;
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';

    std::lock_guard lock(reservedOutputPathsLock());
    for (qint64 n = 0;; ++n) {
        const QString counter = n == 0 ? QString() : QStringLiteral(" (") + QString::number(n) + u')';
        const QString tail = suffixPart + counter + extensionPart;
        const QString name = fitStem(stem, kMaxNameBytes - tail.toUtf8().size()) + tail;
        const QString candidate = base + name;
        const QString key = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
        if (reservedOutputPaths().contains(key) || itemExists(candidate)) continue;
        reservedOutputPaths().insert(key);
        return candidate;
    }
}

}  // namespace zintu
