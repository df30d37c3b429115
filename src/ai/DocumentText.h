#pragma once

// The plain text of one document, which every AI tool starts from: a PDF's text layer (or the
// recognised text of its first page when it has none), the recognised text of a picture, the text
// of a rich-text or word-processor document, or a text file's own text.

#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace zintu {
class OperationContext;
}

namespace zintu::ai {

// At most this many bytes of a plain-text file are read.
inline constexpr qint64 kPlainTextCap = 16'777'216;

// The lower-case extensions whose text the AI tools read (pictures included), and the pictures.
const QSet<QString>& readableDocumentExtensions();
const QSet<QString>& readableImageExtensions();
// Whether the file's extension, lower-cased, is one of readableDocumentExtensions().
bool isReadableDocument(const QString& path);

// Whether extractDocumentText reads the file as plain text: neither a PDF, a picture nor a
// word-processor document.
bool readsAsPlainText(const QString& path);

// The text of the file, or none (or the empty text) when it holds none. A document that can't be
// read at all is never taken for one without text: the cause is thrown as OperationError (a
// damaged or locked PDF, picture or word-processor document: "Couldn't read <name>." or what its
// reader says of it; a picture too large to process, a kind of document not read, a missing office
// suite; a text file whose bytes no encoding reads), and a cancelled run as CancellationError.
std::optional<QString> extractDocumentText(const QString& path, const OperationContext& context);

// How a line of a page meets the next when they are read as running text: with a space, or, for
// a word broken at the line's end by a hyphen, with the next line's first word straight after it,
// the hyphen dropped when that word goes on in lower case ("trans-" "port") and kept otherwise
// ("555-" "0142").
enum class LineJoin { space, hyphenKept, hyphenDropped };
LineJoin lineJoin(QStringView line, QStringView next);

// A page's text (lines apart by line feeds) as running text, so that a sentence, a date or an
// address broken over two lines reads whole: the lines of a paragraph joined as lineJoin says. A
// line much shorter than the page's longest (a heading, a paragraph's last line) and a blank line
// keep their line break.
QString joinedLines(const QString& pageText);

// The recognised lines of the file's first picture, joined by line feeds; none when there are none.
// Throws as extractDocumentText does for a picture that can't be read.
std::optional<QString> recognizeImageText(const QString& path, const OperationContext& context);

// The text of the first kPlainTextCap bytes, decoded in the encoding the one decoder finds for the
// file (a byte-order mark, UTF-8, UTF-16, a legacy charset that reads every byte): none for an
// empty file; a file cut at the cap has its cut character as U+FFFD. Throws OperationError
// ("Couldn't read <name>.") for a file that can't be read, and ("Couldn't read <name>: <why>.")
// for one whose bytes no encoding reads.
std::optional<QString> readPlainText(const QString& path, const OperationContext* context = nullptr);

// The text of a rich-text or word-processor document (RTF, RTFD, DOCX, DOC, ODT) read as its
// content says, whatever its name: a DOCX from its own XML, the others by the rich-text engine
// (DOC and ODT through the office suite). Empty for a document without text; pictures leave
// nothing. Throws OperationError naming the cause for a document that can't be read (damaged, the
// office suite not installed or too slow) and CancellationError.
QString richDocumentText(const QString& path, const OperationContext& context);

}  // namespace zintu::ai
