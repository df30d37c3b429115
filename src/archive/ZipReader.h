#pragma once

#include "archive/ArchiveLimits.h"
#include "archive/ZipWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace zintu {

// One central-directory record.
struct ZipFileEntry {
    QString name;
    bool isDirectory = false;
    quint16 method = 0;  // as stored: 99 for AES
    quint16 flags = 0;
    quint32 crc32 = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    quint64 localHeaderOffset = 0;  // from the archive's first byte, leading bytes counted
    quint8 hostSystem = 0;          // the "made by" system: 0 DOS/FAT, 3 Unix, 11 NTFS…
    quint32 externalAttributes = 0;
    quint16 unixMode = 0;  // high 16 bits of the external attributes, from Unix writers only
    QDateTime modified;
    bool isEncrypted = false;  // WinZip AES
    quint8 aesStrength = 0;
    quint16 aesVendorVersion = 0;
    quint16 realMethod = 0;

    // Traditional PKWARE encryption: flagged, but not AES.
    bool isLegacyEncrypted() const { return (flags & 1) && !isEncrypted; }
    bool isSymlink() const { return (unixMode & 0xF000) == 0xA000; }
    // Whether the writer recorded permissions; without them an extractor uses its defaults.
    bool hasPermissions() const { return (unixMode & 0777) != 0; }
};

// Random access to the bytes of an archive: a buffer in memory, or a file read piece by piece so
// that an archive of any size costs only the memory of its central directory.
class ZipSource {
public:
    virtual ~ZipSource() = default;
    virtual qint64 size() const = 0;
    // Reads exactly `count` bytes at `offset`; throws ZipError corrupt when they are not there and
    // ZipError ioFailed when the file cannot be read.
    virtual void readAt(qint64 offset, char* buffer, qint64 count) const = 0;
    QByteArray readAt(qint64 offset, qint64 count) const;
};

class ZipMemorySource final : public ZipSource {
public:
    explicit ZipMemorySource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 size() const override { return m_bytes.size(); }
    void readAt(qint64 offset, char* buffer, qint64 count) const override;
    using ZipSource::readAt;

private:
    QByteArray m_bytes;
};

class ZipFileSource final : public ZipSource {
public:
    // Throws ZipError ioFailed with the system's reason when the file cannot be opened.
    explicit ZipFileSource(const QString& path);
    ~ZipFileSource() override;
    ZipFileSource(const ZipFileSource&) = delete;
    ZipFileSource& operator=(const ZipFileSource&) = delete;
    qint64 size() const override { return m_size; }
    void readAt(qint64 offset, char* buffer, qint64 count) const override;
    using ZipSource::readAt;

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

// The entries in central-directory order. The end record is looked for backwards over the last
// 64 KiB and 22 bytes, so bytes after it (padding, a comment whose length is off) do not hide it, and bytes
// before the first entry (a self-extractor's program) are measured from where the central
// directory really lies and added to every entry's offset. Names written by DOS and Windows
// tools get "/" for backslashes, and an entry a DOS tool marked as a folder is one. Throws ZipError:
// notAZip, or corrupt for a central directory that is damaged or cut short (never a partial
// listing) and for entries whose data overlap, which only a crafted archive has: it would make
// one stored stream unpack many times over.
QList<ZipFileEntry> readZipEntries(const ZipSource& archive);
QList<ZipFileEntry> readZipEntries(const QByteArray& archive);

// Streams an entry's content to `sink`, piece by piece, counted as it is unpacked and never
// taken from the declared sizes: the content may not pass the declared size, nor `maxSize` when
// that is given, nor the budget (the archive's own when none is given). A stored entry whose data
// runs past its declared size gives the declared size. `checkCancel` runs between pieces and may
// throw. Encrypted entries are authenticated only at their end: a caller that wrote pieces away
// must drop them when this throws. Throws ZipError (needsPassword, wrongPassword, corrupt with its
// detail).
using ZipSink = std::function<void(const char* bytes, qint64 count)>;
void extractZipEntry(const ZipFileEntry& entry, const QString& password, const ZipSource& archive,
                     const ZipSink& sink, qint64 maxSize = -1, const std::function<void()>& checkCancel = {},
                     ExpansionBudget* budget = nullptr);
// The content in memory, refused (oversized) beyond maxSize bytes.
QByteArray extractZipEntry(const ZipFileEntry& entry, const QString& password, const ZipSource& archive,
                           qint64 maxSize);
QByteArray extractZipEntry(const ZipFileEntry& entry, const QString& password, const QByteArray& archive,
                           qint64 maxSize = qint64(256) << 20);

// Whether the ZIP at `path` may be handed to a program that unpacks it by itself (the office
// suite), which trusts what its headers say: every entry is unpacked here first, to nowhere,
// against the archive's own budget, so that one whose entries overlap, whose data is damaged or
// encrypted, or that expands past its budget never reaches it. A file that only begins like a ZIP
// (a local header, but no directory this reader finds) is damaged, not something else.
// `checkCancel` runs between pieces and may throw.
enum class ZipCheck { sound, notAZip, damaged, expandsTooMuch };
ZipCheck checkZipUnpacks(const QString& path, const std::function<void()>& checkCancel = {});

QDateTime decodeDOSDateTime(quint16 dosTime, quint16 dosDate);
QDateTime decodeDOSDateTime(quint16 dosTime, quint16 dosDate, const QTimeZone& zone);
// Takes the 64-bit values of a ZIP64 extra field for the fields that hold the 0xFFFFFFFF marker,
// in the order uncompressed size, compressed size, offset; a value cut short leaves its field.
void applyZip64Extra(const QByteArray& extra, quint64& uncompressed, quint64& compressed, quint64& offset);
// Decodes an entry name's bytes: UTF-8 when the archive says so or the bytes are valid UTF-8;
// otherwise, from a Unix host, the name's own bytes (nameFromNative), since Unix tools store a
// name as the file system has it; from any other host the original PC code page (IBM437).
QString decodeZipName(const QByteArray& bytes, bool utf8Flag, quint8 hostSystem);
// True for the systems whose tools write backslashes between folders (DOS, OS/2, Windows).
bool isDOSHost(quint8 hostSystem);

}  // namespace zintu
