#include "framework/InputFile.h"

#include "framework/DocumentPackage.h"

#include "platform/Bookmark.h"
#include "platform/LocalNames.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace zintu {
namespace {

// Appends the files below `dir` (and what is neither file nor folder, for the intake to refuse by
// name), and each document package (a folder whose name ends ".rtfd") whole, as expandFolders
// keeps one handed in. lstat, not stat: a link inside a dropped folder may
// point anywhere, including back up the tree. The entries are read as bytes: a name that is not
// UTF-8 is taken in under an alias instead of being passed over.
void appendRegularFiles(const QString& dir, const QString& root, QList<ExpandedUrl>& out) {
    struct Entry {
        QString shown;    // the name as shown
        QByteArray name;  // as the file system has it
        unsigned char type;
    };
    QList<Entry> entries;
    if (DIR* handle = ::opendir(QFile::encodeName(dir).constData())) {
        while (const dirent* entry = ::readdir(handle)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.')) continue;
            entries.append({QFile::decodeName(name), name, entry->d_type});
        }
        ::closedir(handle);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.shown < b.shown; });
    const QByteArray nativeDir = nativeFromPath(dir);
    for (const auto& [shown, name, type] : entries) {
        const bool utf8 = isUtf8Name(name, shown);
        // The path's bytes are needed only where the name has no QString or the type is unknown.
        const QByteArray native = utf8 && type != DT_UNKNOWN ? QByteArray() : nativeDir + '/' + name;
        // The type the folder lists spares a call for each file; file systems that list none
        // are asked.
        mode_t kind = DTTOIF(type);
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(native.constData(), &st) != 0) continue;
            kind = st.st_mode & S_IFMT;
        }
        const QString path = utf8 ? dir + u'/' + shown : pathFromNative(native);
        if (S_ISDIR(kind) && isDocumentPackage(path)) {
            // A document package met inside the folder is one document, as when it is handed in
            // itself: its parts are no inputs, and nothing is written inside it.
            out.append({QUrl::fromLocalFile(path), root});
        } else if (S_ISDIR(kind)) {
            appendRegularFiles(path, root, out);
        } else if (!S_ISLNK(kind)) {
            // A pipe, socket or device goes on too, to be named as left out rather than lost.
            out.append({QUrl::fromLocalFile(path), root});
        }
    }
}

// A URL as the file system names it: one whose path is not UTF-8 (a drop from a file manager
// percent-encodes the bytes) is swapped for an alias that Qt can open.
QUrl reachable(const QUrl& url) {
    if (!url.isLocalFile()) return url;
    const QByteArray native = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (isUtf8Name(native)) return url;
    return QUrl::fromLocalFile(pathFromNative(native));
}

}  // namespace

class InputFile::TypeOnDemand {
public:
    explicit TypeOnDemand(QString path) : m_path(std::move(path)) {}
    explicit TypeOnDemand(const ContentType& known) : m_type(known) {
        std::call_once(m_once, [] {});
    }

    const ContentType& get() const {
        std::call_once(m_once, [this] { m_type = ContentType::forFile(m_path); });
        return *m_type;
    }

private:
    const QString m_path;
    mutable std::once_flag m_once;
    // Empty until asked for: even a default type costs a look-up in the type database, once per
    // file of a folder that is taken in.
    mutable std::optional<ContentType> m_type;
};

const ContentType& InputFile::contentType() const {
    static const ContentType unknown;
    return m_contentType ? m_contentType->get() : unknown;
}

void InputFile::setContentType(const ContentType& type) {
    m_contentType = std::make_shared<TypeOnDemand>(type);
}

bool operator==(const InputFile& a, const InputFile& b) {
    return a.id == b.id && a.url == b.url && a.size == b.size && a.isDirectory == b.isDirectory &&
           a.bookmark == b.bookmark && a.droppedFolder == b.droppedFolder &&
           (a.m_contentType == b.m_contentType || a.contentType() == b.contentType());
}

namespace {

// An input's id only has to differ from every other id of this process (it names the input in the
// window's list and in a run's failures, and is never kept), so one random draw seeds them all and a
// counter in the last six bytes tells them apart: drawing random bytes for each file cost more than
// the rest of making its input.
QUuid newInputID() {
    static const QUuid seed = QUuid::createUuid();
    static std::atomic<quint64> counter{0};
    const quint64 n = counter.fetch_add(1, std::memory_order_relaxed);
    QUuid id = seed;
    for (int i = 0; i < 6; ++i) id.data4[7 - i] ^= static_cast<uchar>(n >> (8 * i));
    return id;
}

FileStatus statusOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    FileStatus status;
    status.mode = static_cast<quint32>(st.st_mode);
    status.device = quint64(st.st_dev);
    status.inode = quint64(st.st_ino);
    status.size = qint64(st.st_size);
    status.modifiedSeconds = qint64(st.st_mtim.tv_sec);
    status.modifiedNanoseconds = qint32(st.st_mtim.tv_nsec);
    return status;
}

}  // namespace

bool FileStatus::isRegularFile() const { return S_ISREG(mode); }

void InputFile::refreshStatus() { status = url.isLocalFile() ? statusOf(url.toLocalFile()) : FileStatus{}; }

std::optional<InputFile> InputFile::make(const QUrl& url, std::optional<QByteArray> bookmark) {
    return make(url, url.toLocalFile(), std::move(bookmark));
}

std::optional<InputFile> InputFile::make(const QUrl& url, const QString& path,
                                         std::optional<QByteArray> bookmark) {
    if (!url.isLocalFile()) return std::nullopt;
    const FileStatus status = statusOf(path);
    const bool isDirectory = S_ISDIR(status.mode);
    if (!isDirectory && !S_ISREG(status.mode)) return std::nullopt;

    InputFile file;
    file.id = newInputID();
    file.url = url;
    file.m_contentType = std::make_shared<TypeOnDemand>(path);
    file.size = isDirectory ? 0 : status.size;
    file.isDirectory = isDirectory;
    file.bookmark = std::move(bookmark);
    file.status = status;
    return file;
}

QString InputFile::fileName() const { return fileNameOf(path()); }

bool isDocumentPackage(const QString& path) {
    QString folder = path;
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    return folder.endsWith(QStringLiteral(".rtfd"), Qt::CaseInsensitive);
}

QList<ExpandedUrl> expandFolders(const QList<QUrl>& given) {
    QList<ExpandedUrl> out;
    for (const QUrl& original : given) {
        const QUrl url = reachable(original);
        struct stat st;
        if (!url.isLocalFile() || ::stat(QFile::encodeName(url.toLocalFile()).constData(), &st) != 0 ||
            !S_ISDIR(st.st_mode)) {
            out.append({url, {}});
            continue;
        }
        QString dir = url.toLocalFile();
        while (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
        // A document package (RTFD: its text and pictures in a folder) is one document.
        if (isDocumentPackage(dir)) {
            out.append({QUrl::fromLocalFile(dir), {}});
            continue;
        }
        appendRegularFiles(dir, dir, out);
    }
    return out;
}

namespace {

// Why `url` is not an input, in words for the person who named it.
QString refusalReason(const QUrl& url) {
    if (!url.isLocalFile()) return QStringLiteral("Not a local file.");
    struct stat st;
    if (::stat(QFile::encodeName(url.toLocalFile()).constData(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("No such file.")
                                                   : QStringLiteral("Unreadable.");
    }
    return QStringLiteral("Not a file or a folder.");
}

QString displayName(const QUrl& url) {
    if (!url.isLocalFile()) return url.toDisplayString();
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    const QString name = fileNameOf(path);
    return name.isEmpty() ? path : name;
}

}  // namespace

QString refusedInputsSummary(const QList<FileFailure>& refused) {
    if (refused.isEmpty()) return {};
    if (refused.size() == 1) return refused.first().fileName + QStringLiteral(": ") + refused.first().message;
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, refused.size()); ++i) names.append(refused[i].fileName);
    QString text = QString::number(refused.size()) + QStringLiteral(" items were left out: ") +
                   names.join(QStringLiteral(", "));
    if (refused.size() > 3)
        text += QStringLiteral(", +") + QString::number(refused.size() - 3) + QStringLiteral(" more");
    return text + u'.';
}

InputList makeInputFiles(const QList<QUrl>& urls, QList<FileFailure>* refused) {
    InputList files;
    const QList<ExpandedUrl> expanded = expandFolders(urls);
    files.reserve(expanded.size());
    for (const auto& [url, folder] : expanded) {
        const QString path = url.toLocalFile();
        const ScopedAccess access(path);
        auto file = InputFile::make(url, path);
        if (!file) {
            if (refused)
                refused->append(FileFailure{QUuid::createUuid(), displayName(url), refusalReason(url)});
            continue;
        }
        // The bookmark remembers the item that was just looked at, rather than asking again.
        const QByteArray bookmark = makeBookmark(path, file->status.device, file->status.inode);
        if (!bookmark.isEmpty()) file->bookmark = bookmark;
        file->droppedFolder = folder;
        files.append(std::move(*file));
    }
    return files;
}

}  // namespace zintu
