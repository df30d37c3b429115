#include "textcodec/DelimitedText.h"

namespace zintu {

bool DelimitedParser::feed(QStringView text) {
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
