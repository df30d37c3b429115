#pragma once

// The plain text of one document, which every AI tool starts from: a PDF's text layer (or the
// recognised text of its first page when it has none), the recognised text of a picture, the text
// of a word-processor document, or a file's own UTF-8 text.

#include <QSet>
#include <QString>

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

// The text of the file, or none when it holds none that can be read. A file that is damaged or
// cannot be opened gives none; a refusal whose cause the person should read (a picture too large
// to process, a kind of document not read) is thrown as OperationError, and a cancelled run as
// CancellationError.
std::optional<QString> extractDocumentText(const QString& path, const OperationContext& context);

// The recognised lines of the file's first picture, joined by line feeds; none when there are none.
std::optional<QString> recognizeImageText(const QString& path, const OperationContext& context);

// The UTF-8 text of the first kPlainTextCap bytes: none for an empty file or one that is not
// UTF-8; a file cut at the cap has its cut character (and any other bad sequence) as U+FFFD.
std::optional<QString> readPlainText(const QString& path, const OperationContext* context = nullptr);

// The text of a word-processor document (RTF, DOCX, DOC, ODT): not read yet on this system, so
// the file is refused with that cause.
std::optional<QString> richDocumentText(const QString& path, const OperationContext& context);

}  // namespace zintu::ai
