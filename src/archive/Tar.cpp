/*
 * Writes and reads tar archives, whose headers and data are laid out in 512-byte blocks. For
 * writing, an entry's fields become one or more header blocks that go to the sink, then the data,
 * then pad(), and finish() closes the archive. Reading runs forward through the source: next()
 * first passes over what is left of the entry before it, then gathers long-name and extended
 * records until the header they belong to turns up. readData() may be called between two next()
 * calls to hand over the current entry's bytes. Both share m_left and m_padding, the data and fill
 * still unread, which must match the source's position or the next header is looked for in the
 * wrong place.
 */
#include "archive/Tar.h"

#include "archive/ArchivePaths.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zintu {

namespace {

constexpr qint64 kBlock = 512;
// Long names, link names and pax records are held whole; no real one comes near this.
constexpr quint64 kRecordLimit = 1 << 20;

// The outer remainder turns a full block of fill into none: 700 bytes need 324 more, while 512 or
// 0 bytes need 0 rather than 512.
quint64 paddingOf(quint64 size) { return (kBlock - size % kBlock) % kBlock; }

// Copies at most `width` bytes and adds no terminator. Shorter text ends at the NULs the block was
// filled with, and text that fills its field has none.
void put(QByteArray& block, int offset, const QByteArray& bytes, int width) {
    std::memcpy(block.data() + offset, bytes.constData(),
                static_cast<size_t>(std::min<qsizetype>(bytes.size(), width)));
}

// The longest start of `bytes` (or, from the back, end) of at most `limit` bytes that does not
// cut a UTF-8 sequence.
QByteArray fitUtf8(const QByteArray& bytes, qsizetype limit, bool fromBack) {
    if (bytes.size() <= limit) return bytes;
    if (!fromBack) {
        // bytes[end] is the first byte to be dropped. If it continues a sequence, the cut moves
        // back to the lead byte and drops that too: "aé" (61 C3 A9) with a limit of 2 gives "a".
        qsizetype end = limit;
        while (end > 0 && (static_cast<quint8>(bytes[end]) & 0xC0) == 0x80) --end;
        return bytes.left(end);
    }
    // The same cut from the other side: continuation bytes at the front have lost their lead byte,
    // so they are passed over. The result can be shorter than `limit`.
    qsizetype start = bytes.size() - limit;
    while (start < bytes.size() && (static_cast<quint8>(bytes[start]) & 0xC0) == 0x80) ++start;
    return bytes.mid(start);
}

QByteArray paxRecord(const QByteArray& key, const QByteArray& value) {
    // The length counts its own digits.
    const qsizetype body = 1 + key.size() + 1 + value.size() + 1;
    qsizetype length = body + 1;
    // Counting the digits can itself add a digit, so this repeats until the number stands still. A
    // body of 98 bytes goes from 99 to 100 to 101 and stays there, since 3 digits and 98 bytes
    // make 101.
    while (QByteArray::number(length).size() + body != length)
        length = QByteArray::number(length).size() + body;
    return QByteArray::number(length) + ' ' + key + '=' + value + '\n';
}

// Fills one ustar header block. Name, prefix and link name must already fit their fields, as put()
// cuts longer ones without a word. Owner and group are written as 0, and a time before 1970 as 0.
QByteArray ustarHeader(const QByteArray& name, const QByteArray& prefix, char typeflag, quint64 size,
                       quint32 mode, qint64 modified, const QByteArray& linkName) {
    QByteArray block(kBlock, '\0');
    put(block, 0, name, 100);
    put(block, 100, tarNumericField(mode & 07777, 8), 8);
    put(block, 108, tarNumericField(0, 8), 8);
    put(block, 116, tarNumericField(0, 8), 8);
    put(block, 124, tarNumericField(size, 12), 12);
    put(block, 136, tarNumericField(static_cast<quint64>(std::max<qint64>(modified, 0)), 12), 12);
    // The checksum is taken with its own field read as eight spaces, so they must be in place
    // before the sum, and every other field must be written by then.
    std::memset(block.data() + 148, ' ', 8);
    block[156] = typeflag;
    put(block, 157, linkName, 100);
    put(block, 257, QByteArray("ustar\0", 6), 6);
    put(block, 263, "00", 2);
    put(block, 345, prefix, 155);
    quint32 sum = 0;
    for (char c : block) sum += static_cast<quint8>(c);
    // Six octal digits are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal. A
    // NUL and a space follow them.
    const QByteArray digits = QByteArray::number(sum, 8).rightJustified(6, '0');
    put(block, 148, digits, 6);
    block[154] = '\0';
    block[155] = ' ';
    return block;
}

// ---- reading helpers ----

QString fieldText(const char* field, int width) {
    // A field filled to its last byte has no NUL, so the search stops at `width` and the whole
    // field is taken.
    const char* end = static_cast<const char*>(std::memchr(field, 0, static_cast<size_t>(width)));
    return nameFromNative(QByteArray(field, end ? end - field : width));
}

// Long-name and long-link data usually carries a closing NUL, which must not become part of the
// name.
QByteArray recordText(const QByteArray& data) {
    const qsizetype end = data.indexOf('\0');
    return end < 0 ? data : data.left(end);
}

// Octal digits wherever they stand (old writers pad with spaces or NULs on either side), or
// base-256 when the first byte has its high bit. None when the value does not fit 63 bits or is
// negative.
std::optional<quint64> parseNumber(const char* field, int width) {
    const quint8 first = static_cast<quint8>(field[0]);
    constexpr quint64 kMax = std::numeric_limits<qint64>::max();
    quint64 value = 0;
    if (first & 0x80) {
        // The bits of the first byte beside the marker are not used for the value, so 0xFF, which
        // opens a negative number, gives none.
        if (first != 0x80) return std::nullopt;  // negative, or too large for 63 bits
        for (int i = 1; i < width; ++i) {
            // Checked before the shift: a value of at most kMax >> 8 still fits 63 bits once eight
            // more are added. The octal loop below does the same with three.
            if (value > (kMax >> 8)) return std::nullopt;
            value = (value << 8) | static_cast<quint8>(field[i]);
        }
        return value;
    }
    for (int i = 0; i < width; ++i) {
        const char c = field[i];
        // Passing over other characters means "0000644" with a NUL and " 644 " both give 420, and
        // a field of nothing but NULs or spaces gives 0.
        if (c < '0' || c > '7') continue;
        if (value > (kMax >> 3)) return std::nullopt;
        value = value * 8 + static_cast<quint64>(c - '0');
    }
    return value;
}

// Accepts the sum over unsigned or signed bytes, as some old writers added signed chars. The two
// differ only when a byte has its high bit: 0xC3 counts as 195 in one and -61 in the other.
bool checksumMatches(const char* block) {
    const auto stored = parseNumber(block + 148, 8);
    if (!stored) return false;
    quint32 unsignedSum = 0;
    qint32 signedSum = 0;
    for (int i = 0; i < kBlock; ++i) {
        const char c = (i >= 148 && i < 156) ? ' ' : block[i];
        unsignedSum += static_cast<quint8>(c);
        signedSum += static_cast<signed char>(c);
    }
    return *stored == unsignedSum || static_cast<qint64>(*stored) == signedSum;
}

bool isZeroBlock(const char* block) {
    for (int i = 0; i < kBlock; ++i) {
        if (block[i] != 0) return false;
    }
    return true;
}

// "<length> <key>=<value>\n" records, in order; none when one is malformed.
std::optional<QList<std::pair<QByteArray, QByteArray>>> parsePax(const QByteArray& data) {
    QList<std::pair<QByteArray, QByteArray>> records;
    qsizetype at = 0;
    while (at < data.size()) {
        if (data[at] == '\0') break;  // some writers pad the records
        // In "12 path=a/b\n" the length 12 covers its own digits, the space and the newline, which
        // leaves the 8 bytes of "path=a/b". Going by the length, not by the newline, lets a value
        // hold newlines itself.
        const qsizetype space = data.indexOf(' ', at);
        if (space < 0 || space == at || space - at > 10) return std::nullopt;
        bool ok = false;
        const qint64 length = data.mid(at, space - at).toLongLong(&ok);
        // The length must reach past the space and stay within the data before data[at + length -
        // 1] is looked at. It also keeps `at` moving forward, so the loop ends.
        if (!ok || length <= space - at + 1 || length > data.size() - at || data[at + length - 1] != '\n')
            return std::nullopt;
        const QByteArray record = data.mid(space + 1, at + length - space - 2);
        // The first '=' ends the key, and later ones belong to the value. An empty key makes the
        // whole set malformed.
        const qsizetype equals = record.indexOf('=');
        if (equals <= 0) return std::nullopt;
        records.append({record.left(equals), record.mid(equals + 1)});
        at += length;
    }
    return records;
}

// The whole seconds of a pax time ("1700000000.25", "-5"); none when it is not a number.
std::optional<qint64> paxSeconds(const QByteArray& value) {
    // The fraction is dropped unread. A value such as ".5" leaves nothing before the dot and gives
    // none.
    const qsizetype dot = value.indexOf('.');
    bool ok = false;
    const qint64 seconds = (dot < 0 ? value : value.left(dot)).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return seconds;
}

}  // namespace

// Octal digits with leading zeros and a closing NUL while they fit, else base-256 with 0x80 in the
// first byte. In a 12-byte field, 8589934591 is the last octal size (eleven sevens); 8589934592
// becomes 0x80, six zero bytes, 0x02 and four zero bytes.
QByteArray tarNumericField(quint64 value, int width) {
    const QByteArray digits = QByteArray::number(value, 8);
    if (digits.size() <= width - 1) return digits.rightJustified(width - 1, '0') + '\0';
    QByteArray field(width, '\0');
    field[0] = static_cast<char>(0x80);
    for (int i = width - 1; i >= 1 && value > 0; --i) {
        field[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return field;
}

// Splits a path of more than 100 bytes between prefix and name where a slash allows it, and
// otherwise puts an extended header in front. That header has to come first, since its records
// apply to the entry that follows.
QByteArray tarHeaderBlocks(const TarHeaderFields& fields) {
    // The names' own bytes: one that is not UTF-8 (kept with stand-ins) is written as it is.
    const QByteArray path = nativeFromName(fields.name);
    const QByteArray link = nativeFromName(fields.linkName);
    QByteArray name = path;
    QByteArray prefix;
    bool paxPath = false;
    if (path.size() > 100) {
        // The shortest prefix whose rest fits the name field: the most of the path stays whole.
        paxPath = true;
        for (qsizetype slash = path.indexOf('/'); slash >= 0 && slash <= 155;
             slash = path.indexOf('/', slash + 1)) {
            const qsizetype rest = path.size() - slash - 1;
            // For a path of 150 bytes with slashes at 20 and 60, the first leaves 129 bytes, too
            // many, and the second leaves 89, so the prefix takes 60 bytes. The slash itself is
            // not stored; a reader puts it back. A slash at the very end would leave an empty name
            // and is passed over.
            if (rest <= 100 && rest > 0 && slash > 0) {
                prefix = path.left(slash);
                name = path.mid(slash + 1);
                paxPath = false;
                break;
            }
        }
    }
    const bool paxLink = link.size() > 100;
    QByteArray blocks;
    if (paxPath || paxLink) {
        QByteArray records;
        // Extended records are UTF-8 unless they say otherwise; bytes that are not are declared so.
        if ((paxPath && holdsStandIns(fields.name)) || (paxLink && holdsStandIns(fields.linkName)))
            records += paxRecord("hdrcharset", "BINARY");
        if (paxPath) records += paxRecord("path", path);
        if (paxLink) records += paxRecord("linkpath", link);
        // A folder's path ends in a slash, which has to go first or the leaf after the last slash
        // would be empty.
        QByteArray leaf = path;
        while (leaf.endsWith('/')) leaf.chop(1);
        leaf = leaf.mid(leaf.lastIndexOf('/') + 1);
        // "PaxHeader/" takes 10 of the name field's 100 bytes, which leaves 90 for the leaf.
        blocks += ustarHeader("PaxHeader/" + fitUtf8(leaf, 100 - 10, false), {}, 'x',
                              static_cast<quint64>(records.size()), 0644, fields.modified, {});
        blocks += records;
        blocks += QByteArray(static_cast<qsizetype>(paddingOf(static_cast<quint64>(records.size()))), '\0');
        if (paxPath) {
            // Readers that don't know extended headers see this shortened name, so the end of the
            // path is kept, with the entry's own name in it.
            name = fitUtf8(path, 100, true);
            prefix.clear();
        }
    }
    blocks += ustarHeader(name, prefix, fields.typeflag, fields.size, fields.mode, fields.modified,
                          paxLink ? fitUtf8(link, 100, false) : link);
    return blocks;
}

// Starts the count of data bytes anew, so the entry before must have been padded by now: its count
// is lost here.
void TarWriter::addHeader(const TarHeaderFields& fields) {
    const QByteArray blocks = tarHeaderBlocks(fields);
    m_sink(blocks.constData(), blocks.size());
    m_written = 0;
}

// Fills the last block of the entry's data, going by the bytes counted in m_written. The count is
// cleared, so a second call adds nothing.
void TarWriter::pad() {
    static const char zeros[kBlock] = {};
    const quint64 padding = paddingOf(static_cast<quint64>(m_written));
    if (padding > 0) m_sink(zeros, static_cast<qint64>(padding));
    m_written = 0;
}

// Two zero blocks mark the end of the archive.
void TarWriter::finish() {
    static const char zeros[2 * kBlock] = {};
    m_sink(zeros, sizeof zeros);
}

// Returns false only when the source ends before the first byte, so the caller decides whether an
// end is allowed there. An end after some bytes throws: as not a tar while no header has been
// accepted yet, and as cut short after that.
bool TarReader::readExactly(char* buffer, qint64 count, const QString& entry) {
    qint64 got = 0;
    while (got < count) {
        const qint64 n = m_source.read(buffer + got, count - got);
        if (n <= 0) {
            if (got == 0) return false;
            if (m_first) throw TarError(TarError::Kind::notATar, QStringLiteral("shorter than a header"));
            throw TarError(TarError::Kind::cutShort, QStringLiteral("ends inside a header or entry"), entry);
        }
        got += n;
    }
    return true;
}

void TarReader::skip(quint64 count, const QString& entry) {
    char buffer[64 * 1024];
    while (count > 0) {
        const qint64 slice = static_cast<qint64>(std::min<quint64>(count, sizeof buffer));
        const qint64 n = m_source.read(buffer, slice);
        if (n <= 0) throw TarError(TarError::Kind::cutShort, QStringLiteral("ends inside an entry"), entry);
        count -= static_cast<quint64>(n);
    }
}

QByteArray TarReader::readRecord(quint64 size, const QString& what) {
    // The size comes from the archive, so it is checked before that much memory is taken.
    if (size > kRecordLimit)
        throw TarError(TarError::Kind::damaged, what + QStringLiteral(" record is implausibly large"));
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (size > 0 && !readExactly(data.data(), data.size(), what))
        throw TarError(TarError::Kind::cutShort,
                       QStringLiteral("ends inside a ") + what + QStringLiteral(" record"));
    skip(paddingOf(size), what);
    return data;
}

// At most 511 bytes are ever due here, so the buffer of one block is enough.
void TarReader::skipPadding() {
    char buffer[kBlock];
    while (m_padding > 0) {
        const qint64 n = m_source.read(buffer, static_cast<qint64>(m_padding));
        if (n <= 0) {
            // Cut inside the padding of the last entry: its data is whole, and nothing follows.
            m_ended = true;
            break;
        }
        m_padding -= static_cast<quint64>(n);
    }
    m_padding = 0;
}

// Gives the next entry, or none at the end and on each call after that. The order at the start
// matters: the unread data lies before its padding, and the next header after both.
std::optional<TarEntry> TarReader::next() {
    skip(m_left, m_current);
    m_left = 0;
    skipPadding();
    QByteArray longName, longLink;
    QList<std::pair<QByteArray, QByteArray>> local;
    bool pending = false;  // records read that belong to an entry still to come
    char block[kBlock];
    for (;;) {
        if (m_ended) return std::nullopt;
        if (!readExactly(block, kBlock, {})) {
            // An archive without end blocks ends here, but not one whose last records have no entry.
            if (pending)
                throw TarError(TarError::Kind::cutShort,
                               QStringLiteral("ends after a long-name or extended record"));
            if (m_first) throw TarError(TarError::Kind::notATar, QStringLiteral("empty"));
            m_ended = true;
            return std::nullopt;
        }
        // Has to come before the checksum test: a zero block stores 0, but its sum is 256 from the
        // eight spaces, so it would be taken for a damaged header. One such block is enough to end
        // the reading.
        if (isZeroBlock(block)) {
            if (m_first) throw TarError(TarError::Kind::notATar, QStringLiteral("begins with an end block"));
            if (pending)
                throw TarError(TarError::Kind::cutShort,
                               QStringLiteral("ends after a long-name or extended record"));
            m_ended = true;
            return std::nullopt;
        }
        if (!checksumMatches(block)) {
            // Until one header has passed, a mismatch means the data is no tar at all. After that
            // it means a damaged one.
            if (m_first) throw TarError(TarError::Kind::notATar, QStringLiteral("no header"));
            throw TarError(TarError::Kind::damaged, QStringLiteral("a header's checksum doesn't match"));
        }
        m_first = false;
        const char typeflag = block[156];
        const auto size = parseNumber(block + 124, 12);
        if (!size) throw TarError(TarError::Kind::damaged, QStringLiteral("a header's size is unreadable"));

        // The kinds that `continue` here are not entries: they are read whole with their padding,
        // and the loop goes on to the next header. The others leave the switch and become the
        // entry returned.
        switch (typeflag) {
            case 'L':
                longName = recordText(readRecord(*size, QStringLiteral("long-name")));
                pending = true;
                continue;
            case 'K':
                longLink = recordText(readRecord(*size, QStringLiteral("long-link")));
                pending = true;
                continue;
            case 'x':
            case 'X':
            case 'g': {
                const auto records = parsePax(readRecord(*size, QStringLiteral("extended-header")));
                if (!records)
                    throw TarError(TarError::Kind::damaged,
                                   QStringLiteral("an extended header is malformed"));
                if (typeflag == 'g') {
                    // An empty value takes a key back out; a name, link or size can't be every
                    // entry's, so those are not kept for the entries that follow.
                    for (const auto& record : *records) {
                        // Removing before adding keeps one record for each key, the latest.
                        // m_global outlives this call, and `pending` is left alone because an
                        // archive may end after a global header.
                        m_global.removeIf([&](const auto& old) { return old.first == record.first; });
                        if (!record.second.isEmpty() && record.first != "path" &&
                            record.first != "linkpath" && record.first != "size")
                            m_global.append(record);
                    }
                } else {
                    // Of several extended headers before one entry, the last one is the entry's.
                    local = *records;
                    pending = true;
                }
                continue;
            }
            case 'V':  // a volume label names the tape, not a file
                // The sum can't overflow, as parseNumber() keeps the size within 63 bits.
                skip(*size + paddingOf(*size), {});
                continue;
            default:
                break;
        }

        TarEntry entry;
        entry.typeflag = typeflag;
        entry.size = *size;
        // An unreadable mode or time becomes 0, while an unreadable size has already thrown:
        // without it the next header can't be found.
        const auto mode = parseNumber(block + 100, 8);
        entry.mode = mode ? static_cast<quint32>(*mode & 07777) : 0;
        const auto mtime = parseNumber(block + 136, 12);
        entry.modified = mtime ? static_cast<qint64>(*mtime) : 0;
        // Only POSIX ustar has a prefix field: the old GNU header keeps times there.
        const bool posix = std::memcmp(block + 257, "ustar\0", 6) == 0;
        const QString prefix = posix ? fieldText(block + 345, 155) : QString();
        entry.name = fieldText(block, 100);
        if (!prefix.isEmpty()) entry.name = prefix + u'/' + entry.name;
        entry.linkName = fieldText(block + 157, 100);
        // Names are set from the weakest source to the strongest: the header's fields, then the
        // long-name and long-link records, then the "path" and "linkpath" records below.
        if (!longName.isEmpty()) entry.name = nameFromNative(longName);
        if (!longLink.isEmpty()) entry.linkName = nameFromNative(longLink);
        bool sparse = typeflag == 'S';
        // The entry's own records over the global ones; an empty value leaves the header's field.
        QList<std::pair<QByteArray, QByteArray>> records = m_global;
        for (const auto& record : local) {
            // Also drops a global record when the entry's own value is empty. With a global
            // "mtime" and an empty one here, the time in the header stands.
            records.removeIf([&](const auto& old) { return old.first == record.first; });
            if (!record.second.isEmpty()) records.append(record);
        }
        {
            for (const auto& [key, value] : records) {
                if (key == "path") {
                    entry.name = nameFromNative(value);
                } else if (key == "linkpath") {
                    entry.linkName = nameFromNative(value);
                } else if (key == "size") {
                    bool ok = false;
                    const qint64 paxSize = value.toLongLong(&ok);
                    if (!ok || paxSize < 0)
                        throw TarError(TarError::Kind::damaged,
                                       QStringLiteral("an extended header's size is unreadable"));
                    // Replaces the header's size, and so decides how many bytes are read or
                    // skipped. That is why a bad value throws, while an unreadable "mtime" is
                    // passed over.
                    entry.size = static_cast<quint64>(paxSize);
                } else if (key == "mtime") {
                    if (const auto seconds = paxSeconds(value))
                        entry.modified = std::max<qint64>(*seconds, 0);
                } else if (key.startsWith("GNU.sparse.")) {
                    sparse = true;
                }
            }
        }
        // An old GNU sparse header may continue in further blocks of its map.
        if (typeflag == 'S' && block[482] != 0) {
            // These blocks stand between the header and the data and are not counted in the
            // entry's size, so they must be read here or they would be taken for data.
            char extension[kBlock];
            do {
                if (!readExactly(extension, kBlock, entry.name))
                    throw TarError(TarError::Kind::cutShort, QStringLiteral("ends inside a header"),
                                   entry.name);
            } while (extension[504] != 0);
        }

        bool hasData = true;
        switch (typeflag) {
            case '5':
                entry.kind = TarEntry::Kind::folder;
                hasData = false;
                break;
            case 'D':  // a GNU dump folder: its data lists what it held
                entry.kind = TarEntry::Kind::folder;
                break;
            case '1':
                // A link with data is the pax way of storing the file's content again; skipped.
                entry.kind = TarEntry::Kind::hardLink;
                break;
            case '2':
                entry.kind = TarEntry::Kind::symlink;
                hasData = false;
                break;
            case '3':
            case '4':
                entry.kind = TarEntry::Kind::device;
                hasData = false;
                break;
            case '6':
                entry.kind = TarEntry::Kind::fifo;
                hasData = false;
                break;
            case 'M':
            case 'N':
                entry.kind = TarEntry::Kind::other;
                break;
            default:
                // Regular files ('0', NUL, contiguous '7') and, as POSIX asks, every unknown kind.
                entry.kind = entry.name.endsWith(u'/') && (typeflag == '\0' || typeflag == '0')
                                 ? TarEntry::Kind::folder
                                 : TarEntry::Kind::file;
                if (entry.kind == TarEntry::Kind::folder) hasData = false;
                break;
        }
        if (sparse) entry.kind = TarEntry::Kind::sparse;
        // For these kinds a size in the header is ignored, and the next header is expected right
        // after this one. Hard links and dump folders keep theirs so that their data is skipped or
        // read.
        if (!hasData) entry.size = 0;
        if (entry.name.isEmpty())
            throw TarError(TarError::Kind::damaged, QStringLiteral("an entry has no name"));
        m_left = entry.size;
        m_padding = paddingOf(entry.size);
        m_current = entry.name;
        return entry;
    }
}

// Passes the rest of the current entry's data to the sink in pieces of at most 256 KiB, then the
// padding is skipped. The bytes hold only during the call, as the next read overwrites the buffer.
void TarReader::readData(const std::function<void(const char* bytes, qint64 count)>& sink) {
    // Kept between entries: a small file should not cost a large allocation.
    QByteArray& buffer = m_buffer;
    if (buffer.isEmpty()) buffer.resize(256 * 1024);
    while (m_left > 0) {
        const qint64 slice =
            static_cast<qint64>(std::min<quint64>(m_left, static_cast<quint64>(buffer.size())));
        const qint64 n = m_source.read(buffer.data(), slice);
        if (n <= 0)
            throw TarError(TarError::Kind::cutShort, QStringLiteral("ends inside an entry"), m_current);
        // Lowered before the sink runs, so if the sink throws, the count still matches what was
        // taken from the source.
        m_left -= static_cast<quint64>(n);
        sink(buffer.constData(), n);
    }
    skipPadding();
}

// Reads and drops whatever the source still holds, without looking for headers. An end and a
// failed read both stop it.
void TarReader::drain() {
    char buffer[64 * 1024];
    while (m_source.read(buffer, sizeof buffer) > 0) {
    }
}

// Lists the entries without reading their data, as each next() skips what the one before left. A
// TarError passes through to the caller, and the entries gathered so far are lost.
QList<TarEntry> readTarEntries(const QByteArray& archive) {
    MemoryByteStream source(archive);
    TarReader reader(source);
    QList<TarEntry> entries;
    while (auto entry = reader.next()) entries.append(*entry);
    return entries;
}

}  // namespace zintu
