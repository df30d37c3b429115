#include "textcodec/TextDecoding.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "platform/LocalNames.h"
#include "textcodec/CharsetTables.h"
#include "textcodec/PieceTranscoder.h"
#include "textcodec/RegularFile.h"
#include "textcodec/TextEvidence.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>

#include <unicode/ucnv.h>

#include <algorithm>

namespace zintu {

std::optional<TextEncoding> detectTextEncoding(const QByteArray& bytes, UnknownCharset unknown) {
    textcodec::TextEvidence probe(unknown);
    probe.feed(bytes);
    return probe.choose();
}

std::optional<TextEncoding> detectFileEncoding(const QString& path, const OperationContext* context,
                                               UnknownCharset unknown) {
    textcodec::TextEvidence probe(unknown);
    textcodec::readPieces(path, context, [&](QByteArrayView piece) { probe.feed(piece); });
    return probe.choose();
}

namespace {

// Where a file first stops being UTF-8: the byte that is not, or the character its end cuts short,
// as the start of a sentence; empty where it is UTF-8 to its end.
struct NotUtf8 {
    QString what;
    bool utf32Mark = false;  // it begins with UTF-32's byte-order mark
};

NotUtf8 firstNotUtf8(const QString& path, const OperationContext* context) {
    QByteArray head;
    qint64 offset = 0, stray = -1;
    unsigned char strayByte = 0, leadByte = 0;
    int needed = 0;
    unsigned char low = 0x80, high = 0xBF;
    qint64 sequenceStart = 0;
    textcodec::readPieces(path, context, [&](QByteArrayView piece) {
        if (head.size() < 4) head.append(piece.first(std::min<qsizetype>(piece.size(), 4 - head.size())));
        for (qsizetype i = 0; i < piece.size() && stray < 0; ++i) {
            const auto b = static_cast<unsigned char>(piece[i]);
            if (needed == 0) {
                sequenceStart = offset + i;
                leadByte = b;
                if (b < 0x80) continue;
                low = 0x80;
                high = 0xBF;
                if (b >= 0xC2 && b <= 0xDF) {
                    needed = 1;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    needed = 2;
                    if (b == 0xE0) low = 0xA0;
                    if (b == 0xED) high = 0x9F;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    needed = 3;
                    if (b == 0xF0) low = 0x90;
                    if (b == 0xF4) high = 0x8F;
                } else {
                    stray = offset + i;
                    strayByte = b;
                }
                continue;
            }
            if (b < low || b > high) {
                // The byte that began a sequence the next byte does not go on with is the one
                // that is not UTF-8; the next may be plain ASCII.
                stray = sequenceStart;
                strayByte = leadByte;
                continue;
            }
            low = 0x80;
            high = 0xBF;
            --needed;
        }
        offset += piece.size();
    });
    NotUtf8 found;
    found.utf32Mark = head.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) ||
                      head.startsWith(QByteArrayView("\0\0\xFE\xFF", 4));
    if (stray >= 0)
        found.what = QStringLiteral("the byte 0x") +
                     QString::number(strayByte, 16).toUpper().rightJustified(2, u'0') +
                     QStringLiteral(" at offset ") + QString::number(stray);
    else if (needed > 0)
        found.what = QStringLiteral("the end of the file cuts short the character at offset ") +
                     QString::number(sequenceStart) + QStringLiteral(", so the file");
    return found;
}

}  // namespace

QString unreadableTextReason(const QString& path, const OperationContext* context) {
    const NotUtf8 found = firstNotUtf8(path, context);
    if (found.utf32Mark) return QStringLiteral("it begins with UTF-32's byte-order mark but is not UTF-32");
    if (found.what.isEmpty()) return QStringLiteral("no character set reads it");
    return found.what + QStringLiteral(" is not UTF-8, and no other character set reads the file");
}

QString notUtf8Reason(const QString& path, const OperationContext* context) {
    const NotUtf8 found = firstNotUtf8(path, context);
    const std::optional<TextEncoding> encoding = detectFileEncoding(path, context, UnknownCharset::refuse);
    const QString looks = encoding && encoding->kind != TextEncoding::Kind::utf8
                              ? QStringLiteral("; the text looks like ") + charsetLabel(encoding->name)
                              : QStringLiteral("; no character set reads it as text");
    return (found.what.isEmpty() ? QStringLiteral("it") : found.what) + QStringLiteral(" is not UTF-8") +
           looks;
}

void forEachTextPiece(const QString& path, const TextEncoding& encoding,
                      const std::function<void(QStringView)>& sink, const OperationContext* context) {
    TextDecoder decoder(encoding);
    textcodec::readPieces(path, context, [&](QByteArrayView piece) {
        const QString text = decoder.decode(piece);
        if (!text.isEmpty()) sink(text);
    });
    if (const QString rest = decoder.finish(); !rest.isEmpty()) sink(rest);
}

bool forEachUtf8Piece(const QString& path, const std::function<void(QStringView)>& sink,
                      const OperationContext* context) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    bool valid = true;
    QByteArray tail;  // the last bytes read, where a sequence may still be open
    textcodec::readPieces(path, context, [&](QByteArrayView piece) {
        if (!valid) return;
        const QString text = utf8.decode(piece);
        valid = !utf8.hasError();
        if (valid && !text.isEmpty()) sink(text);
        tail.append(piece.last(std::min<qsizetype>(piece.size(), 4)));
        tail = tail.right(4);
    });
    if (!valid) return false;
    // The decoder holds a sequence cut short by the end of the file without a word: it is not text.
    qsizetype back = tail.size() - 1, continuation = 0;
    while (back >= 0 && continuation < 3 && (static_cast<unsigned char>(tail[back]) & 0xC0) == 0x80) {
        --back;
        ++continuation;
    }
    if (back < 0) return continuation == 0;
    const auto lead = static_cast<unsigned char>(tail[back]);
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length == continuation + 1;
}

std::optional<QString> decodeText(const QByteArray& bytes, TextFallback fallback, bool* byteOrderMark) {
    const std::optional<TextEncoding> encoding = detectTextEncoding(
        bytes, fallback == TextFallback::windows1252 ? UnknownCharset::windows1252 : UnknownCharset::refuse);
    if (byteOrderMark) *byteOrderMark = encoding && encoding->markLength > 0;
    if (encoding) {
        TextDecoder decoder(*encoding);
        QString text = decoder.decode(bytes);
        return text + decoder.finish();
    }
    if (fallback == TextFallback::latin1) return QString::fromLatin1(bytes);
    return std::nullopt;
}

std::optional<QString> decodeDeclaredText(const QByteArray& bytes, const QByteArray& charset,
                                          TextFallback fallback) {
    if (!charset.isEmpty() && bytes.size() < INT32_MAX / 2) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(charset.constData(), &status);
        if (U_SUCCESS(status)) {
            ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            QString text(bytes.size() * 2 + 2, Qt::Uninitialized);
            const int32_t length =
                ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                              bytes.constData(), int32_t(bytes.size()), &status);
            ucnv_close(converter);
            if (U_SUCCESS(status)) {
                text.truncate(length);
                if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
                return text;
            }
        }
    }
    return decodeText(bytes, fallback);
}

QByteArray readTextFileBytes(const QString& path, qint64 maxBytes, const OperationContext* context) {
    return textcodec::readRegularFile(path, maxBytes, textcodec::PastTheCap::refuse, context);
}

QByteArray readTextFileHead(const QString& path, qint64 maxBytes, const OperationContext* context) {
    return textcodec::readRegularFile(path, maxBytes, textcodec::PastTheCap::cut, context);
}

std::optional<QString> readTextFileHeadText(const QString& path, qint64 maxBytes, UnknownCharset unknown,
                                            const OperationContext* context) {
    textcodec::RegularFile file(path, maxBytes, textcodec::PastTheCap::cut);
    QByteArray bytes(qsizetype(std::min(file.sizeOnRecord(), maxBytes)), Qt::Uninitialized);
    bytes.truncate(file.read(bytes.data(), bytes.size(), context));
    // The size on record tells what the rest would have to bear out (UTF-16 takes an even size).
    const bool cut = file.sizeOnRecord() > bytes.size();
    textcodec::TextEvidence probe(unknown);
    probe.feed(bytes);
    const std::optional<TextEncoding> encoding = probe.choose(cut ? file.sizeOnRecord() : -1);
    if (!encoding) return std::nullopt;
    TextDecoder decoder(*encoding);
    QString text = decoder.decode(bytes);
    bytes.clear();
    // A surrogate pair that the cut parts is as cut short as any other character.
    return text + decoder.finish();
}

namespace {

OperationError notText(const QString& path) {
    return OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + fileNameOf(path) +
                                            QStringLiteral(" as text."));
}

}  // namespace

QString readTextFile(const QString& path, TextFallback fallback, qint64 maxBytes,
                     const OperationContext* context) {
    std::optional<QString> text = decodeText(readTextFileBytes(path, maxBytes, context), fallback);
    if (!text) throw notText(path);
    return std::move(*text);
}

QByteArray readTextFileUtf8(const QString& path, TextFallback fallback, qint64 maxBytes,
                            const OperationContext* context) {
    // Detected piece by piece as the file is read, so that the bytes are looked at while they are
    // still in the cache rather than read back from memory afterwards.
    textcodec::TextEvidence probe(fallback == TextFallback::windows1252 ? UnknownCharset::windows1252
                                                                        : UnknownCharset::refuse);
    QByteArray bytes = textcodec::readRegularFile(path, maxBytes, textcodec::PastTheCap::refuse, context,
                                                  [&probe](QByteArrayView piece) { probe.feed(piece); });
    std::optional<TextEncoding> encoding = probe.choose();
    if (!encoding && fallback == TextFallback::latin1) {
        // Every byte the code point of its value, as QString::fromLatin1 reads it.
        encoding.emplace();
        encoding->kind = TextEncoding::Kind::singleByte;
        encoding->name = "ISO-8859-1";
        if (const textcodec::SingleByteCharset* set = textcodec::singleByteCharset(encoding->name))
            encoding->table = set->table;
    }
    if (!encoding || (encoding->kind == TextEncoding::Kind::singleByte && !encoding->table))
        throw notText(path);
    if (encoding->kind == TextEncoding::Kind::utf8) {
        // Valid UTF-8 already: the bytes are the text, less the mark and, as QString::fromUtf8
        // drops it when readTextFile decodes, one U+FEFF after it.
        bytes.remove(0, encoding->markLength);
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        return bytes;
    }
    QByteArray text;
    textcodec::PieceTranscoder transcoder(*encoding, "UTF-8");
    // Detection read every byte in this encoding, so the conversion cannot stop partway.
    if (transcoder.feed(bytes, true, text) != Transcoded::done) throw notText(path);
    return text;
}

QString charsetLabel(const QByteArray& name) {
    // ICU's own names of its converters ("ibm-943_P15A-2003", "windows-949-2000") as the standards
    // name the charset.
    static const QHash<QByteArray, QString> macPages{{"macintosh", QStringLiteral("Mac Roman")},
                                                     {"x-mac-ce", QStringLiteral("Mac Central European")},
                                                     {"x-mac-cyrillic", QStringLiteral("Mac Cyrillic")}};
    if (const auto mac = macPages.constFind(name); mac != macPages.constEnd()) return *mac;
    QByteArray shown = name;
    if (shown.startsWith("windows-") && shown.count('-') > 1) {
        shown.truncate(shown.indexOf('-', 8));
    } else if (shown.contains('_') || shown.startsWith("ibm-") || shown == "gb18030") {
        for (const char* standard : {"MIME", "IANA"}) {
            UErrorCode status = U_ZERO_ERROR;
            if (const char* named = ucnv_getStandardName(name.constData(), standard, &status);
                named && U_SUCCESS(status)) {
                shown = named;
                break;
            }
        }
    }
    return QString::fromLatin1(shown).replace(QStringLiteral("windows-"), QStringLiteral("Windows-"));
}

QString encodingNote(const TextEncoding& encoding, const QString& fileName) {
    const QString charset = charsetLabel(encoding.name);
    if (encoding.assumed)
        return fileName + QStringLiteral(": no character set reads it as text, so it was read as ") +
               charset + u'.';
    if (encoding.brokenFrom >= 0 && encoding.tail) {
        // Lines that another program appended in an encoding of its own.
        const TextEncoding& tail = *encoding.tail;
        QString note = fileName + QStringLiteral(": it is ") + charset + QStringLiteral(" up to byte ") +
                       QLocale::c().toString(encoding.brokenFrom) + QStringLiteral(", and ") +
                       charsetLabel(tail.name) + QStringLiteral(" from there on");
        if (tail.replaced > 0)
            note += QStringLiteral(", in which ") + QLocale::c().toString(tail.replaced) +
                    (tail.replaced == 1 ? QStringLiteral(" byte is") : QStringLiteral(" bytes are")) +
                    QStringLiteral(" no text and each was replaced by the character \u2018\uFFFD\u2019");
        return note + u'.';
    }
    if (encoding.brokenFrom >= 0)
        return fileName + QStringLiteral(": it is ") + charset + QStringLiteral(" up to byte ") +
               QLocale::c().toString(encoding.brokenFrom) +
               QStringLiteral(
                   " and not after it; the rest was replaced by the character \u2018\uFFFD\u2019.");
    if (encoding.replaced > 0)
        return fileName + QStringLiteral(": read as ") + charset + QStringLiteral(", in which ") +
               QLocale::c().toString(encoding.replaced) +
               (encoding.replaced == 1 ? QStringLiteral(" byte is") : QStringLiteral(" bytes are")) +
               QStringLiteral(" no text; each was replaced by the character \u2018\uFFFD\u2019.");
    return {};
}

}  // namespace zintu
