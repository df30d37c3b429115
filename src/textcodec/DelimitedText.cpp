#include "textcodec/DelimitedText.h"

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

}  // namespace zintu
