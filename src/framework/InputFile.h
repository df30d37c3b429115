#pragma once

#include "framework/Results.h"
#include "platform/ContentType.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

namespace zintu {

// What the file system said of an input the last time it was asked, so that the steps after
// intake (the permission ceiling, telling hard links apart, sizes) need not ask again.
struct FileStatus {
    quint32 mode = 0;  // type and permission bits as stat gives them; 0 when not known
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;  // since the epoch
    qint32 modifiedNanoseconds = 0;

    bool known() const { return mode != 0; }
    bool isRegularFile() const;
};

// One input as handed in, with the few properties that the registry and operations decide on.
struct InputFile {
    QUuid id;
    QUrl url;
    qint64 size = 0;  // 0 for folders
    bool isDirectory = false;
    std::optional<QByteArray> bookmark;
    // The folder this file was found in when a folder was handed in (its absolute path, no
    // trailing slash), else empty. Operations that keep a folder's shape (archives) start from it.
    QString droppedFolder;
    // As of intake, or of the start of the run once the runner has asked again (see
    // OperationContext::setInputStatusCurrent). Not part of what makes two inputs equal.
    FileStatus status;

    // None when nothing is at the URL or it is neither a regular file nor a folder: a FIFO, a
    // device or a socket would hand later whole-file readers a stream that never ends.
    static std::optional<InputFile> make(const QUrl& url, std::optional<QByteArray> bookmark = std::nullopt);

    // The same for the URL's local path, which the caller has at hand.
    static std::optional<InputFile> make(const QUrl& url, const QString& path,
                                         std::optional<QByteArray> bookmark = std::nullopt);

    // Asks the file system again (following links, as intake did); unknown when nothing is there.
    void refreshStatus();

    // What the file is (ContentType::forFile of the path it was made for). Worked out on first
    // use rather than at intake, since that may read the file's bytes and an operation that takes
    // any file never asks; then once per file, whichever copy or thread asks first.
    const ContentType& contentType() const;
    void setContentType(const ContentType& type);

    QString path() const { return url.toLocalFile(); }
    // The name as the file system has it (the real file's for one taken in under an alias), bytes
    // that are not UTF-8 kept as stand-ins (LocalNames): what its outputs are named after.
    QString fileName() const;
    friend bool operator==(const InputFile& a, const InputFile& b);

private:
    class TypeOnDemand;
    std::shared_ptr<const TypeOnDemand> m_contentType;  // none: application/octet-stream
};

using InputList = QList<InputFile>;

// One URL after folder expansion, with the handed-in folder it came from (empty if none).
struct ExpandedUrl {
    QUrl url;
    QString droppedFolder;
};

// Replaces each folder by the regular files inside it, recursively (hidden items and symbolic
// links inside folders skipped, each folder's entries in name order); keeps every other URL, and
// a folder handed in that is a document package (a name ending ".rtfd") as it is.
QList<ExpandedUrl> expandFolders(const QList<QUrl>& urls);

// expandFolders, then one InputFile per URL that can be described, in order. Never fails; what
// cannot be taken (nothing there, a pipe or a device, not a local file) goes to `refused`, one
// entry per item with the reason, so that no input is ever left out without a word.
InputList makeInputFiles(const QList<QUrl>& urls, QList<FileFailure>* refused = nullptr);

// The one sentence for items that could not be taken in: the reason itself for one item,
// "3 items were left out: a, b, c." for more. Plain words, no apostrophes: the window and the
// command line both use it.
QString refusedInputsSummary(const QList<FileFailure>& refused);

}  // namespace zintu
