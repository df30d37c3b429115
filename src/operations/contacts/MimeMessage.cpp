#include "operations/contacts/MimeMessage.h"

#include "textcodec/CharacterReferences.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <utility>
#include <vector>

namespace zintu {

namespace {

QString trimmedBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> decodeStrictly(const QByteArray& bytes, const char* encoding) {
    QStringDecoder decoder(encoding);
    if (!decoder.isValid()) return std::nullopt;
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The encoding a charset name stands for; names outside the table are read as UTF-8.
const char* encodingForCharset(const QString& name) {
    const QString key = trimmedBlanks(name.toLower());
    if (key == u"us-ascii" || key == u"ascii") return "US-ASCII";
    if (key == u"iso-8859-1" || key == u"latin1" || key == u"latin-1") return "ISO-8859-1";
    if (key == u"iso-8859-2") return "ISO-8859-2";
    if (key == u"windows-1252" || key == u"cp1252") return "windows-1252";
    if (key == u"windows-1251" || key == u"cp1251") return "windows-1251";
    if (key == u"utf-16" || key == u"utf16") return "UTF-16";
    if (key == u"shift_jis" || key == u"shift-jis" || key == u"sjis") return "Shift_JIS";
    return "UTF-8";
}

QString undeclaredText(const QByteArray& bytes) { return *decodeText(bytes, TextFallback::latin1); }

// Bytes in the charset they declare; bytes that it does not read, as undeclared ones.
QString decodeDeclaredText(const QByteArray& bytes, const char* encoding) {
    if (const auto text = decodeStrictly(bytes, encoding)) return *text;
    return undeclaredText(bytes);
}

std::optional<QByteArray> base64(const QByteArray& text) {
    QByteArray clean;
    clean.reserve(text.size());
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
            c == '/' || c == '=')
            clean.append(c);
    const auto result = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

std::optional<std::pair<QString, qsizetype>> decodeEncodedWord(const QString& text, qsizetype at) {
    qsizetype i = at + 2;
    const qsizetype charsetEnd = text.indexOf(u'?', i);
    if (charsetEnd < 0) return std::nullopt;
    const QString charset = text.mid(i, charsetEnd - i);
    i = charsetEnd + 1;
    const qsizetype encodingEnd = text.indexOf(u'?', i);
    if (encodingEnd < 0) return std::nullopt;
    const QString encoding = text.mid(i, encodingEnd - i).toUpper();
    i = encodingEnd + 1;
    const qsizetype close = text.indexOf(QStringLiteral("?="), i);
    if (close < 0) return std::nullopt;
    const QString word = text.mid(i, close - i);
    QByteArray bytes;
    if (encoding == u"B") {
        const auto decoded = base64(word.toUtf8());
        if (!decoded) return std::nullopt;
        bytes = *decoded;
    } else if (encoding == u"Q") {
        bytes = decodeQuotedPrintableBytes(QString(word).replace(u'_', u' ').toUtf8());
    } else {
        return std::nullopt;
    }
    std::optional<QString> decoded = decodeStrictly(bytes, encodingForCharset(charset));
    if (!decoded) decoded = decodeStrictly(bytes, "UTF-8");
    if (!decoded) return std::nullopt;
    return std::pair{*decoded, close + 2};
}

// A parameter in the extended form mail programs use for names beyond ASCII or one line:
// name*=utf-8''R%C3%A9sum%C3%A9.pdf, or pieces name*0*=..., name*1*=... joined in order.
std::optional<QString> extendedParameter(const QString& name, const QString& value) {
    QByteArray joined;
    QString charset;
    const auto take = [&](QString text, bool encoded, bool first) {
        if (encoded && first) {
            // charset'language'text
            const qsizetype quote = text.indexOf(u'\''),
                            second = quote < 0 ? -1 : text.indexOf(u'\'', quote + 1);
            if (second > 0) {
                charset = text.left(quote);
                text = text.mid(second + 1);
            }
        }
        joined += encoded ? QByteArray::fromPercentEncoding(text.toLatin1()) : text.toUtf8();
    };
    if (const std::optional<QString> single = headerParameter(name + u'*', value)) {
        take(*single, true, true);
    } else {
        for (int piece = 0;; ++piece) {
            const QString key = name + u'*' + QString::number(piece);
            if (const std::optional<QString> encoded = headerParameter(key + u'*', value))
                take(*encoded, true, piece == 0);
            else if (const std::optional<QString> plain = headerParameter(key, value))
                take(*plain, false, piece == 0);
            else if (piece == 0)
                return std::nullopt;
            else
                break;
        }
    }
    return decodeDeclaredText(joined,
                              encodingForCharset(charset.isEmpty() ? QStringLiteral("utf-8") : charset));
}

// Quoted-printable decoded as it comes: an "=" that the piece ends too soon after waits for the
// bytes that say what it is.
class QuotedPrintable {
public:
    void feed(QByteArrayView bytes, QByteArray& out) {
        qsizetype i = 0;
        while (!m_held.isEmpty() && i < bytes.size()) {
            m_held += bytes[i++];
            m_held.remove(0, decode(m_held, false, out));
        }
        if (!m_held.isEmpty()) return;
        const QByteArrayView rest = bytes.sliced(i);
        m_held = rest.sliced(decode(rest, false, out)).toByteArray();
    }
    void finish(QByteArray& out) {
        decode(m_held, true, out);
        m_held.clear();
    }

private:
    // Decodes what it can; returns how many bytes it took (all of them when `last`).
    static qsizetype decode(QByteArrayView bytes, bool last, QByteArray& out) {
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        const qsizetype n = bytes.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype equals = bytes.indexOf('=', i);
            if (equals < 0) {
                out.append(bytes.sliced(i));
                return n;
            }
            out.append(bytes.sliced(i, equals - i));
            i = equals;
            if (i + 1 < n && bytes[i + 1] == '\n') {
                i += 2;
                continue;
            }
            if (i + 2 < n) {
                if (bytes[i + 1] == '\r' && bytes[i + 2] == '\n') {
                    i += 3;
                } else if (hex(bytes[i + 1]) && hex(bytes[i + 2])) {
                    out.append(char(QByteArray(bytes.sliced(i + 1, 2).toByteArray()).toInt(nullptr, 16)));
                    i += 3;
                } else {
                    out.append('=');
                    ++i;
                }
                continue;
            }
            // Fewer than two bytes after the "=": what they are is yet to come.
            if (!last) return i;
            out.append('=');
            ++i;
        }
        return n;
    }

    QByteArray m_held;  // an "=" and the byte after it, when the last piece ended there
};

// Base64 decoded as it comes, every byte outside the alphabet passed over. It reads only where its
// padding, if any, ends it: one or two "=" after the last character, the count a multiple of four;
// otherwise the part stays as it was written.
class Base64Stream {
public:
    void feed(QByteArrayView bytes, QByteArray& out) {
        for (const char c : bytes) {
            int value;
            if (c >= 'A' && c <= 'Z')
                value = c - 'A';
            else if (c >= 'a' && c <= 'z')
                value = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                value = c - '0' + 52;
            else if (c == '+')
                value = 62;
            else if (c == '/')
                value = 63;
            else if (c == '=')
                value = -1;
            else
                continue;
            ++m_count;
            if (value < 0) {
                if (++m_padding > 2) m_broken = true;
                continue;
            }
            if (m_padding > 0) m_broken = true;
            if (m_broken) continue;
            m_bits = (m_bits << 6) | quint32(value);
            m_bitCount += 6;
            if (m_bitCount >= 8) {
                m_bitCount -= 8;
                out.append(char(m_bits >> m_bitCount));
                m_bits &= (1u << m_bitCount) - 1;
            }
        }
    }
    // Whether what was fed decodes.
    bool finish() const { return !m_broken && (m_padding == 0 || m_count % 4 == 0); }

private:
    quint32 m_bits = 0;
    int m_bitCount = 0;
    qint64 m_count = 0;
    int m_padding = 0;
    bool m_broken = false;
};

// A part's name as its header gives it, in the order mail programs look for it.
std::optional<QString> partName(const QString& disposition, const QString& contentType) {
    std::optional<QString> name = headerParameter(QStringLiteral("filename"), disposition);
    if (!name) name = extendedParameter(QStringLiteral("filename"), disposition);
    if (!name) name = headerParameter(QStringLiteral("name"), contentType);
    if (!name) name = extendedParameter(QStringLiteral("name"), contentType);
    return name;
}

// The attachments of a message held whole, in its result.
class AttachmentList final : public AttachmentSink {
public:
    explicit AttachmentList(QList<ParsedEmail::Attachment>& list) : m_list(list) {}
    void begin(const QString& filename) override { m_list.append({filename, {}}); }
    void data(QByteArrayView bytes) override { m_list.last().data.append(bytes); }
    void restart() override { m_list.last().data.clear(); }
    void end() override {}

private:
    QList<ParsedEmail::Attachment>& m_list;
};

}  // namespace

QMap<QString, QString> parseMIMEHeaders(const QString& header) {
    QString text = header;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList logical;
    for (const QString& line : text.split(u'\n')) {
        if (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t') && !logical.isEmpty())
            logical.last() += u' ' + trimmedBlanks(line);
        else
            logical.append(line);
    }
    QMap<QString, QString> fields;
    for (const QString& line : logical) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        const QString name = trimmedBlanks(line.left(colon)).toLower();
        if (!fields.contains(name)) fields.insert(name, trimmedBlanks(line.mid(colon + 1)));
    }
    return fields;
}

std::optional<QString> headerParameter(const QString& name, const QString& value) {
    const qsizetype at = value.toLower().indexOf(name + u'=');
    if (at < 0) return std::nullopt;
    const QString rest = trimmedBlanks(value.mid(at + name.size() + 1));
    if (rest.startsWith(u'"')) {
        const qsizetype close = rest.indexOf(u'"', 1);
        return close < 0 ? rest.mid(1) : rest.mid(1, close - 1);
    }
    if (rest.isEmpty()) return std::nullopt;
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u';' && rest[end] != u' ' && rest[end] != u'\t') ++end;
    return rest.left(end);
}

QString decodeHeaderValue(const QString& value) {
    if (!value.contains(QStringLiteral("=?"))) return value;
    QString out;
    for (qsizetype i = 0; i < value.size();) {
        if (value[i] == u'=' && i + 1 < value.size() && value[i + 1] == u'?') {
            if (const auto word = decodeEncodedWord(value, i)) {
                out += word->first;
                i = word->second;
                continue;
            }
        }
        out += value[i++];
    }
    return out;
}

QByteArray decodeQuotedPrintableBytes(const QByteArray& bytes) {
    QByteArray out;
    QuotedPrintable decoder;
    decoder.feed(bytes, out);
    decoder.finish(out);
    return out;
}

QString htmlToText(const QString& html) {
    QString text = html;
    for (const char* tag : {"</p>", "</div>", "<br>", "<br/>", "<br />", "</tr>", "</li>"})
        text.replace(QString::fromLatin1(tag), QStringLiteral("\n"), Qt::CaseInsensitive);
    for (const char* element : {"style", "script"}) {
        const QRegularExpression pattern(
            QStringLiteral("<") + QLatin1String(element) + QStringLiteral("\\b[^>]*>.*?</") +
                QLatin1String(element) + u'>',
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        text.remove(pattern);
    }
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    text.remove(tags);
    text = decodeCharacterReferences(text, ReferenceNames::html);
    // A no-break space, written as one or as a reference, is a space in plain text.
    text.replace(QChar(u'\u00A0'), u' ');
    static const QRegularExpression blankLines(QStringLiteral("\n[ \t]*\n[ \t]*\n+"));
    text.replace(blankLines, QStringLiteral("\n\n"));
    return text.trimmed();
}

struct EmailReader::State {
    State(AttachmentSink& attachments, Reread again, const QString& name)
        : sink(attachments), reread(std::move(again)), fileName(name) {}

    AttachmentSink& sink;
    Reread reread;
    QString fileName;

    // Where the bytes being read stand.
    enum class Region { topHeader, partHeader, content, ignored };
    Region region = Region::topHeader;
    // Bytes fed and not yet taken apart: a CR at the end waits to see whether an LF follows.
    QByteArray buffer;
    qint64 bufferOffset = 0;
    bool lineStart = true;
    qint64 lineOffset = 0;
    // The start of a line, held until it is known whether it is a delimiter (or a header line).
    QByteArray head;
    // The rest of a delimiter's line is passed over.
    bool skipLine = false;

    // The multiparts the bytes are inside, outermost first: each one's delimiter line, and
    // whether its closing delimiter was read (its epilogue follows, its own delimiter no more).
    struct Level {
        QByteArray delimiter;
        bool closed = false;
    };
    std::vector<Level> levels;
    qsizetype longestDelimiter = 0;

    // The header being read, and whether the part has a byte at all (an empty part is none).
    QByteArray header;
    bool partHasBytes = false;
    // The break that ended the header's last line, if it has one: a blank line ends the header only
    // as the second of two line feeds, or of two CR LF pairs (a first line that is blank does not).
    QByteArray headerBreak;

    // Where the content goes, decoded from its transfer encoding.
    enum class Kind { drop, text, attachment };
    Kind kind = Kind::drop;
    enum class Transfer { none, base64, quotedPrintable };
    Transfer transfer = Transfer::none;
    Base64Stream base64;
    QuotedPrintable quotedPrintable;
    QByteArray decoded;
    // The line breaks and CRs that end the content so far, held back: where a part ends, each
    // multipart it ends takes a line feed and then a carriage return off its end (a delimiter's
    // line break, and that of an inner multipart cut off by it).
    QByteArray tail;
    qint64 rawStart = 0, rawLength = 0;
    QByteArray textBytes;
    const char* textEncoding = "UTF-8";
    bool textIsHtml = false;

    ParsedEmail message;
    qsizetype attachments = 0;
    bool tooDeep = false;

    // Three bytes for each character at the most a text may hold: more is more than it may hold.
    static constexpr qsizetype kHeldBytes = 3 * qsizetype(kTextLengthBound);

    void process(bool last);
    void segment(QByteArrayView content, QByteArrayView lineBreak, qint64 offset);
    void headerLine(QByteArrayView line, QByteArrayView lineBreak, qint64 end);
    void endHeader(bool bodyFollows, qint64 bodyStart);
    std::optional<qsizetype> delimiterLevel(QByteArrayView line) const;
    void delimiter(qsizetype level, QByteArrayView line);
    void endPart(qsizetype levelsEnded);
    void startContent(Kind to, const QString& transferEncoding, qint64 at);
    void deliver(QByteArrayView bytes);
    void lineBreak(QByteArrayView bytes);
    void consume(QByteArrayView bytes);
    void finishContent(qsizetype levelsEnded);
    void holdText(QByteArrayView bytes);
};

void EmailReader::State::process(bool last) {
    qsizetype at = 0;
    while (at < buffer.size() && !tooDeep) {
        const qsizetype feed = buffer.indexOf('\n', at);
        if (feed >= 0) {
            const qsizetype breakStart = feed > at && buffer[feed - 1] == '\r' ? feed - 1 : feed;
            segment(QByteArrayView(buffer).sliced(at, breakStart - at),
                    QByteArrayView(buffer).sliced(breakStart, feed + 1 - breakStart), bufferOffset + at);
            at = feed + 1;
            continue;
        }
        qsizetype end = buffer.size();
        if (!last && buffer[end - 1] == '\r') --end;
        if (end == at) break;
        segment(QByteArrayView(buffer).sliced(at, end - at), {}, bufferOffset + at);
        at = end;
    }
    if (tooDeep) at = buffer.size();
    buffer.remove(0, at);
    bufferOffset += at;
}

// One piece of a line: all that is left of it (`lineBreakBytes` its LF or CR LF), or the part of
// it this piece holds (no `lineBreakBytes`): the line goes on in the next.
void EmailReader::State::segment(QByteArrayView content, QByteArrayView lineBreakBytes, qint64 offset) {
    const bool complete = !lineBreakBytes.isEmpty();
    const qint64 lineEnd = offset + content.size() + lineBreakBytes.size();
    const bool wasLineStart = std::exchange(lineStart, complete);
    if (skipLine) {
        skipLine = !complete;
        return;
    }
    const bool inHeader = region == Region::topHeader || region == Region::partHeader;
    // The start of a line is held until it shows whether it is a delimiter; a header's line, whole.
    if (inHeader || (!levels.empty() && (wasLineStart || !head.isEmpty()))) {
        if (inHeader && header.size() + head.size() + content.size() > kHeldBytes)
            throw longerThanCanBeRead(fileName, QStringLiteral("a header"));
        head.append(content);
        const bool told = complete || head.size() >= longestDelimiter + 2;
        if (told && region != Region::topHeader) {
            if (const std::optional<qsizetype> level = delimiterLevel(head)) {
                skipLine = !complete;
                return delimiter(*level, std::exchange(head, QByteArray()));
            }
        }
        if (inHeader) {
            if (complete) headerLine(std::exchange(head, QByteArray()), lineBreakBytes, lineEnd);
            return;
        }
        if (!told) return;
        deliver(std::exchange(head, QByteArray()));
    } else {
        deliver(content);
    }
    if (complete) lineBreak(lineBreakBytes);
}

void EmailReader::State::headerLine(QByteArrayView line, QByteArrayView lineBreak, qint64 end) {
    if (region == Region::partHeader) partHasBytes = true;
    const QByteArray before = std::exchange(headerBreak, lineBreak.toByteArray());
    if (line.isEmpty() && !before.isEmpty() && (lineBreak == "\n" || before == "\r\n"))
        return endHeader(true, end);
    // With its own break: a CR in a header breaks its line too.
    header.append(line);
    header.append(lineBreak);
}

// The header is over: at its blank line, with the body from `bodyStart`, or at the end of its part.
void EmailReader::State::endHeader(bool bodyFollows, qint64 bodyStart) {
    const QString text = undeclaredText(std::exchange(header, QByteArray()));
    if (text.size() > kTextLengthBound) throw longerThanCanBeRead(fileName, QStringLiteral("a header"));
    const QMap<QString, QString> fields = parseMIMEHeaders(text);
    const QString ctype = fields.value(QStringLiteral("content-type"), QStringLiteral("text/plain"));
    const QString lct = ctype.toLower();
    const QString cte = fields.value(QStringLiteral("content-transfer-encoding")).toLower();
    const std::optional<QString> boundary =
        lct.contains(u"multipart/") ? headerParameter(QStringLiteral("boundary"), ctype) : std::nullopt;
    const auto charsetOf = [&] {
        return encodingForCharset(
            headerParameter(QStringLiteral("charset"), ctype).value_or(QStringLiteral("utf-8")));
    };
    if (region == Region::topHeader) {
        message.from = decodeHeaderValue(fields.value(QStringLiteral("from")));
        message.to = decodeHeaderValue(fields.value(QStringLiteral("to")));
        message.subject = decodeHeaderValue(fields.value(QStringLiteral("subject")));
        message.date = fields.value(QStringLiteral("date"));
    }
    if (boundary) {
        if (qsizetype(levels.size()) + 1 > kMaxMimeDepth) {
            tooDeep = true;
            return;
        }
        region = Region::ignored;
        if (bodyFollows) {
            levels.push_back({"--" + boundary->toUtf8(), false});
            longestDelimiter = std::max(longestDelimiter, levels.back().delimiter.size());
        }
        return;
    }
    if (region == Region::topHeader) {
        // A single part is the message's text, whatever its type.
        textEncoding = charsetOf();
        textIsHtml = lct.contains(u"text/html");
        return startContent(Kind::text, cte, bodyStart);
    }
    const QString disposition = fields.value(QStringLiteral("content-disposition"));
    const std::optional<QString> name = partName(disposition, ctype);
    if (!disposition.toLower().contains(u"attachment") && !name && lct.startsWith(u"text/")) {
        // The first text is the message's; another (an alternative's other form) is dropped.
        if (!message.body.isEmpty()) return startContent(Kind::drop, cte, bodyStart);
        textEncoding = charsetOf();
        textIsHtml = lct.contains(u"text/html");
        return startContent(Kind::text, cte, bodyStart);
    }
    ++attachments;
    sink.begin(
        decodeHeaderValue(name.value_or(QStringLiteral("attachment-") + QString::number(attachments))));
    startContent(Kind::attachment, cte, bodyStart);
}

void EmailReader::State::startContent(Kind to, const QString& transferEncoding, qint64 at) {
    region = Region::content;
    kind = to;
    transfer = transferEncoding == u"base64"             ? Transfer::base64
               : transferEncoding == u"quoted-printable" ? Transfer::quotedPrintable
                                                         : Transfer::none;
    base64 = {};
    quotedPrintable = {};
    tail.clear();
    rawStart = at;
    rawLength = 0;
    textBytes.clear();
}

// The level whose delimiter begins `line`, the outermost first: a part ends at its own
// multipart's delimiter, and so at any outer one. A closed multipart's own delimiter begins
// nothing more.
std::optional<qsizetype> EmailReader::State::delimiterLevel(QByteArrayView line) const {
    for (qsizetype level = 0; level < qsizetype(levels.size()); ++level) {
        if (levels[size_t(level)].closed) continue;
        if (line.startsWith(levels[size_t(level)].delimiter)) return level;
    }
    return std::nullopt;
}

void EmailReader::State::delimiter(qsizetype level, QByteArrayView line) {
    endPart(qsizetype(levels.size()) - level);
    if (tooDeep) return;
    levels.resize(size_t(level) + 1);
    Level& at = levels.back();
    const qsizetype after = at.delimiter.size();
    longestDelimiter = 0;
    for (const Level& each : levels) longestDelimiter = std::max(longestDelimiter, each.delimiter.size());
    if (line.size() >= after + 2 && line[after] == '-' && line[after + 1] == '-') {
        at.closed = true;
        region = Region::ignored;
        return;
    }
    region = Region::partHeader;
    header.clear();
    headerBreak.clear();
    partHasBytes = false;
}

// The part being read ends, and with it `levelsEnded` multiparts: a header without a body, a
// content decoded to its end. A message cut off before its closing delimiter keeps its last part.
void EmailReader::State::endPart(qsizetype levelsEnded) {
    if (region == Region::partHeader) {
        if (!partHasBytes && header.isEmpty()) return;
        endHeader(false, 0);
    }
    if (region == Region::content) finishContent(levelsEnded);
    region = Region::ignored;
}

void EmailReader::State::deliver(QByteArrayView bytes) {
    if (region != Region::content || bytes.isEmpty()) return;
    // A single-part message is read to its end, its last line break with it.
    if (levels.empty()) return consume(bytes);
    qsizetype run = bytes.size();
    while (run > 0 && (bytes[run - 1] == '\n' || bytes[run - 1] == '\r')) --run;
    if (run > 0) {
        consume(std::exchange(tail, QByteArray()));
        consume(bytes.first(run));
    }
    tail.append(bytes.sliced(run));
    // No more is ever taken off than a line break for each multipart.
    const qsizetype most = 2 * qsizetype(levels.size());
    if (tail.size() > most) {
        consume(QByteArrayView(tail).first(tail.size() - most));
        tail.remove(0, tail.size() - most);
    }
}

void EmailReader::State::lineBreak(QByteArrayView bytes) { deliver(bytes); }

void EmailReader::State::consume(QByteArrayView bytes) {
    if (kind == Kind::drop || bytes.isEmpty()) return;
    rawLength += bytes.size();
    QByteArrayView plain = bytes;
    if (transfer != Transfer::none) {
        decoded.clear();
        if (transfer == Transfer::base64)
            base64.feed(bytes, decoded);
        else
            quotedPrintable.feed(bytes, decoded);
        plain = decoded;
    }
    if (kind == Kind::text)
        holdText(plain);
    else if (!plain.isEmpty())
        sink.data(plain);
}

void EmailReader::State::holdText(QByteArrayView bytes) {
    if (textBytes.size() + bytes.size() > kHeldBytes)
        throw longerThanCanBeRead(fileName, QStringLiteral("a message text"));
    textBytes.append(bytes);
}

void EmailReader::State::finishContent(qsizetype levelsEnded) {
    for (qsizetype level = 0; level < levelsEnded; ++level) {
        if (tail.endsWith('\n')) tail.chop(1);
        if (tail.endsWith('\r')) tail.chop(1);
    }
    consume(std::exchange(tail, QByteArray()));
    if (kind == Kind::drop) return;
    bool whole = true;
    decoded.clear();
    if (transfer == Transfer::quotedPrintable) quotedPrintable.finish(decoded);
    if (transfer == Transfer::base64) whole = base64.finish();
    // Base64 that does not decode stays as it was written.
    const qint64 from = rawStart, to = rawStart + rawLength;
    if (kind == Kind::text) {
        holdText(decoded);
        if (!whole) {
            textBytes.clear();
            reread(from, to, [this](QByteArrayView raw) { holdText(raw); });
        }
        QString text = decodeDeclaredText(std::exchange(textBytes, QByteArray()), textEncoding);
        if (text.size() > kTextLengthBound)
            throw longerThanCanBeRead(fileName, QStringLiteral("a message text"));
        message.body = textIsHtml ? htmlToText(text) : std::move(text);
        return;
    }
    if (!decoded.isEmpty()) sink.data(decoded);
    if (!whole) {
        sink.restart();
        reread(from, to, [this](QByteArrayView raw) { sink.data(raw); });
    }
    sink.end();
}

EmailReader::EmailReader(AttachmentSink& sink, Reread reread, const QString& fileName)
    : m_state(std::make_unique<State>(sink, std::move(reread), fileName)) {}

EmailReader::~EmailReader() = default;

void EmailReader::feed(QByteArrayView bytes) {
    if (m_state->tooDeep) return;
    m_state->buffer.append(bytes);
    m_state->process(false);
}

ParsedEmail EmailReader::finish() {
    State& s = *m_state;
    s.process(true);
    if (!s.tooDeep) {
        // A last line without its break.
        if (!s.head.isEmpty()) {
            const QByteArray line = std::exchange(s.head, QByteArray());
            const qint64 end = s.bufferOffset;
            if (s.region == State::Region::topHeader || s.region == State::Region::partHeader) {
                const std::optional<qsizetype> level =
                    s.region == State::Region::partHeader ? s.delimiterLevel(line) : std::nullopt;
                if (level)
                    s.delimiter(*level, line);
                else
                    s.headerLine(line, {}, end);
            } else if (const std::optional<qsizetype> level = s.delimiterLevel(line)) {
                s.delimiter(*level, line);
            } else {
                s.deliver(line);
            }
        }
        if (s.region == State::Region::topHeader) s.endHeader(false, s.bufferOffset);
        if (!s.tooDeep) s.endPart(qsizetype(s.levels.size()));
    }
    ParsedEmail message = std::move(s.message);
    message.tooDeep = s.tooDeep;
    return message;
}

bool EmailReader::tooDeep() const { return m_state->tooDeep; }

ParsedEmail parseEmail(const QByteArray& bytes) {
    QList<ParsedEmail::Attachment> attachments;
    AttachmentList sink(attachments);
    EmailReader reader(
        sink,
        [&bytes](qint64 from, qint64 to, const std::function<void(QByteArrayView)>& hand) {
            hand(QByteArrayView(bytes).sliced(from, to - from));
        },
        QString());
    reader.feed(bytes);
    ParsedEmail message = reader.finish();
    message.attachments = std::move(attachments);
    return message;
}

}  // namespace zintu
