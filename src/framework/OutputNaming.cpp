#include "framework/OutputNaming.h"
#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputScope.h"
#include "platform/LocalNames.h"

#include <QDir>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <sys/stat.h>
#include <cerrno>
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
    return ::lstat(nativeFromPath(path).constData(), &st) == 0;
}

// What a name takes on disk: a byte kept with a stand-in (LocalNames) is one byte.
qsizetype byteCount(QStringView name) { return nativeFromName(name).size(); }

// The longest prefix of `stem`, cut at a character boundary, whose UTF-8 form fits `bytes`. A
// first character longer than that (a letter under thousands of combining marks) is cut between
// its code points instead: a stem cut to nothing would leave its name empty, or hidden behind the
// dot of its extension.
QString fitStem(const QString& stem, qsizetype bytes) {
    if (byteCount(stem) <= bytes) return stem;
    const auto longestPrefix = [&](QTextBoundaryFinder::BoundaryType type) {
        QTextBoundaryFinder boundaries(type, stem);
        qsizetype fitting = 0;
        qsizetype used = 0;
        for (qsizetype start = 0, end; (end = boundaries.toNextBoundary()) != -1; start = end) {
            used += byteCount(QStringView(stem).mid(start, end - start));
            if (used > bytes) break;
            fitting = end;
        }
        return fitting;
    };
    qsizetype fitting = longestPrefix(QTextBoundaryFinder::Grapheme);
    if (fitting == 0) {
        for (qsizetype i = 0, used = 0; i < stem.size();) {
            const qsizetype length = stem[i].isHighSurrogate() && i + 1 < stem.size() ? 2 : 1;
            used += byteCount(QStringView(stem).mid(i, length));
            if (used > bytes) break;
            fitting = i += length;
        }
    }
    return stem.left(fitting);
}

void refuseSeparators(const QString& part) {
    if (part.contains(u'/') || part.contains(QChar(0))) {
        throw OperationError::unsupportedInput(QStringLiteral("Output names can't contain a slash."));
    }
}

// A name as its numbered forms are made from it: "<stem><tail> (<n>)<extensionPart>", where only
// the stem may be cut to fit.
struct Pieces {
    QString stem;
    QString tail;
    QString extensionPart;  // with its dot
};

// "<stem><tail>.<extension>", refused when a part holds a separator.
Pieces composedPieces(const QString& stem, const QString& tail, const QString& extension) {
    refuseSeparators(stem);
    refuseSeparators(tail);
    refuseSeparators(extension);
    return {stem, tail, extension.isEmpty() ? QString() : u'.' + extension};
}

Pieces piecesOfFileName(const QString& fileName) {
    const QString ext = OutputNaming::extension(fileName);
    return {OutputNaming::stem(fileName), QString(), ext.isEmpty() ? QString() : u'.' + ext};
}

QString numbered(const Pieces& pieces, qint64 n, bool fit) {
    const QString rest = OutputNaming::counted(pieces.tail, n) + pieces.extensionPart;
    const QString stem = fit ? fitStem(pieces.stem, kMaxNameBytes - byteCount(rest)) : pieces.stem;
    return stem + rest;
}

// A name that can't be a file name as it is fails the one item that wanted it.
void refuseAsFileName(const QString& fileName, const QString& where) {
    const QUrl url = QUrl::fromLocalFile(where + fileName);
    if (fileName.isEmpty() || fileName == u"." || fileName == u".." || fileName.contains(u'/') ||
        fileName.contains(QChar(0)))
        throw OperationError::writeFailed(url, QStringLiteral("that isn't a name a file can have"));
    if (byteCount(fileName) > kMaxNameBytes) throw OperationError::writeFailed(url, ENAMETOOLONG);
}

QString withSlash(const QString& folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

// The first numbered form of `pieces` in `folder` that is neither on disk nor handed out before;
// reserved for good when `keep`. The bare name (n = 0) is cut to fit only when `fitBare`. The disk
// is asked outside the lock, which the writers of every file of a batch take: what this process
// handed out is looked at again, under the lock, before a name is taken.
QString reserveIn(const QString& folder, const Pieces& pieces, bool fitBare, bool keep = true) {
    const QString base = withSlash(folder);
    const QDir absolute(folder);
    const auto handedOut = [](const QString& key) {
        std::lock_guard lock(reservedOutputPathsLock());
        return reservedOutputPaths().contains(key);
    };
    for (qint64 n = 0;; ++n) {
        const QString name = numbered(pieces, n, fitBare || n > 0);
        const QString key = QDir::cleanPath(absolute.absoluteFilePath(name));
        if (handedOut(key) || itemExists(base + name)) continue;
        if (!keep) return base + name;
        std::lock_guard lock(reservedOutputPathsLock());
        if (reservedOutputPaths().contains(key)) continue;
        reservedOutputPaths().insert(key);
        return base + name;
    }
}

// `fileName` fitted to 255 bytes: its stem cut, its extension kept, or the whole name cut when the
// extension alone would not leave room.
QString fitted(const QString& fileName) {
    if (byteCount(fileName) <= kMaxNameBytes) return fileName;
    const Pieces pieces = piecesOfFileName(fileName);
    // Room for a few letters of the stem, or the extension goes with it.
    constexpr qsizetype kLeastStem = 16;
    const qsizetype extensionBytes = byteCount(pieces.extensionPart);
    if (extensionBytes > kMaxNameBytes - kLeastStem) return fitStem(fileName, kMaxNameBytes);
    return fitStem(pieces.stem, kMaxNameBytes - extensionBytes) + pieces.extensionPart;
}

}  // namespace

QString OutputNaming::fromOutside(const QString& name, const QString& fallback, const QString& extension) {
    QString safe = withEscapedControls(name.trimmed());
    safe.replace(u'/', u'_');
    qsizetype visible = 0;
    while (visible < safe.size() && (safe[visible] == u'.' || safe[visible].isSpace())) ++visible;
    safe = safe.mid(visible);
    if (safe.isEmpty()) safe = fallback;
    return fitted(extension.isEmpty() ? safe : safe + u'.' + extension);
}

QString OutputNaming::counted(const QString& name, qint64 n) {
    return n == 0 ? name : name + QStringLiteral(" (") + QString::number(n) + u')';
}

QString OutputNaming::stem(const QString& pathOrName) {
    // The real name of a file taken in under an alias, its bytes kept: what is made from it is
    // named after the file, not the alias.
    const QString name = fileNameOf(pathOrName);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts a hidden file's name, not an extension; a trailing one ends no extension.
    if (dot <= 0 || dot == name.size() - 1) return name;
    return name.left(dot);
}

QString OutputNaming::extension(const QString& pathOrName) {
    const QString name = fileNameOf(pathOrName);
    const QString base = stem(name);
    return base.size() == name.size() ? QString() : name.mid(base.size() + 1);
}

QString OutputNaming::reserve(const QString& folder, const QString& stem, const QString& suffix,
                              const QString& extension) {
    refuseSeparators(suffix);
    return reserveComposed(folder, stem, QStringLiteral(" (") + suffix + u')', extension);
}

QString OutputNaming::reserveComposed(const QString& folder, const QString& stem, const QString& tail,
                                      const QString& extension) {
    return reserveIn(folder, composedPieces(stem, tail, extension), true);
}

QString OutputNaming::suggest(const QString& folder, const QString& stem, const QString& suffix,
                              const QString& extension) {
    refuseSeparators(suffix);
    return reserveIn(folder, composedPieces(stem, QStringLiteral(" (") + suffix + u')', extension), true,
                     false);
}

QString OutputNaming::reserveExact(const QString& folder, const QString& fileName) {
    refuseAsFileName(fileName, withSlash(folder));
    return reserveIn(folder, piecesOfFileName(fileName), false);
}

QString OutputNaming::reserveFolder(const QString& parent, const QString& name) {
    const QString base = withSlash(parent);
    refuseAsFileName(name, base);
    const OutputPolicy& policy = OutputScope::current();
    const mode_t modes = policy.allowedModes(true);
    for (qint64 n = 0;; ++n) {
        // Only the name given, counted: a folder name has no extension.
        const QString path = base + numbered({name, QString(), QString()}, n, n > 0);
        if (::mkdir(nativeFromPath(path).constData(), 0777 & modes) == 0) {
            if (policy.journal) policy.journal->add(path, true);
            return path;
        }
        if (errno != EEXIST) throw OperationError::writeFailed(QUrl::fromLocalFile(path), errno);
    }
}

QString OutputNaming::firstFree(const QString& name, const std::function<bool(const QString&)>& taken,
                                Counted kind, qint64 first, qint64* counter) {
    if (kind == Counted::fileName) refuseAsFileName(name, QString());
    // The name itself comes first, and is usually free: it is tried before being taken apart for
    // its numbered forms, which for an archive of many files cost more than the rest of naming.
    if (!taken(name)) {
        if (counter) *counter = 0;
        return name;
    }
    const QString folder = kind == Counted::entryPath ? name.left(name.lastIndexOf(u'/') + 1) : QString();
    const QString leaf = name.mid(folder.size());
    const Pieces pieces =
        kind == Counted::label ? Pieces{name, QString(), QString()} : piecesOfFileName(leaf);
    for (qint64 n = std::max<qint64>(1, first);; ++n) {
        const QString candidate = folder + numbered(pieces, n, kind != Counted::label);
        if (taken(candidate)) continue;
        if (counter) *counter = n;
        return candidate;
    }
}

}  // namespace zintu
