#include "textcodec/DelimitedText.h"

#include "framework/OpenedFile.h"
#include "platform/LocalNames.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QFileInfo>
#include <QLocale>

#include <utility>

namespace zintu {

bool DelimitedParser::feed(QStringView text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* end = p + text.size();
    while (p < end && !stopped()) {
        const char16_t c = *p;
        switch (m_state) {
            case State::afterCR:
                m_state = State::fieldStart;
                if (c == '\n') {
                    ++p;
                    break;
                }
                [[fallthrough]];
            case State::fieldStart:
                if (c == '"') {
                    m_state = State::quoted;
                    m_anyQuoted = true;
                    ++p;
                    break;
                }
                m_state = State::unquoted;
                [[fallthrough]];
            case State::unquoted: {
                const char16_t* start = p;
                while (p < end && *p != m_delimiter && *p != '\n' && *p != '\r') ++p;
                appendToField(QStringView(start, p - start));
                if (p < end && !stopped()) {
                    endField(*p);
                    ++p;
                }
                break;
            }
            case State::quoted: {
                const char16_t* start = p;
                while (p < end && *p != '"') ++p;
                appendToField(QStringView(start, p - start));
                if (p < end) {
                    m_state = State::quoteSeen;
                    ++p;
                }
                break;
            }
            case State::quoteSeen:
                if (c == '"') {
                    appendToField(u"\"");
                    m_state = State::quoted;
                    ++p;
                } else if (c == m_delimiter || c == '\n' || c == '\r') {
                    endField(c);
                    ++p;
                } else if (m_irregular == Irregular::keep) {
                    m_state = State::unquoted;  // what follows joins the field
                } else {
                    m_malformed = true;
                }
                break;
        }
    }
    return !stopped();
}

bool DelimitedParser::finish() {
    if (stopped()) return false;
    if (m_state == State::quoted && m_irregular == Irregular::refuse) {
        m_malformed = true;
        return false;
    }
    if (m_state == State::unquoted || m_state == State::quoted || m_state == State::quoteSeen ||
        (m_state == State::fieldStart && !m_fields.isEmpty()))
        endField('\n');
    m_state = State::fieldStart;
    return !stopped();
}

void DelimitedParser::appendToField(QStringView text) {
    if (text.isEmpty()) return;
    m_field.append(text);
    m_recordLength += text.size();
    if (m_maxFieldLength >= 0 && m_field.size() > m_maxFieldLength) m_overflow = Overflow::fieldLength;
    if (m_maxRecordLength >= 0 && m_recordLength > m_maxRecordLength) m_overflow = Overflow::recordLength;
}

void DelimitedParser::endField(char16_t by) {
    m_fields.append(std::move(m_field));
    m_field = QString();
    if (m_maxFields >= 0 && m_fields.size() > m_maxFields) {
        m_overflow = Overflow::fieldCount;
        return;
    }
    if (by == m_delimiter) {
        m_state = State::fieldStart;
        return;
    }
    m_state = by == '\r' ? State::afterCR : State::fieldStart;
    const bool blank = m_fields.size() == 1 && m_fields.front().isEmpty() && !m_anyQuoted;
    if (!blank) m_onRecord(m_fields);
    m_fields.clear();
    m_recordLength = 0;
    m_anyQuoted = false;
}

void appendDelimitedField(QByteArray& out, QByteArrayView utf8, char delimiter, bool always) {
    bool quote = always || utf8.startsWith("\xEF\xBB\xBF");
    for (qsizetype i = 0; i < utf8.size() && !quote; ++i) {
        const char c = utf8[i];
        quote = c == delimiter || c == '"' || c == '\n' || c == '\r';
    }
    if (!quote) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (qsizetype from = 0;;) {
        const qsizetype at = utf8.indexOf('"', from);
        if (at < 0) {
            out.append(utf8.sliced(from));
            break;
        }
        out.append(utf8.sliced(from, at + 1 - from));
        out.append('"');
        from = at + 1;
    }
    out.append('"');
}

void DelimitedWriter::appendField(QByteArray& out, QByteArrayView utf8) {
    if (m_fields++ > 0) out.append(m_delimiter);
    if (utf8.isEmpty()) return;
    m_empty = false;
    appendDelimitedField(out, utf8, m_delimiter);
}

void DelimitedWriter::appendEmptyFields(QByteArray& out, qint64 count) {
    if (count <= 0) return;
    out.append(qsizetype(count - (m_fields == 0 ? 1 : 0)), m_delimiter);
    m_fields += count;
}

void DelimitedWriter::endRecord(QByteArray& out) {
    if (m_fields <= 1 && m_empty) out.append("\"\"");
    out.append(m_lineEnd);
    m_fields = 0;
    m_empty = true;
}

OperationError malformedTable(const QString& fileName) {
    return OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + fileName +
                                            QStringLiteral(" as a table — check it is well-formed."));
}

QList<QStringList> delimitedRecords(QStringView text, QChar delimiter, const QString& fileName) {
    QList<QStringList> records;
    DelimitedParser parser(delimiter, [&](QStringList& fields) { records.append(std::move(fields)); });
    if (!parser.feed(text) || !parser.finish()) throw malformedTable(fileName);
    return records;
}

namespace {

// Stops a parse from inside the parser's callback.
struct StopReading {};

// Feeds `pieces` of text to a parser set up as every delimited reader sets one up; throws at a
// limit and at text that no writer writes.
void parseRecords(QChar delimiter, const DelimitedLimits& limits, const QString& fileName,
                  const std::function<bool(QStringList&)>& onRecord,
                  const std::function<void(const std::function<void(QStringView)>&)>& pieces,
                  const std::function<OperationError(DelimitedParser::Overflow)>& overflowError) {
    bool stopped = false;
    DelimitedParser parser(delimiter, [&](QStringList& fields) {
        if (!onRecord(fields)) {
            stopped = true;
            throw StopReading();
        }
    });
    parser.setLimits(limits.fieldLength, limits.fields, limits.recordLength);
    bool read = true;
    try {
        pieces([&](QStringView piece) {
            if (!parser.feed(piece)) throw StopReading();
        });
        read = parser.finish();
    } catch (const StopReading&) {
        read = stopped;
    }
    if (parser.overflow() != DelimitedParser::Overflow::none) throw overflowError(parser.overflow());
    if (!read) throw malformedTable(fileName);
}

DelimitedLimits clamped(DelimitedLimits limits) {
    limits.fieldLength = std::min(limits.fieldLength, DelimitedLimits::kFieldLength);
    limits.fields = std::min(limits.fields, DelimitedLimits::kFields);
    limits.recordLength = std::min(limits.recordLength, DelimitedLimits::kRecordLength);
    return limits;
}

OperationError overflowOf(const QString& fileName, DelimitedParser::Overflow overflow,
                          const DelimitedLimits& limits) {
    const QLocale english(QLocale::English);
    switch (overflow) {
        case DelimitedParser::Overflow::fieldLength:
            return longerThanCanBeRead(fileName, QStringLiteral("a field"), limits.fieldLength);
        case DelimitedParser::Overflow::fieldCount:
            return OperationError::unsupportedInput(fileName + QStringLiteral(" has a row of more than ") +
                                                    english.toString(limits.fields) +
                                                    QStringLiteral(" fields, more than can be read."));
        case DelimitedParser::Overflow::recordLength:
        case DelimitedParser::Overflow::none:
            break;
    }
    return OperationError::unsupportedInput(fileName + QStringLiteral(" has a row too large to process."));
}

}  // namespace

struct DelimitedFile::Encoding {
    explicit Encoding(const QString& path) : file(path) {}
    // The look at the encoding and every reading read this one file.
    OpenedFile file;
    TextEncoding encoding;
};

DelimitedFile::DelimitedFile(const QString& path, QChar delimiter, const OperationContext* context,
                             DelimitedLimits limits)
    : m_path(path), m_delimiter(delimiter), m_context(context), m_limits(clamped(limits)) {
    m_encoding = std::make_unique<Encoding>(path);
    const std::optional<TextEncoding> encoding = m_encoding->file.readThrough(
        [&](const QString& openable) { return detectFileEncoding(openable, context); });
    if (!encoding)
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + fileNameOf(path) +
                                               QStringLiteral(" as text."));
    m_encoding->encoding = *encoding;
}

DelimitedFile::~DelimitedFile() = default;

void DelimitedFile::read(const std::function<bool(QStringList&)>& onRecord,
                         const std::function<OperationError(DelimitedParser::Overflow)>& overflow) const {
    parseRecords(
        m_delimiter, m_limits, fileNameOf(m_path), onRecord,
        [&](const std::function<void(QStringView)>& each) {
            m_encoding->file.readThrough([&](const QString& openable) {
                forEachTextPiece(openable, m_encoding->encoding, each, m_context);
            });
        },
        [&](DelimitedParser::Overflow stopped) {
            return overflow ? overflow(stopped) : overflowError(stopped);
        });
}

OperationError DelimitedFile::overflowError(DelimitedParser::Overflow overflow) const {
    return overflowOf(fileNameOf(m_path), overflow, m_limits);
}

void forEachDelimitedRecord(QStringView text, QChar delimiter, const QString& fileName,
                            const std::function<bool(QStringList&)>& onRecord, DelimitedLimits limits) {
    limits = clamped(limits);
    parseRecords(
        delimiter, limits, fileName, onRecord,
        [&](const std::function<void(QStringView)>& each) { each(text); },
        [&](DelimitedParser::Overflow overflow) { return overflowOf(fileName, overflow, limits); });
}

}  // namespace zintu
