#include "textcodec/DelimitedText.h"

#include <utility>

namespace zintu {

namespace {

// Characters that join the one before them into one (an extended grapheme cluster's Extend,
// ZWJ and SpacingMark): marks, the joiners, and emoji modifiers.
bool joinsPrevious(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) ||
                   (c >= 0xE0020 && c <= 0xE007F);
    }
}

// Whether the character at `at` joins the one before: 1 yes, 0 no, -1 when the text ends before
// it can be told.
int joinerAt(QStringView text, qsizetype at, bool final) {
    if (at >= text.size()) return final ? 0 : -1;
    char32_t c = text[at].unicode();
    if (QChar::isHighSurrogate(c)) {
        if (at + 1 >= text.size()) return final ? 0 : -1;
        if (text[at + 1].isLowSurrogate()) c = QChar::surrogateToUcs4(text[at], text[at + 1]);
    }
    return joinsPrevious(c) ? 1 : 0;
}

}  // namespace

bool DelimitedParser::feed(QStringView text) {
    if (m_dialect == Dialect::lenient) {
        if (m_overflow != Overflow::none) return false;
        if (m_carry.isEmpty()) {
            feedLenient(text, false);
        } else {
            const QString joined = m_carry + text;
            m_carry.clear();
            feedLenient(joined, false);
        }
        return m_overflow == Overflow::none;
    }
    const char16_t* p = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* end = p + text.size();
    while (p < end && !m_malformed) {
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
                m_field.append(QStringView(start, p - start));
                if (p < end) {
                    endField(*p);
                    ++p;
                }
                break;
            }
            case State::quoted: {
                const char16_t* start = p;
                while (p < end && *p != '"') ++p;
                m_field.append(QStringView(start, p - start));
                if (p < end) {
                    m_state = State::quoteSeen;
                    ++p;
                }
                break;
            }
            case State::quoteSeen:
                if (c == '"') {
                    m_field.append(QChar(u'"'));
                    m_state = State::quoted;
                } else if (c == m_delimiter || c == '\n' || c == '\r') {
                    endField(c);
                } else {
                    m_malformed = true;
                }
                ++p;
                break;
        }
    }
    return !m_malformed;
}

bool DelimitedParser::finish() {
    if (m_dialect == Dialect::lenient) {
        if (m_overflow != Overflow::none) return false;
        const QString rest = std::exchange(m_carry, QString());
        feedLenient(rest, true);
        if (m_overflow != Overflow::none) return false;
        if (!m_field.isEmpty() || !m_fields.isEmpty() || m_anyQuoted) endLenientRecord();
        return m_overflow == Overflow::none;
    }
    if (m_malformed || m_state == State::quoted) return false;
    if (m_state == State::unquoted || m_state == State::quoteSeen ||
        (m_state == State::fieldStart && !m_fields.isEmpty()))
        endField('\n');
    return true;
}

void DelimitedParser::endField(char16_t by) {
    m_fields.append(std::move(m_field));
    m_field = QString();
    if (by == m_delimiter) {
        m_state = State::fieldStart;
        return;
    }
    m_state = by == '\r' ? State::afterCR : State::fieldStart;
    const bool blank = m_fields.size() == 1 && m_fields.front().isEmpty() && !m_anyQuoted;
    if (!blank) m_onRecord(m_fields);
    m_fields.clear();
    m_anyQuoted = false;
}

void DelimitedParser::appendToField(QStringView text) {
    m_field.append(text);
    m_recordLength += text.size();
    if (m_maxFieldLength >= 0 && m_field.size() > m_maxFieldLength) m_overflow = Overflow::fieldLength;
    if (m_maxRecordLength >= 0 && m_recordLength > m_maxRecordLength) m_overflow = Overflow::recordLength;
}

void DelimitedParser::endLenientField() {
    m_fields.append(std::move(m_field));
    m_field = QString();
    if (m_maxFields >= 0 && m_fields.size() > m_maxFields) m_overflow = Overflow::fieldCount;
}

void DelimitedParser::endLenientRecord() {
    endLenientField();
    if (m_overflow != Overflow::none) return;
    const bool blank = m_fields.size() == 1 && m_fields.front().isEmpty() && !m_anyQuoted;
    if (!blank) m_onRecord(m_fields);
    m_fields.clear();
    m_recordLength = 0;
    m_anyQuoted = false;
}

void DelimitedParser::feedLenient(QStringView text, bool final) {
    // A tab or other control character is a character of its own whatever follows it.
    const bool delimiterJoins = QChar(m_delimiter).category() != QChar::Other_Control;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && m_overflow == Overflow::none) {
        const char16_t c = text[i].unicode();
        if (m_quoting) {
            if (c != '"') {
                qsizetype end = i + 1;
                while (end < n && text[end] != u'"') ++end;
                appendToField(text.sliced(i, end - i));
                i = end;
                continue;
            }
            const int marked = joinerAt(text, i + 1, final);
            if (marked < 0) break;
            if (marked) {
                appendToField(u"\"");
                ++i;
                continue;
            }
            if (i + 1 < n && text[i + 1] == u'"') {
                const int secondMarked = joinerAt(text, i + 2, final);
                if (secondMarked < 0) break;
                if (!secondMarked) {
                    appendToField(u"\"");
                    i += 2;
                    continue;
                }
            }
            m_quoting = false;
            ++i;
            continue;
        }
        if (c == '"' || (c == m_delimiter && delimiterJoins)) {
            const int marked = joinerAt(text, i + 1, final);
            if (marked < 0) break;
            if (marked) {
                appendToField(text.sliced(i, 1));
            } else if (c == '"') {
                m_quoting = true;
                m_anyQuoted = true;
            } else {
                endLenientField();
            }
            ++i;
            continue;
        }
        if (c == m_delimiter) {
            endLenientField();
            ++i;
            continue;
        }
        if (c == '\n') {
            endLenientRecord();
            ++i;
            continue;
        }
        if (c == '\r') {
            if (i + 1 >= n) {
                if (!final) break;
                ++i;
                continue;
            }
            if (text[i + 1] == u'\n') {
                endLenientRecord();
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        qsizetype end = i + 1;
        while (end < n) {
            const char16_t d = text[end].unicode();
            if (d == '"' || d == m_delimiter || d == '\n' || d == '\r') break;
            ++end;
        }
        appendToField(text.sliced(i, end - i));
        i = end;
    }
    if (i < n && m_overflow == Overflow::none) m_carry = text.sliced(i).toString();
}

void DelimitedWriter::appendField(QByteArray& out, QByteArrayView utf8) {
    if (m_fields++ > 0) out.append(m_delimiter);
    if (utf8.isEmpty()) return;
    m_empty = false;
    bool quote = false;
    for (const char c : utf8) {
        if (c == m_delimiter || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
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
