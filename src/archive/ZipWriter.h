#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zintu {

class DeflateStream;
class ZipSourceReadError;

// The error of the ZIP writer and reader. It carries no text for the person: the operations
// decide what the user reads, from the kind and the detail.
class ZipError : public std::exception {
public:
    enum class Kind { corrupt, notAZip, needsPassword, wrongPassword, ioFailed };
    // What a `corrupt` error is about, for callers that explain it.
    enum class Detail {
        none,
        unsupportedMethod,
        legacyEncryption,
        oversized,
        crcMismatch,
        cutShort,        // less content than declared
        expandsTooMuch,  // past the archive's expansion budget
    };

    static ZipError corrupt(const QString& message, Detail detail = Detail::none, const QString& entry = {},
                            int method = 0);
    static ZipError notAZip() { return ZipError(Kind::notAZip, QStringLiteral("not a ZIP archive")); }
    static ZipError needsPassword() {
        return ZipError(Kind::needsPassword, QStringLiteral("needs a password"));
    }
    static ZipError wrongPassword() {
        return ZipError(Kind::wrongPassword, QStringLiteral("wrong password"));
    }
    static ZipError ioFailed(const QString& message) { return ZipError(Kind::ioFailed, message); }

    Kind kind() const { return m_kind; }
    Detail detail() const { return m_detail; }
    QString message() const { return m_message; }
    QString entryName() const { return m_entry; }
    int method() const { return m_method; }
    const char* what() const noexcept override;

private:
    ZipError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    Detail m_detail = Detail::none;
    QString m_message;
    QString m_entry;
    int m_method = 0;
    mutable QByteArray m_what;
};

// DOS time in the low 16 bits, DOS date in the high 16 bits, in local time; years before 1980
// become 1980.
quint32 encodeDOSDateTime(const QDateTime& date);
QByteArray aesExtraField(quint16 realMethod);
QByteArray zip64ExtraField(quint64 uncompressedSize, quint64 compressedSize, quint64 localHeaderOffset,
                           bool isLocal);

// Writes a ZIP archive front to back: each entry's local header and data, then the central
// directory and the end records (ZIP64 where sizes, offsets or the entry count need it). Entry
// content streams through: neither the content nor its compressed form is held whole in memory.
// An entry that does not shrink under deflate is stored; so is, in addAll, one whose deflated form
// outgrows what was read of it (its first 64 KiB, or any longer prefix read in order), and the
// rest of it is then not deflated at all. An entry with a password is WinZip AES-256 (AE-2). A
// failed entry leaves nothing of itself in the archive.
class ZipWriter {
public:
    // Creates (or empties) the archive file. Throws ZipError corrupt "couldn't create <name>".
    explicit ZipWriter(const QString& path);
    // Writes into `fd`, an empty file open for reading and writing, which the writer takes over
    // (and closes); `path` names it in messages.
    ZipWriter(int fd, const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Called with the bytes of the entry read so far; it may throw to stop (cancellation), and the
    // entry is then taken back out of the archive.
    using Progress = std::function<void(qint64 bytesRead)>;

    void addEntry(const QString& name, const QByteArray& data, const QString& password,
                  const QDateTime& modified, quint16 unixMode);
    // Streams a regular file. Throws ZipSourceReadError when the file cannot be read; the archive
    // stays as it was. Without `followLinks`, a symbolic link at `path` is refused, not read.
    void addFile(const QString& name, const QString& path, const QString& password, const QDateTime& modified,
                 quint16 unixMode, const Progress& progress = {}, bool followLinks = true);
    // One entry of addAll: content in memory, or a regular file read when its turn comes near.
    struct Item {
        QByteArray data;  // when `path` is empty
        QString path;
        bool followLinks = true;
        qint64 sizeHint = -1;  // the file's size when it was listed, when known
        QString password;
        QDateTime modified;
        quint16 unixMode = 0;
    };
    // How addAll reports, always on the calling thread and in the items' order.
    struct Callbacks {
        // When an item's turn comes: its name, or none to leave it out. May throw to stop.
        std::function<std::optional<QString>(size_t index)> name;
        // Bytes of the item read and written so far; may throw to stop.
        std::function<void(size_t index, qint64 bytes)> progress;
        // The item is in the archive (error null), or its file could not be read and nothing of
        // it was kept.
        std::function<void(size_t index, const ZipSourceReadError* error)> done;
        // Called at least every few tens of milliseconds while waiting; may throw to stop.
        std::function<void()> checkCancel;
    };
    // Adds the items in order, as addEntry and addFile add them one by one, but read, compressed
    // and encrypted on `workers` threads (0: one per processor). A large entry is
    // deflated in independent pieces joined into one stream; memory holds a fixed number of pieces,
    // whatever the sizes. A throwing callback or a failing write stops the workers, takes the
    // unfinished entry back out and passes the error on.
    void addAll(const std::vector<Item>& items, const Callbacks& callbacks, int workers = 0);

    class StreamedEntry;
    // An entry without a password whose content is handed over as it is made, for content that
    // is never whole anywhere: see StreamedEntry. No other entry may be added while it is open.
    StreamedEntry beginStreamedEntry(const QString& name, const QDateTime& modified, quint16 unixMode,
                                     int level = 6);

    // Writes the central directory and the end records and closes the file.
    void finish();

    quint64 count() const { return m_count; }
    quint64 offset() const { return m_offset; }

    // Failures to write the archive itself throw ZipError ioFailed.
    struct Source;

private:
    // What the headers say of one entry.
    struct Facts {
        QByteArray name;
        bool utf8 = true;  // the name is UTF-8, as the general-purpose flag's bit 11 says
        quint32 dos = 0;
        quint16 unixMode = 0;
        bool folder = false;
        bool aes = false;
        quint16 method = 0;  // 0 or 8: of the payload before encryption
        quint32 crc = 0;     // as written: 0 for AES
        quint64 size = 0;
        quint64 stored = 0;  // the entry's data, AES framing included
    };
    struct Pipeline;

    Facts factsFor(const QString& name, const QString& password, const QDateTime& modified,
                   quint16 unixMode) const;
    static bool needsZip64(const Facts& facts, quint64 start);
    static qsizetype localHeaderSize(const Facts& facts, bool zip64);
    static char* putEntryFacts(char* at, const Facts& facts, quint16 versionNeeded, bool zip64);
    static QByteArray localHeader(const Facts& facts, quint64 start, bool zip64);
    // Adds the entry's central-directory record.
    void record(const Facts& facts, quint64 start, bool zip64);
    void writeEntry(const QString& name, Source& source, const QString& password, const QDateTime& modified,
                    quint16 unixMode, const Progress& progress, bool tryDeflate = true);
    // The one-by-one path for an item of addAll, when the pieces cannot give its entry.
    void writeItem(const Item& item, const QString& name, const Progress& progress, bool tryDeflate);
    void writeAt(quint64 position, const char* bytes, qint64 count);
    void writeThrough(quint64 position, const char* bytes, qint64 count);
    void flush();
    // Gathered bytes at or past `position` are never written.
    void dropFrom(quint64 position);
    // Cuts the archive back to `position`; throws when it cannot.
    void rollback(quint64 position);
    // The same on the way out of a failure, which it does not replace.
    void takeBack(quint64 position) noexcept;

    QString m_path;
    int m_fd = -1;
    quint64 m_offset = 0;
    QByteArray m_central;
    quint64 m_count = 0;
    bool m_needsZip64 = false;
    QByteArray m_buffer;
    QByteArray m_pending;  // written bytes not yet handed to the system, from m_pendingAt
    quint64 m_pendingAt = 0;
    std::unique_ptr<DeflateStream> m_deflater;
    bool m_streaming = false;
};

// The open entry of beginStreamedEntry. Its content cannot be read again, so it is always
// deflated (content that does not shrink costs a few bytes a block) and, should it pass 4 GiB,
// moved along in the file to make room for the ZIP64 header it then needs. The entry is in the
// archive only once finish() returns; given up before that (an exception on the way, or a
// failed write), it is taken back out.
class ZipWriter::StreamedEntry {
public:
    StreamedEntry(StreamedEntry&& other) noexcept;
    StreamedEntry(const StreamedEntry&) = delete;
    StreamedEntry& operator=(const StreamedEntry&) = delete;
    StreamedEntry& operator=(StreamedEntry&&) = delete;
    ~StreamedEntry();

    // Failures to write the archive throw ZipError ioFailed, and the entry is then given up.
    void write(const char* bytes, qint64 count);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    void finish();

private:
    friend class ZipWriter;
    StreamedEntry(ZipWriter& zip, Facts facts, quint64 start, int level);
    void put(const char* bytes, qint64 count);
    void giveUp() noexcept;

    ZipWriter* m_zip;
    Facts m_facts;
    quint64 m_start;
    quint64 m_dataStart;
    bool m_zip64;
    std::unique_ptr<DeflateStream> m_deflater;
    quint32 m_crc = 0xFFFFFFFFu;
    quint64 m_total = 0;
    quint64 m_written = 0;
};

// Thrown by ZipWriter::addFile when the source file (not the archive) failed.
class ZipSourceReadError : public std::exception {
public:
    explicit ZipSourceReadError(QString reason) : m_reason(std::move(reason)) {}
    QString reason() const { return m_reason; }
    const char* what() const noexcept override { return "source file unreadable"; }

private:
    QString m_reason;
};

}  // namespace zintu
