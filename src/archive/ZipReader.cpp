#include "archive/ZipReader.h"

#include "archive/ByteReader.h"
#include "archive/ZipAES.h"

#include <QFile>
#include <QTimeZone>
#include <QUtf8StringView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <limits>

namespace zintu {

namespace {

constexpr qint64 kPiece = 256 * 1024;
// A central directory is 46 bytes and a name per entry; one beyond this is not an archive anyone
// made for real and would only cost memory.
constexpr qint64 kMaxCentralDirectory = qint64(1) << 30;

const char16_t kCP437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

quint32 peekUInt32LE(const QByteArray& bytes, qint64 offset) {
    if (offset < 0 || offset + 4 > bytes.size()) return 0;
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<quint32>(static_cast<quint8>(bytes[offset + i])) << (8 * i);
    return value;
}

quint64 peekUInt64LE(const QByteArray& bytes, qint64 offset) {
    return peekUInt32LE(bytes, offset) | (static_cast<quint64>(peekUInt32LE(bytes, offset + 4)) << 32);
}

// The data of the first extra field with this ID, or none.
std::optional<QByteArray> findExtra(const QByteArray& extra, quint16 id) {
    ByteReader reader(extra);
    while (reader.remaining() >= 4) {
        const quint16 header = reader.readUInt16LE();
        const quint16 size = reader.readUInt16LE();
        if (header == id) return extra.mid(reader.offset, std::min<qint64>(size, reader.remaining()));
        if (size > reader.remaining()) break;
        reader.skip(size);
    }
    return std::nullopt;
}

}  // namespace

void applyZip64Extra(const QByteArray& extra, quint64& uncompressed, quint64& compressed, quint64& offset) {
    const auto data = findExtra(extra, 0x0001);
    if (!data) return;
    ByteReader reader(*data);
    for (quint64* field : {&uncompressed, &compressed, &offset}) {
        if (*field != 0xFFFFFFFFu) continue;
        if (reader.remaining() < 8) return;
        *field = reader.readUInt64LE();
    }
}

QByteArray ZipSource::readAt(qint64 offset, qint64 count) const {
    QByteArray bytes(count, Qt::Uninitialized);
    readAt(offset, bytes.data(), count);
    return bytes;
}

void ZipMemorySource::readAt(qint64 offset, char* buffer, qint64 count) const {
    if (offset < 0 || count < 0 || offset > m_bytes.size() || count > m_bytes.size() - offset) {
        throw ZipError::corrupt(QStringLiteral("archive cut short"));
    }
    std::memcpy(buffer, m_bytes.constData() + offset, static_cast<size_t>(count));
}

ZipFileSource::ZipFileSource(const QString& path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) throw ZipError::ioFailed(errnoText());
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw ZipError::ioFailed(QStringLiteral("not a regular file"));
    }
    m_size = st.st_size;
}

ZipFileSource::~ZipFileSource() {
    if (m_fd >= 0) ::close(m_fd);
}

void ZipFileSource::readAt(qint64 offset, char* buffer, qint64 count) const {
    if (offset < 0 || count < 0 || offset > m_size || count > m_size - offset) {
        throw ZipError::corrupt(QStringLiteral("archive cut short"));
    }
    while (count > 0) {
        const ssize_t n = ::pread(m_fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ZipError::ioFailed(errnoText());
        if (n == 0) throw ZipError::corrupt(QStringLiteral("archive cut short"));
        buffer += n;
        count -= n;
        offset += n;
    }
}

QDateTime decodeDOSDateTime(quint16 dosTime, quint16 dosDate) {
    const int year = 1980 + (dosDate >> 9);
    const int month = (dosDate >> 5) & 0x0F;
    const int day = dosDate & 0x1F;
    const int hour = dosTime >> 11;
    const int minute = (dosTime >> 5) & 0x3F;
    const int second = 2 * (dosTime & 0x1F);
    // Out-of-range fields (month 0, day 0, second 60) roll over as a calendar would take them.
    const QDate base(year, 1, 1);
    const QDate date = base.addMonths(month - 1).addDays(day - 1);
    const QDateTime start(date, QTime(0, 0), QTimeZone::systemTimeZone());
    const QDateTime result = start.addSecs(hour * 3600 + minute * 60 + second);
    return result.isValid() ? result : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

QString decodeZipName(const QByteArray& bytes, bool utf8Flag) {
    if (utf8Flag || QUtf8StringView(bytes).isValidUtf8()) return QString::fromUtf8(bytes);
    QString name;
    name.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        name.append(byte < 0x80 ? QChar(byte) : QChar(kCP437High[byte - 0x80]));
    }
    return name;
}

QList<ZipFileEntry> readZipEntries(const QByteArray& archive) {
    return readZipEntries(ZipMemorySource(archive));
}

QList<ZipFileEntry> readZipEntries(const ZipSource& archive) {
    const qint64 n = archive.size();
    if (n < 22) throw ZipError::notAZip();

    // The end record is the last one whose comment reaches exactly the end of the data.
    const qint64 tailLength = std::min<qint64>(n, 22 + 65535 + 20 + 56);
    const qint64 tailStart = n - tailLength;
    const QByteArray tail = archive.readAt(tailStart, tailLength);
    qint64 end = -1;
    for (qint64 p = n - 22; p >= n - std::min<qint64>(n, 65557); --p) {
        const qint64 t = p - tailStart;
        if (tail[t] != 'P' || peekUInt32LE(tail, t) != 0x06054b50u) continue;
        const quint16 commentLength = static_cast<quint16>(static_cast<quint8>(tail[t + 20]) |
                                                           (static_cast<quint8>(tail[t + 21]) << 8));
        if (p + 22 + commentLength == n) {
            end = p;
            break;
        }
    }
    if (end < 0) throw ZipError::notAZip();

    const qint64 e = end - tailStart;
    quint64 total =
        static_cast<quint16>(static_cast<quint8>(tail[e + 10]) | (static_cast<quint8>(tail[e + 11]) << 8));
    quint64 cdOffset = peekUInt32LE(tail, e + 16);
    qint64 cdEnd = end;
    if (total == 0xFFFF || cdOffset == 0xFFFFFFFFu) {
        // ZIP64: the locator sits right before the end record and points at the ZIP64 record.
        const qint64 locator = end - 20;
        if (locator >= 0 && peekUInt32LE(archive.readAt(locator, 4), 0) == 0x07064b50u) {
            const QByteArray locatorBytes = archive.readAt(locator, 20);
            const quint64 recordOffset = peekUInt64LE(locatorBytes, 8);
            if (recordOffset + 56 <= static_cast<quint64>(locator)) {
                const QByteArray record = archive.readAt(static_cast<qint64>(recordOffset), 56);
                if (peekUInt32LE(record, 0) == 0x06064b50u) {
                    total = peekUInt64LE(record, 32);
                    cdOffset = peekUInt64LE(record, 48);
                    cdEnd = static_cast<qint64>(recordOffset);
                }
            }
        }
    }
    if (cdOffset > static_cast<quint64>(n)) throw ZipError::corrupt(QStringLiteral("CD offset out of range"));
    if (total == 0) return {};
    if (cdOffset > static_cast<quint64>(cdEnd))
        throw ZipError::corrupt(QStringLiteral("damaged central directory"));
    const qint64 cdLength = cdEnd - static_cast<qint64>(cdOffset);
    if (cdLength > kMaxCentralDirectory || total > static_cast<quint64>(cdLength / 46)) {
        throw ZipError::corrupt(QStringLiteral("damaged central directory"));
    }

    ByteReader reader(archive.readAt(static_cast<qint64>(cdOffset), cdLength));
    QList<ZipFileEntry> entries;
    entries.reserve(static_cast<qsizetype>(std::min<quint64>(total, 65536)));
    try {
        for (quint64 i = 0; i < total; ++i) {
            if (reader.readUInt32LE() != 0x02014b50u)
                throw ZipError::corrupt(QStringLiteral("damaged central directory"));
            ZipFileEntry entry;
            reader.skip(4);
            entry.flags = reader.readUInt16LE();
            entry.method = reader.readUInt16LE();
            const quint16 dosTime = reader.readUInt16LE();
            const quint16 dosDate = reader.readUInt16LE();
            entry.crc32 = reader.readUInt32LE();
            entry.compressedSize = reader.readUInt32LE();
            entry.uncompressedSize = reader.readUInt32LE();
            const quint16 nameLength = reader.readUInt16LE();
            const quint16 extraLength = reader.readUInt16LE();
            const quint16 commentLength = reader.readUInt16LE();
            reader.skip(4);
            entry.unixMode = static_cast<quint16>(reader.readUInt32LE() >> 16);
            entry.localHeaderOffset = reader.readUInt32LE();
            const QByteArray nameBytes = reader.readBytes(nameLength);
            const QByteArray extra = reader.readBytes(extraLength);
            reader.skip(commentLength);

            if (entry.uncompressedSize == 0xFFFFFFFFu || entry.compressedSize == 0xFFFFFFFFu ||
                entry.localHeaderOffset == 0xFFFFFFFFu) {
                applyZip64Extra(extra, entry.uncompressedSize, entry.compressedSize, entry.localHeaderOffset);
            }
            entry.realMethod = entry.method;
            if (entry.method == 99) {
                if (const auto aes = findExtra(extra, 0x9901); aes && aes->size() >= 7) {
                    ByteReader field(*aes);
                    entry.aesVendorVersion = field.readUInt16LE();
                    field.skip(2);
                    entry.aesStrength = field.readUInt8();
                    entry.realMethod = field.readUInt16LE();
                    entry.isEncrypted = true;
                }
            }

            // A Unicode path field (0x7075) overrides the name when it still belongs to it.
            entry.name = decodeZipName(nameBytes, entry.flags & 0x0800);
            if (const auto unicode = findExtra(extra, 0x7075);
                unicode && unicode->size() >= 5 && (*unicode)[0] == 1) {
                ByteReader field(*unicode, 1);
                if (field.readUInt32LE() == crc32Of(nameBytes))
                    entry.name = QString::fromUtf8(unicode->mid(5));
            }
            entry.isDirectory = entry.name.endsWith(u'/');
            entry.modified = decodeDOSDateTime(dosTime, dosDate);
            entries.append(std::move(entry));
        }
    } catch (const ByteReader::OutOfBounds&) {
        throw ZipError::corrupt(QStringLiteral("central directory cut short"));
    }
    return entries;
}

void extractZipEntry(const ZipFileEntry& entry, const QString& password, const ZipSource& archive,
                     const ZipSink& sink, qint64 maxSize, const std::function<void()>& checkCancel) {
    const qint64 size = archive.size();
    if (entry.localHeaderOffset > static_cast<quint64>(size) - std::min<quint64>(size, 30)) {
        throw ZipError::corrupt(QStringLiteral("bad local header for ") + entry.name);
    }
    const qint64 headerOffset = static_cast<qint64>(entry.localHeaderOffset);
    const QByteArray header = archive.readAt(headerOffset, 30);
    if (peekUInt32LE(header, 0) != 0x04034b50u) {
        throw ZipError::corrupt(QStringLiteral("bad local header for ") + entry.name);
    }
    const qint64 nameLength = static_cast<quint8>(header[26]) | (static_cast<quint8>(header[27]) << 8);
    const qint64 extraLength = static_cast<quint8>(header[28]) | (static_cast<quint8>(header[29]) << 8);
    qint64 position = headerOffset + 30 + nameLength + extraLength;
    if (position > size || entry.compressedSize > static_cast<quint64>(size - position)) {
        throw ZipError::corrupt(QStringLiteral("data cut off: ") + entry.name);
    }
    qint64 remaining = static_cast<qint64>(entry.compressedSize);

    if (entry.isLegacyEncrypted()) {
        throw ZipError::corrupt(QStringLiteral("traditional encryption: ") + entry.name,
                                ZipError::Detail::legacyEncryption, entry.name);
    }
    const quint16 method = entry.isEncrypted ? entry.realMethod : entry.method;
    if (method != 0 && method != 8) {
        throw ZipError::corrupt(QStringLiteral("unsupported method ") + QString::number(method) +
                                    QStringLiteral(": ") + entry.name,
                                ZipError::Detail::unsupportedMethod, entry.name, method);
    }

    std::unique_ptr<ZipAESCipher> cipher;
    if (entry.isEncrypted) {
        if (password.isEmpty()) throw ZipError::needsPassword();
        const int saltLength = zipAESSaltLength(entry.aesStrength);
        if (saltLength == 0) {
            throw ZipError::corrupt(QStringLiteral("unsupported method 99: ") + entry.name,
                                    ZipError::Detail::unsupportedMethod, entry.name, 99);
        }
        if (remaining < zipAESOverhead(entry.aesStrength)) throw ZipError::wrongPassword();
        const QByteArray head = archive.readAt(position, saltLength + 2);
        cipher = std::make_unique<ZipAESCipher>(password, head.left(saltLength), entry.aesStrength);
        if (!constantTimeEquals(cipher->verifier(), head.mid(saltLength))) throw ZipError::wrongPassword();
        position += saltLength + 2;
        remaining -= zipAESOverhead(entry.aesStrength);
    }

    // The declared size is a promise, not a fact: the content may not outgrow it by more than one
    // buffer, nor the caller's own bound.
    qint64 limit = entry.uncompressedSize > static_cast<quint64>(std::numeric_limits<qint64>::max() - 65536)
                       ? std::numeric_limits<qint64>::max()
                       : static_cast<qint64>(entry.uncompressedSize) + 65536;
    if (maxSize >= 0) limit = std::min(limit, maxSize);
    const auto oversized = [&] {
        return ZipError::corrupt(QStringLiteral("inflate failed or oversized: ") + entry.name,
                                 ZipError::Detail::oversized, entry.name);
    };

    const bool checkCRC = !entry.isEncrypted || entry.aesVendorVersion == 1;
    quint32 crc = 0xFFFFFFFFu;
    qint64 produced = 0;
    auto deliver = [&](const char* bytes, qint64 count) {
        produced += count;
        if (produced > limit) return false;
        if (checkCRC) crc32Update(bytes, count, crc);
        sink(bytes, count);
        return true;
    };

    std::optional<InflateStream> inflater;
    if (method == 8) inflater.emplace();
    // A failure of the content is only reported once the rest of an encrypted entry has been
    // authenticated: damaged ciphertext must read as the wrong password, not as damaged data.
    std::optional<ZipError> failure;
    QByteArray buffer(std::min<qint64>(kPiece, std::max<qint64>(remaining, 1)), Qt::Uninitialized);
    while (remaining > 0) {
        if (checkCancel) checkCancel();
        const qint64 n = std::min<qint64>(remaining, buffer.size());
        archive.readAt(position, buffer.data(), n);
        position += n;
        remaining -= n;
        if (cipher) {
            cipher->authenticate(buffer.constData(), n);
            if (failure) continue;
            cipher->transform(buffer.data(), n);
        }
        if (failure) break;
        if (inflater) {
            if (inflater->done()) continue;  // bytes after the stream's end are ignored
            if (!inflater->feed(buffer.constData(), n, deliver)) {
                failure =
                    produced > limit
                        ? oversized()
                        : ZipError::corrupt(QStringLiteral("inflate failed or oversized: ") + entry.name);
            }
        } else if (!deliver(buffer.constData(), n)) {
            failure = oversized();
        }
    }
    if (cipher && !constantTimeEquals(cipher->code(), archive.readAt(position, 10)))
        throw ZipError::wrongPassword();
    if (failure) throw *failure;
    if (inflater && !inflater->done()) {
        throw ZipError::corrupt(QStringLiteral("inflate failed or oversized: ") + entry.name);
    }
    if (checkCRC && (crc ^ 0xFFFFFFFFu) != entry.crc32) {
        throw ZipError::corrupt(QStringLiteral("CRC mismatch: ") + entry.name, ZipError::Detail::crcMismatch,
                                entry.name);
    }
}

QByteArray extractZipEntry(const ZipFileEntry& entry, const QString& password, const ZipSource& archive,
                           qint64 maxSize) {
    QByteArray content;
    extractZipEntry(
        entry, password, archive, [&](const char* bytes, qint64 count) { content.append(bytes, count); },
        maxSize);
    return content;
}

QByteArray extractZipEntry(const ZipFileEntry& entry, const QString& password, const QByteArray& archive,
                           qint64 maxSize) {
    return extractZipEntry(entry, password, ZipMemorySource(archive), maxSize);
}

}  // namespace zintu
