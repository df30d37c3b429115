#include "operations/utilities/ChecksumVerifyOperation.h"

#include "framework/DisplayText.h"
#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/utilities/FileReading.h"
#include "platform/LocalNames.h"
#include "textcodec/RegularFile.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <optional>

#include <sys/stat.h>

namespace zintu {

namespace {

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')) return true;
    // The fullwidth forms count too.
    return (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF26) || (u >= 0xFF41 && u <= 0xFF46);
}

bool isHexString(const QString& s) { return std::all_of(s.begin(), s.end(), isHexDigit); }

bool isDigestLength(qsizetype n) { return n == 32 || n == 40 || n == 64 || n == 128; }

// Blanks, tabs and the other Unicode space separators; not line breaks.
bool isTrimmable(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmed(const QString& s) {
    qsizetype start = 0, end = s.size();
    while (start < end && isTrimmable(s[start])) ++start;
    while (end > start && isTrimmable(s[end - 1])) --end;
    return s.mid(start, end - start);
}

// coreutils' escapes in a name whose line began with a backslash.
QString unescapeName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'\\' && i + 1 < name.size()) {
            const QChar next = name[i + 1];
            if (next == u'\\' || next == u'n' || next == u'r') {
                out += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : QChar(u'\\');
                ++i;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

QString lexicallyClean(const QString& path) { return QDir::cleanPath(path); }

bool exists(const QString& path) {
    struct stat st;
    return ::lstat(nativeFromPath(path).constData(), &st) == 0;
}

// The lines of a list, handed on as parseChecksumList reads them. A name is bytes, as the standard
// tools write and read it: a list in UTF-8 or an 8-bit charset is cut into lines by its bytes, and
// each name keeps the bytes that are not UTF-8 (with stand-ins, LocalNames), so that the file
// checked is the one whose name has those bytes and no other. A list in UTF-16 or UTF-32 is
// decoded as text.
void forEachListLine(const QString& path, const std::function<void(QString&)>& onLine,
                     OperationContext& context) {
    // Its charset and its lines are read from the one file opened here.
    const OpenedFile list(path);
    const std::optional<TextEncoding> encoding = list.readThrough([&](const QString& openable) {
        return detectFileEncoding(openable, &context, UnknownCharset::windows1252);
    });
    switch (encoding ? encoding->kind : TextEncoding::Kind::utf8) {
        case TextEncoding::Kind::utf16le:
        case TextEncoding::Kind::utf16be:
        case TextEncoding::Kind::utf32le:
        case TextEncoding::Kind::utf32be:
            forEachTextLine(list, TextFallback::latin1, LineBreaks::unicode, onLine, &context);
            return;
        case TextEncoding::Kind::utf8:
        case TextEncoding::Kind::singleByte:
        case TextEncoding::Kind::multiByte:
            break;
    }
    LineSplitter splitter(LineBreaks::unicode, onLine);
    const auto feed = [&](const QByteArray& bytes) {
        if (!splitter.feed(nameFromNative(bytes))) throw lineTooLong(fileNameOf(path), splitter.lineNumber());
    };
    QByteArray carry;  // a UTF-8 sequence the last piece cut, for the next
    bool first = true;
    list.readThrough([&](const QString& openable) {
        textcodec::readPieces(openable, &context, [&](QByteArrayView piece) {
            QByteArray bytes = carry + piece;
            if (first && bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
            first = false;
            // Keep back the start of a sequence the piece ends inside.
            qsizetype cut = bytes.size();
            for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
                const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
                if ((byte & 0xC0) == 0x80) continue;
                const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                if (length > back) cut = bytes.size() - back;
                break;
            }
            carry = bytes.mid(cut);
            bytes.truncate(cut);
            feed(bytes);
        });
    });
    feed(carry);
    if (!splitter.finish()) throw lineTooLong(fileNameOf(path), splitter.lineNumber());
}

QString padded(const char* word) { return QString::fromLatin1(word).leftJustified(9, u' '); }

}  // namespace

namespace {

// The entry of one line of a list, as parseChecksumList reads it.
std::optional<ChecksumVerifyOperation::Entry> parseChecksumLine(const QString& raw) {
    QString line = trimmed(raw);
    if (line.isEmpty() || line.startsWith(u'#')) return std::nullopt;
    bool escaped = false;
    if (line.startsWith(u'\\')) {
        escaped = true;
        line.remove(0, 1);
    }
    const qsizetype open = line.indexOf(u'(');
    const qsizetype close = line.lastIndexOf(u')');
    const qsizetype equals = line.lastIndexOf(u'=');
    QString hash, name;
    if (open >= 0 && close >= 0 && equals >= 0 && open < close && close < equals) {
        name = trimmed(line.mid(open + 1, close - open - 1));
        hash = trimmed(line.mid(equals + 1));
        if (!isDigestLength(hash.size()) || !isHexString(hash) || name.isEmpty()) return std::nullopt;
    } else {
        const qsizetype blank = line.indexOf(u' ');
        if (blank < 0) return std::nullopt;
        hash = line.left(blank);
        if (!isDigestLength(hash.size()) || !isHexString(hash)) return std::nullopt;
        qsizetype at = blank + 1;
        while (at < line.size() && line[at] == u' ') ++at;
        name = line.mid(at);
        if (name.startsWith(u'*')) name.remove(0, 1);
        if (name.isEmpty()) return std::nullopt;
    }
    return ChecksumVerifyOperation::Entry{hash, escaped ? unescapeName(name) : name};
}

}  // namespace

QList<ChecksumVerifyOperation::Entry> parseChecksumList(const QString& text) {
    QList<ChecksumVerifyOperation::Entry> entries;
    LineSplitter splitter(
        LineBreaks::unicode,
        [&](QString& line) {
            if (std::optional<ChecksumVerifyOperation::Entry> entry = parseChecksumLine(line))
                entries.append(std::move(*entry));
        },
        text.size());
    splitter.feed(text);
    splitter.finish();
    return entries;
}

ZINTU_OPERATION(ChecksumVerifyOperation){
    .id = QStringLiteral("text.verify-checksums"),
    .title = QStringLiteral("Verify Checksums"),
    .icon = QStringLiteral("checkmark.shield"),
    .category = OperationCategory::text,
    .keywords = {QStringLiteral("verify"), QStringLiteral("checksum"), QStringLiteral("sha256sum"),
                 QStringLiteral("md5sum"), QStringLiteral("integrity"), QStringLiteral("validate")},
    .accepts = {.kinds = {{.nameEndings = {QStringLiteral("SUMS")}},
                          {.extensions = {QStringLiteral("sha256"), QStringLiteral("sha1"),
                                          QStringLiteral("sha512"), QStringLiteral("md5"),
                                          QStringLiteral("sum"), QStringLiteral("sums")}}},
                .folders = false},
};

FileResult ChecksumVerifyOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    const QString listName = input.fileName();
    context.setStatus(QStringLiteral("Reading ") + listName + QStringLiteral("…"));
    // Read a line at a time, so that the list is never held whole and no line past the bound.
    QList<Entry> entries;
    forEachListLine(
        input.path(),
        [&](QString& line) {
            if (std::optional<Entry> entry = parseChecksumLine(line)) entries.append(std::move(*entry));
        },
        context);
    // The list's own folder, not that of an alias it was taken in under.
    QString folder = realPathOf(input.path());
    folder.truncate(std::max<qsizetype>(folder.lastIndexOf(u'/'), 1));
    if (entries.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral(
            "No checksum lines found. Expected GNU “<hash>  <name>” or BSD “ALGO (name) = hash”."));

    const QString base = lexicallyClean(folder);
    int ok = 0, failed = 0, missing = 0, skipped = 0;
    QString lines;
    const qsizetype n = entries.size();
    Progress& progress = context.progress();
    progress.setTotalUnitCount(n);
    for (qsizetype i = 0; i < n; ++i) {
        context.throwIfCancelled();
        const Entry& entry = entries[i];
        context.setStatus(QStringLiteral("Verifying ") + entry.name + QStringLiteral(" (") +
                          QString::number(i + 1) + u'/' + QString::number(n) + QStringLiteral(")…"));
        // A listed path is looked up inside the list's folder only: absolute names and ".." that
        // climb out are never read.
        const auto inside = [&](const QString& name) -> std::optional<QString> {
            const QString target = lexicallyClean(base + u'/' + name);
            if (name.startsWith(u'/') || (target != base && !target.startsWith(base + u'/')))
                return std::nullopt;
            return target;
        };
        const std::optional<QString> target = inside(entry.name);
        // Each name on a line of its own, as the command line writes it: a line break in it can't
        // split it, and a byte that is not UTF-8 shows as \xNN.
        const QString shown = escapedForTerminal(entry.name);
        if (!target) {
            lines +=
                padded("SKIPPED") + shown + QStringLiteral("  (path escapes the checksum file's folder)\n");
            ++skipped;
        } else if (!exists(*target)) {
            lines += padded("MISSING") + shown + u'\n';
            ++missing;
        } else {
            bool matches = false;
            try {
                const HashAlgorithm algorithm = *hashAlgorithmForDigestLength(entry.hash.size());
                matches = hashFile(*target, algorithm).compare(entry.hash, Qt::CaseInsensitive) == 0;
            } catch (const OperationError&) {
                matches = false;
            }
            lines += padded(matches ? "OK" : "FAILED") + shown + u'\n';
            ++(matches ? ok : failed);
        }
        progress.setCompletedUnitCount(i + 1);
    }

    QString summary = QString::number(ok) + QStringLiteral(" OK, ") + QString::number(failed) +
                      QStringLiteral(" failed, ") + QString::number(missing) +
                      QStringLiteral(" missing of ") + quantity(n, u"entry", u"entries") + u'.';
    if (skipped > 0) summary += u' ' + QString::number(skipped) + QStringLiteral(" skipped (unsafe path).");
    const QString report = QStringLiteral("Checksum verification — ") + escapedForTerminal(listName) + u'\n' +
                           QString(40, QChar(0x2014)) + u'\n' + lines + u'\n' + summary + u'\n';
    const QByteArray bytes = report.toUtf8();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(listName),
                        QStringLiteral("verify"), QStringLiteral("txt"));
    writer.write(bytes);
    const QString path = writer.commit();
    context.setStatus(summary);
    return OutputFile::primary(path);
}

}  // namespace zintu
