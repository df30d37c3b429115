#pragma once

#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"
#include "framework/Results.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace zintu {

// Apple Archives: a run of entries, each a header ("AA01", or the older "YAA1", its size, then
// typed fields keyed by three letters and a type letter) followed by the bytes of the blobs its
// fields announce, in their order. A plain archive wraps that run in a block-compressed stream
// ("pbz" + algorithm letter + block size, then per block its raw and stored sizes, big-endian);
// an encrypted one wraps it in the encrypted container (AAEncryption.h).

// Why an archive cannot be read. The operations turn it into their messages.
struct AppleArchiveError : std::exception {
    enum class Kind {
        notEncrypted,            // a password was given, the file is no encrypted archive
        wrongKey,                // the key does not open it, or its authentication fails
        notAnArchive,            // it does not begin as an archive does
        cutShort,                // it ends inside a header, a block or an entry's data
        badHeader,               // an entry's or the container's header makes no sense
        unsupportedCompression,  // its blocks are compressed with an algorithm not read here
        badBlock,                // a compressed block is out of range or does not decompress
        badChecksum,             // a block's checksum or authentication code does not match
        damaged,                 // anything else that does not add up
    };
    Kind kind;
    QByteArray detail;
    AppleArchiveError(Kind k, QByteArray text) : kind(k), detail(std::move(text)) {}
    const char* what() const noexcept override { return detail.constData(); }
};

// A byte stream read front to back. read() returns 0 only at the end; a damaged stream throws
// AppleArchiveError, a failing file OperationError.
class ArchiveByteInput {
public:
    virtual ~ArchiveByteInput() = default;
    virtual qint64 read(char* into, qint64 max) = 0;
    // Exactly `count` bytes, or AppleArchiveError damaged when the stream ends first. Memory
    // grows with the bytes that arrive, not with `count`.
    QByteArray readExactly(qint64 count);
};

// A byte stream written front to back; finish() completes it. Failures throw OperationError.
class ArchiveByteOutput {
public:
    virtual ~ArchiveByteOutput() = default;
    virtual void write(const char* bytes, qint64 count) = 0;
    virtual void finish() = 0;
};

// An output that works in blocks of one size: write() gathers the bytes and hands each full block
// to flushBlock(); flushRest() hands over the last, shorter one.
class BlockedByteOutput : public ArchiveByteOutput {
public:
    void write(const char* bytes, qint64 count) final;

protected:
    explicit BlockedByteOutput(qint64 blockSize);
    // A block that is not empty; it may be changed in place, and is emptied afterwards.
    virtual void flushBlock(QByteArray& block) = 0;
    void flushRest();

private:
    qint64 m_blockSize;
    QByteArray m_block;
};

// One block of the compression algorithms the format names by a letter: 'e' LZFSE, 'z' DEFLATE
// (with or without its zlib header), 'x' XZ/LZMA, '4' LZ4 (framed or a bare block), '-' none.
// Exactly `rawSize` bytes, or none when the block does not decode to them.
std::optional<QByteArray> decodeArchiveBlock(char algorithm, const char* data, qint64 size, qint64 rawSize);

// ---- entry headers ----

// One field of an entry header.
struct ArchiveField {
    QByteArray key;      // three letters: "TYP", "PAT", "DAT", …
    char type = 0;       // '*' flag, '1' '2' '4' '8' number, 'P' string, 'F'…'J' hash,
                         // 'S' 'T' time, 'A' 'B' 'C' blob
    quint64 number = 0;  // a number, a blob's size, a time's seconds
    quint32 nanoseconds = 0;
    QByteArray bytes;  // a string or a hash
};

struct ArchiveEntryHeader {
    QList<ArchiveField> fields;

    const ArchiveField* field(const char* key) const;
    // The blobs, in the order their bytes follow the header.
    QList<const ArchiveField*> blobs() const;
};

// Parses the fields after the six bytes of magic and size. Throws AppleArchiveError damaged.
ArchiveEntryHeader parseArchiveEntryHeader(const QByteArray& fields);
// Encodes a header: "AA01", its size, the fields. Throws AppleArchiveError damaged when it does
// not fit the 16-bit size.
QByteArray encodeArchiveEntryHeader(const ArchiveEntryHeader& header);

// ---- the services of the operations ----

// The inputs packed into one archive in `output`'s temporary (new and empty): each as
// gatherArchiveEntries names it, files with their bytes, links as links, and every folder on the
// way. Plain without a key; with a 32-byte key the encrypted container. Progress follows the bytes
// packed. Files that cannot be read are returned as failures and left out.
struct AppleArchiveWriteResult {
    int entryCount = 0;  // files, links and folders
    QList<FileFailure> failures;
};
AppleArchiveWriteResult writeAppleArchive(const InputList& inputs, OutputWriter& output,
                                          const std::optional<QByteArray>& key, OperationContext& context);

// Extracts the archive into `folder` (new and empty) under the safe-extraction rules: absolute
// names and ".." refuse the whole archive, links are made last and only when they stay inside,
// devices, FIFOs and sockets are left out, permissions are kept to 0777 less the umask, owners are
// not changed, and a second file of one name is kept under a counter ("a (1).txt"). With a key the
// archive must be an encrypted one. What it unpacks counts against its ExpansionBudget. Entries
// left out come back with why. Throws AppleArchiveError, ExpansionError, OperationError (writing)
// or CancellationError.
struct AppleArchiveExtraction {
    int count = 0;
    QList<std::pair<QString, QString>> leftOut;  // entry name, reason
};
AppleArchiveExtraction extractAppleArchive(const QString& archivePath, const QString& folder,
                                           const std::optional<QByteArray>& key, OperationContext& context);

}  // namespace zintu
