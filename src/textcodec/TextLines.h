#pragma once

#include "framework/OperationError.h"
#include "platform/TextBounds.h"
#include "textcodec/TextDecoding.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace zintu {

class OpenedFile;
class OperationContext;

// OperationError unsupportedInput "<name> has <what> longer than 8,388,608 characters, more than
// can be read." (`what` being "a field", "a string"...), with `limit` in place of the bound.
OperationError longerThanCanBeRead(const QString& fileName, const QString& what,
                                   long long limit = kTextLengthBound);
// OperationError unsupportedInput "Line <line> of <name> is longer than 8,388,608 characters, more
// than can be read."
OperationError lineTooLong(const QString& fileName, qint64 line, long long limit = kTextLengthBound);

// Where a reader's lines end.
enum class LineBreaks {
    // LF, CR LF and a lone CR.
    newlines,
    // LF and CR LF; a lone CR is part of its line.
    lineFeeds,
    // LF, CR LF, CR, VT, FF, NEL, LS and PS.
    unicode,
};

// Cuts text handed over in pieces into lines and hands each on without its break. The text after
// the last break is a line too, empty when the text ends with a break, as QString::split gives
// it. No line is held past `maxLength` UTF-16 units: there the text stops being read.
class LineSplitter {
public:
    LineSplitter(LineBreaks breaks, std::function<void(QString&)> onLine,
                 qsizetype maxLength = kTextLengthBound);

    // False once a line has passed maxLength; nothing after it is read.
    bool feed(QStringView text);
    // Hands on the last line; false when a line passed maxLength.
    bool finish();
    // The number of the line being read, from 1; after a false, the line that passed maxLength.
    qint64 lineNumber() const { return m_line; }

private:
    bool isBreak(char16_t c) const;
    void append(QStringView text);
    void endLine();

    LineBreaks m_breaks;
    std::function<void(QString&)> m_onLine;
    qsizetype m_maxLength;
    QString m_current;
    qint64 m_line = 1;
    bool m_afterCR = false;    // a CR ended the last line, so an LF next is part of that break
    bool m_pendingCR = false;  // lineFeeds: a CR that ends a line only if an LF follows
    bool m_tooLong = false;
};

// The lines of a text file from outside, read a piece at a time so that neither the file nor a
// line past the bound is ever held, in the text readTextFile gives with `fallback`. Throws
// OperationError readFailed, unsupportedInput "Couldn't read <name> as text." (fallback refuse),
// lineTooLong, CancellationError; what `onLine` throws passes through.
void forEachTextLine(const QString& path, TextFallback fallback, LineBreaks breaks,
                     const std::function<void(QString&)>& onLine, const OperationContext* context = nullptr);
// The same for a file that must be UTF-8 (a byte-order mark dropped): false, with the lines before
// handed over, at the first bytes that are not.
bool forEachUtf8Line(const QString& path, LineBreaks breaks, const std::function<void(QString&)>& onLine,
                     const OperationContext* context = nullptr);
// Both for a file opened once: its encoding and its lines are read from that one file, and a
// refusal names it by the name it was opened by.
void forEachTextLine(const OpenedFile& file, TextFallback fallback, LineBreaks breaks,
                     const std::function<void(QString&)>& onLine, const OperationContext* context = nullptr);
bool forEachUtf8Line(const OpenedFile& file, LineBreaks breaks, const std::function<void(QString&)>& onLine,
                     const OperationContext* context = nullptr);

}  // namespace zintu
