#pragma once

#include "framework/OperationContext.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zintu {

// The digests the file utilities write and check, in the order the picker shows them.
enum class HashAlgorithm { sha256, sha1, sha512, md5 };

// "SHA-256", "SHA-1", "SHA-512", "MD5".
QString hashAlgorithmLabel(HashAlgorithm algorithm);
std::optional<HashAlgorithm> hashAlgorithmFromLabel(const QString& label);
// The algorithm whose hexadecimal digest has that many characters (32, 40, 64, 128).
std::optional<HashAlgorithm> hashAlgorithmForDigestLength(qsizetype characters);

// An open descriptor on a regular file, closed when it goes. Pipes, devices, sockets and folders
// are refused before a byte is read, so a whole-file reader never waits on a stream without end.
class RegularFile {
public:
    // Throws OperationError readFailed (detail `detail`) when the path can't be opened or is not a
    // regular file.
    RegularFile(const QString& path, const QString& detail);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    // Device and inode: one file under several names (hard links) has one identity.
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }

private:
    int m_fd = -1;
    qint64 m_size = 0;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// The lower-case hexadecimal digest of a whole file, read in 1 MiB blocks so memory stays at one
// block whatever the size. With a context, the bytes read drive its progress and a cancelled run
// stops between blocks. Throws OperationError readFailed: "Couldn't open the file for reading."
// when it can't be opened (or is not a regular file), "Read failed partway through the file."
// when a read fails.
QString hashFile(const QString& path, HashAlgorithm algorithm, const OperationContext* context = nullptr);

// Streams one open file into a digest; `limit` bytes at most (all when negative). `onBlock` sees
// each block's size and may throw (cancellation). Throws OperationError readFailed for `url`.
QString streamHash(int fd, HashAlgorithm algorithm, const QUrl& url, qint64 limit,
                   const std::function<void(qint64)>& onBlock = {});

// Writes `text` as UTF-8 to a new "<stem> (<suffix>).txt" in `folder` (named as every output is)
// through a temporary and a rename that never replaces. Throws OperationError writeFailed naming
// the report.
QString writeReportText(const QString& folder, const QString& stem, const QString& suffix,
                        const QString& text);
// The same for a report already in UTF-8.
QString writeReportText(const QString& folder, const QString& stem, const QString& suffix,
                        const QByteArray& utf8);

}  // namespace zintu
