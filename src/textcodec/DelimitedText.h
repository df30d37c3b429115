#pragma once

#include "framework/OperationError.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace zintu {

// RFC 4180 records from text handed over in pieces. A quoted field may hold the delimiter, line
// breaks and doubled quotes; CR, LF and CR LF end a record; a record that is one empty unquoted
// field (a blank line) is skipped. A quote inside an unquoted field is an ordinary character.
// Anything after a closing quote but a delimiter or line end, and a quote left open at the end,
// make the text malformed.
class DelimitedParser {
public:
    DelimitedParser(QChar delimiter, std::function<void(QStringList&)> onRecord)
        : m_delimiter(delimiter.unicode()), m_onRecord(std::move(onRecord)) {}

    // False once the text is malformed; what follows is not read.
    bool feed(QStringView text);
    // Ends the last record; false when the text is malformed.
    bool finish();

private:
    enum class State { fieldStart, unquoted, quoted, quoteSeen, afterCR };

    void endField(char16_t by);

    char16_t m_delimiter;
    std::function<void(QStringList&)> m_onRecord;
    State m_state = State::fieldStart;
    QString m_field;
    QStringList m_fields;
    bool m_anyQuoted = false;
    bool m_malformed = false;
};

// OperationError unsupportedInput "Couldn't read <name> as a table — check it is well-formed."
OperationError malformedTable(const QString& fileName);

// The records of delimited text held whole. Throws malformedTable(fileName) when it is malformed.
QList<QStringList> delimitedRecords(QStringView text, QChar delimiter, const QString& fileName);

}  // namespace zintu
