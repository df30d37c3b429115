#include "archive/ArchivePaths.h"
#include "framework/OutputNaming.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace zintu {

bool containsNoFolders(const InputList& inputs) {
    for (const InputFile& input : inputs) {
        if (input.isDirectory) return false;
    }
    return true;
}

QList<ArchiveInputEntry> gatherArchiveEntries(const InputFile& input) {
    const QString path = input.path();
    if (!input.isDirectory) return {{QFileInfo(path).fileName(), path}};

    QString folder = path;
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    const QString parent = QFileInfo(folder).absolutePath();
    const qsizetype prefix = parent == QLatin1String("/") ? 1 : parent.size() + 1;
    QList<ArchiveInputEntry> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(item).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        entries.append({item.mid(prefix), item});
    }
    return entries;
}

QString uniqueEntryName(const QString& name, QSet<QString>& used) {
    if (!used.contains(name)) {
        used.insert(name);
        return name;
    }
    const qsizetype slash = name.lastIndexOf(u'/');
    const QString folder = name.left(slash + 1);
    const QString leaf = name.mid(slash + 1);
    const qsizetype dot = leaf.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? leaf.left(dot) : leaf;
    const QString extension = hasExtension ? leaf.mid(dot) : QString();
    for (int counter = 1;; ++counter) {
        const QString candidate =
            folder + stem + QStringLiteral(" (") + QString::number(counter) + u')' + extension;
        if (!used.contains(candidate)) {
            used.insert(candidate);
            return candidate;
        }
    }
}

OutputWriter makeExtractionFolder(const QString& folder, const QString& archivePath) {
    return OutputWriter(folder, OutputNaming::stem(OutputNaming::stem(archivePath)),
                        QStringLiteral("extracted"), QString(), OutputWriter::Kind::Directory);
}

bool isSkippedEntryName(const QString& name) {
    if (name.startsWith(QLatin1String("__MACOSX/"))) return true;
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && pieces.last().startsWith(QLatin1String("._"))) return true;
    return name == QLatin1String(".DS_Store");
}

std::optional<QStringList> safeEntryComponents(const QString& name) {
    if (name.startsWith(u'/') || name.contains(QChar(0))) return std::nullopt;
    QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    pieces.removeAll(QStringLiteral("."));
    if (pieces.contains(QStringLiteral("..")) || pieces.isEmpty()) return std::nullopt;
    return pieces;
}

QString safeExtractionURL(const QString& name, const QString& folder) {
    const auto pieces = safeEntryComponents(name);
    if (!pieces) return {};
    return folder + u'/' + pieces->join(u'/');
}

void removeItemQuietly(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

ExtractionRoot::ExtractionRoot(const QString& path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(path),
                                          QString::fromLocal8Bit(std::strerror(errno)));
    }
}

ExtractionRoot::~ExtractionRoot() {
    if (m_fd >= 0) ::close(m_fd);
}

int ExtractionRoot::openFolder(const QStringList& components, bool create) const {
    int fd = ::dup(m_fd);
    for (const QString& component : components) {
        if (fd < 0) return -1;
        const QByteArray name = QFile::encodeName(component);
        if (create && ::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

int ExtractionRoot::createFile(const QStringList& components) const {
    if (components.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    const int folder = openFolder(components.mid(0, components.size() - 1), true);
    if (folder < 0) return -1;
    const int fd = ::openat(folder, QFile::encodeName(components.last()).constData(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    const int error = errno;
    ::close(folder);
    errno = error;
    return fd;
}

bool ExtractionRoot::isLink(const QStringList& components) const {
    if (components.isEmpty()) return false;
    const int folder = openFolder(components.mid(0, components.size() - 1), false);
    if (folder < 0) return false;
    struct stat st;
    const bool link =
        ::fstatat(folder, QFile::encodeName(components.last()).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode);
    ::close(folder);
    return link;
}

bool ExtractionRoot::makeContainedSymlink(const QString& target, const QStringList& link,
                                          const QSet<QString>& linkNames) const {
    if (target.isEmpty() || target.startsWith(u'/') || target.contains(QChar(0)) || link.isEmpty())
        return false;
    // Walk the target as the kernel will, from the link's folder. Every component that is passed
    // through as a folder must be a real folder, not a link, or ".." would leave from wherever
    // that link points.
    QStringList position = link.mid(0, link.size() - 1);
    const QStringList pieces = target.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        if (piece == QLatin1String(".")) continue;
        if (piece == QLatin1String("..")) {
            if (position.isEmpty()) return false;
            position.removeLast();
            continue;
        }
        position.append(piece);
        const bool passedThrough = i + 1 < pieces.size();
        if (passedThrough && (linkNames.contains(position.join(u'/')) || isLink(position))) return false;
    }

    const int folder = openFolder(link.mid(0, link.size() - 1), true);
    if (folder < 0) return false;
    const QByteArray leaf = QFile::encodeName(link.last());
    ::unlinkat(folder, leaf.constData(), 0);  // a file of the same name; never a folder
    const bool made = ::symlinkat(QFile::encodeName(target).constData(), folder, leaf.constData()) == 0;
    ::close(folder);
    return made;
}

}  // namespace zintu
