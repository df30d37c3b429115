#pragma once

#include "framework/OperationError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace zintu {

// Records from delimited text handed over in pieces.
//
// Strict (RFC 4180): a quoted field may hold the delimiter, line breaks and doubled quotes; CR, LF
// and CR LF end a record; a record that is one empty unquoted field (a blank line) is skipped. A
// quote inside an unquoted field is an ordinary character. Anything after a closing quote but a
// delimiter or line end, and a quote left open at the end, make the text malformed.
//
// Lenient (what spreadsheet imports take): a quote anywhere opens quoting and is dropped, inside
// quotes a doubled quote is one and a single one closes quoting; LF and CR LF end a record, a CR
// on its own is dropped; a quote left open runs to the end of the text, which is never malformed;
// a record that is one empty unquoted field (a blank line) is skipped, while `""` is a record of
// one empty field, as writers put an empty row. Characters are compared as a
// reader sees them: a delimiter or quote followed by a combining mark, a joiner or an emoji
// modifier is one character with it, and text.
class DelimitedParser {
public:
    enum class Dialect { strict, lenient };
    // What stopped a parse that set limits.
    enum class Overflow { none, fieldLength, fieldCount, recordLength };

    DelimitedParser(QChar delimiter, std::function<void(QStringList&)> onRecord,
                    Dialect dialect = Dialect::strict)
        : m_delimiter(delimiter.unicode()), m_onRecord(std::move(onRecord)), m_dialect(dialect) {}

    // Stops the parse (lenient) once a field passes `fieldLength` UTF-16 units, a record
    // `fieldCount` fields or `recordLength` units, so that hostile text costs no more memory than
    // the limits.
    void setLimits(qsizetype fieldLength, qsizetype fieldCount, qsizetype recordLength) {
        m_maxFieldLength = fieldLength;
        m_maxFields = fieldCount;
        m_maxRecordLength = recordLength;
    }
    Overflow overflow() const { return m_overflow; }

    // False once the text is malformed or passed a limit; what follows is not read.
    bool feed(QStringView text);
    // Ends the last record; false when the text is malformed or passed a limit.
    bool finish();

private:
    enum class State { fieldStart, unquoted, quoted, quoteSeen, afterCR };

    void endField(char16_t by);
    // Lenient reading of `text`; `final` when nothing follows it. Keeps what needs the next
    // characters to be told apart.
    void feedLenient(QStringView text, bool final);
    void endLenientField();
    void endLenientRecord();
    void appendToField(QStringView text);

    char16_t m_delimiter;
    std::function<void(QStringList&)> m_onRecord;
    State m_state = State::fieldStart;
    QString m_field;
    QStringList m_fields;
    bool m_anyQuoted = false;  // the record being read has a quoted field
    bool m_malformed = false;
    Dialect m_dialect;
    bool m_quoting = false;  // lenient: inside quotes
    QString m_carry;         // lenient: the end of the last piece, waiting for what follows it
    qsizetype m_maxFieldLength = -1;
    qsizetype m_maxFields = -1;
    qsizetype m_maxRecordLength = -1;
    qsizetype m_recordLength = 0;
    Overflow m_overflow = Overflow::none;
};

// Delimited text written so that a reader gives back the records it was given: a field that holds
// the delimiter, a quote, a CR or an LF is quoted, its quotes doubled; a record of no field or of
// one empty field is written `""`, since a blank line reads as no record at all and the records
// after it would move up. Fields go in as UTF-8; the delimiter is ASCII. Every record ends with
// `lineEnd`.
class DelimitedWriter {
public:
    explicit DelimitedWriter(char delimiter = ',', QByteArrayView lineEnd = "\r\n")
        : m_delimiter(delimiter), m_lineEnd(lineEnd.toByteArray()) {}

    // Appends the next field of the record being written to `out`.
    void appendField(QByteArray& out, QByteArrayView utf8);
    void appendField(QByteArray& out, QStringView text) { appendField(out, text.toUtf8()); }
    // Appends `count` empty fields.
    void appendEmptyFields(QByteArray& out, qint64 count);
    // Ends the record in `out`.
    void endRecord(QByteArray& out);

private:
    char m_delimiter;
    QByteArray m_lineEnd;
    qint64 m_fields = 0;  // of the record being written
    bool m_empty = true;  // none of them holds anything
};

// OperationError unsupportedInput "Couldn't read <name> as a table — check it is well-formed."
OperationError malformedTable(const QString& fileName);

// The records of delimited text held whole. Throws malformedTable(fileName) when it is malformed.
QList<QStringList> delimitedRecords(QStringView text, QChar delimiter, const QString& fileName);

}  // namespace zintu
