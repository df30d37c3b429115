#pragma once

#include "framework/InputFile.h"
#include "framework/OperationContext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace zintu {

// The text helpers the contact and calendar converters share.

// Lines with CR LF and CR made LF, continuation lines (a leading blank) joined to the line before.
QStringList unfoldLines(const QString& text);

// vCard and iCalendar value escapes: \n, \, \; and \\ (any other escaped character stands for itself).
QString unescapeText(const QString& value);
QString escapeText(const QString& value);

// Comma-separated rows are read by textcodec/DelimitedText.h.
using CSVRow = QStringList;
using CSVTable = QList<CSVRow>;

// The rows as CSV through the one delimited writer (textcodec/DelimitedText.h), ended with CR LF.
QString writeCSVTable(const CSVTable& rows);
// The first header, from the left, that is one of the aliases.
std::optional<qsizetype> columnIndex(const QStringList& aliases, const QStringList& headers);

// Header cells as the alias tables compare them: lower-cased, then trimmed of spaces and tabs.
QStringList normalizedHeaders(const CSVRow& row);
// Spaces and tabs off both ends.
QString trimmedOfBlanks(const QString& text);

// The cell of a row under an alias group's column, trimmed of blanks and line breaks; empty when
// the group has no column or the row is too short.
QString cellOf(const CSVRow& row, std::optional<qsizetype> column);

// Writes `text` as UTF-8 to a new output named "<stem> (<suffix>).<extension>" in the run's output
// folder and returns its path. Throws OperationError writeFailed.
QString writeTextOutput(const QString& text, const InputFile& input, const QString& suffix,
                        const QString& extension, OperationContext& context);

}  // namespace zintu
