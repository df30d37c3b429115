#include "operations/contacts/MimeMessage.h"

#include "textcodec/CharacterReferences.h"
#include "textcodec/TextDecoding.h"

#include <QRegularExpression>
#include <QStringDecoder>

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

QByteArray decodeTransferEncoding(const QByteArray& bytes, const QString& cte) {
    if (cte == u"base64") {
        if (const auto decoded = base64(bytes)) return *decoded;
        return bytes;
    }
    if (cte == u"quoted-printable") return decodeQuotedPrintableBytes(bytes);
    return bytes;
}

std::pair<QString, QByteArray> splitHeaderAndBody(const QByteArray& bytes) {
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == '\n' && bytes[i + 1] == '\n')
            return {undeclaredText(bytes.left(i)), bytes.mid(i + 2)};
        if (bytes[i] == '\r' && i + 3 < bytes.size() && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' &&
            bytes[i + 3] == '\n')
            return {undeclaredText(bytes.left(i)), bytes.mid(i + 4)};
    }
    return {undeclaredText(bytes), {}};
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

void parseMultipart(const QByteArray& bytes, const QString& boundary, ParsedEmail& message, int depth) {
    if (depth > kMaxMimeDepth) {
        message.tooDeep = true;
        return;
    }
    for (const QByteArray& part : splitMultipart(bytes, boundary.toUtf8())) {
        const auto [header, body] = splitHeaderAndBody(part);
        const QMap<QString, QString> fields = parseMIMEHeaders(header);
        const QString ctype = fields.value(QStringLiteral("content-type"), QStringLiteral("text/plain"));
        const QString lct = ctype.toLower();
        const QString cte = fields.value(QStringLiteral("content-transfer-encoding")).toLower();
        const QString disp = fields.value(QStringLiteral("content-disposition"));
        if (lct.contains(u"multipart/")) {
            if (const auto inner = headerParameter(QStringLiteral("boundary"), ctype)) {
                parseMultipart(body, *inner, message, depth + 1);
                continue;
            }
        }
        std::optional<QString> name = headerParameter(QStringLiteral("filename"), disp);
        if (!name) name = extendedParameter(QStringLiteral("filename"), disp);
        if (!name) name = headerParameter(QStringLiteral("name"), ctype);
        if (!name) name = extendedParameter(QStringLiteral("name"), ctype);
        if (!disp.toLower().contains(u"attachment") && !name && lct.startsWith(u"text/")) {
            if (message.body.isEmpty()) {
                const QString charset =
                    headerParameter(QStringLiteral("charset"), ctype).value_or(QStringLiteral("utf-8"));
                message.body =
                    decodeDeclaredText(decodeTransferEncoding(body, cte), encodingForCharset(charset));
                if (lct.contains(u"text/html")) message.body = htmlToText(message.body);
            }
            continue;
        }
        const QString raw =
            name.value_or(QStringLiteral("attachment-") + QString::number(message.attachments.size() + 1));
        message.attachments.append({decodeHeaderValue(raw), decodeTransferEncoding(body, cte)});
    }
}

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
    out.reserve(bytes.size());
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '=') {
            out.append(bytes[i]);
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            i += 1;
            continue;
        }
        if (i + 2 < bytes.size()) {
            if (bytes[i + 1] == '\r' && bytes[i + 2] == '\n') {
                i += 2;
                continue;
            }
            if (hex(bytes[i + 1]) && hex(bytes[i + 2])) {
                out.append(char(bytes.mid(i + 1, 2).toInt(nullptr, 16)));
                i += 2;
                continue;
            }
        }
        out.append('=');
    }
    return out;
}

QList<QByteArray> splitMultipart(const QByteArray& bytes, const QByteArray& boundary) {
    QList<QByteArray> parts;
    const QByteArray delimiter = "--" + boundary;
    if (bytes.isEmpty()) return parts;
    std::optional<qsizetype> start;
    qsizetype p = 0;
    const auto endPart = [&](qsizetype end) {
        if (end > 0 && bytes[end - 1] == '\n') --end;
        if (end > 0 && bytes[end - 1] == '\r') --end;
        if (start && *start < end) parts.append(bytes.mid(*start, end - *start));
    };
    while (p < bytes.size()) {
        const qsizetype found = bytes.indexOf(delimiter, p);
        if (found < 0) break;
        if (found != 0 && bytes[found - 1] != '\n') {
            p = found + 1;
            continue;
        }
        endPart(found);
        const qsizetype after = found + delimiter.size();
        if (after + 1 < bytes.size() && bytes[after] == '-' && bytes[after + 1] == '-') return parts;
        const qsizetype lineEnd = bytes.indexOf('\n', after);
        start = lineEnd < 0 ? bytes.size() : lineEnd + 1;
        p = *start;
    }
    // A message cut off before its closing delimiter keeps its last part.
    endPart(bytes.size());
    return parts;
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

ParsedEmail parseEmail(const QByteArray& bytes) {
    const auto [header, body] = splitHeaderAndBody(bytes);
    const QMap<QString, QString> headers = parseMIMEHeaders(header);
    ParsedEmail message;
    message.from = decodeHeaderValue(headers.value(QStringLiteral("from")));
    message.to = decodeHeaderValue(headers.value(QStringLiteral("to")));
    message.subject = decodeHeaderValue(headers.value(QStringLiteral("subject")));
    message.date = headers.value(QStringLiteral("date"));
    const QString ctype = headers.value(QStringLiteral("content-type"), QStringLiteral("text/plain"));
    if (ctype.toLower().contains(u"multipart/")) {
        if (const auto boundary = headerParameter(QStringLiteral("boundary"), ctype)) {
            parseMultipart(body, *boundary, message, 1);
            return message;
        }
    }
    const QString cte = headers.value(QStringLiteral("content-transfer-encoding")).toLower();
    const QString charset =
        headerParameter(QStringLiteral("charset"), ctype).value_or(QStringLiteral("utf-8"));
    message.body = decodeDeclaredText(decodeTransferEncoding(body, cte), encodingForCharset(charset));
    if (ctype.toLower().contains(u"text/html")) message.body = htmlToText(message.body);
    return message;
}

}  // namespace zintu
