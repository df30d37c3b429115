#pragma once

// How documents are read through qpdf: quiet documents (qpdf's own warnings never reach the
// terminal), one way to tell a missing password from a broken file, one walk of the page tree
// that hostile trees cannot send into a loop, pages copied between documents, and stream data
// decoded within bounds. Writing is in pdfengine/PdfWrite.h.

#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "platform/Bookmark.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zintu::pdf {

enum class OpenStatus { opened, needsPassword, unreadable };

class FileSource;

// Page trees nested deeper than this are not documents anyone made, and readers that walk them
// by recursion may run out of stack: such a tree counts as damaged.
inline constexpr int kMaxPageTreeDepth = 256;

// The pages a document's page tree leads to, and what was wrong with the tree on the way.
struct PageTree {
    std::vector<QPDFObjectHandle> pages;
    bool looped = false;     // a node was reached a second time: a loop, or a node listed twice
    bool tooDeep = false;    // nodes lie deeper than kMaxPageTreeDepth
    qsizetype notPages = 0;  // kids that were neither a page nor a node, left out
    bool damaged() const { return looped || tooDeep || notPages > 0; }
};

struct OpenedPdf {
    OpenStatus status = OpenStatus::unreadable;
    std::unique_ptr<QPDF> pdf;
    // The file the document reads from.
    std::shared_ptr<FileSource> file;
    // The page tree as found. By the time the document is handed out its tree is rebuilt as one
    // level holding these pages, each with the attributes it inherited, and a true /Count, so
    // qpdf's own page helpers never meet a loop or a depth they would recurse into without end.
    PageTree tree;
    // Lets go of the file's descriptor; the document opens the file again when it next reads, and
    // then refuses to read on if the file is no longer the one it was opened from, unchanged.
    void releaseFile();
    // Whether `path` still names the file the document was opened from, unchanged since.
    bool isStill(const QString& path) const;
};

// Opens leniently (broken cross-reference tables are rebuilt) and rebuilds the page tree as
// above. Never throws. With sharedDescriptors, releaseFile() leaves the file's descriptor to a
// small pool that all such documents in the process share, the least recently read closed first
// and opened again when next read: many documents can wait at once (merging thousands of files)
// without running out of file descriptors, and read one after the other, each is opened once.
OpenedPdf tryOpenPdf(const QString& path, const std::string& password = {}, bool sharedDescriptors = false);

// Why an opened document cannot be worked on as it is, worded for the person; empty when it can.
// A document without pages, and one whose page tree is damaged (only Repair works on those).
QString pagesProblem(const OpenedPdf& opened, const QString& fileName);
// "report.pdf has no pages."
QString noPagesText(const QString& fileName);
// What every operation but the two that handle passwords says of a document it cannot open
// without one: "report.pdf needs a password — run Remove PDF Password on it first."
QString needsPasswordText(const QString& fileName);
// Why `opened` did not open, as the error an operation fails with: unsupportedInput with
// needsPasswordText() when it needs a password, readFailed "Not a readable PDF" otherwise; none
// when it opened.
std::optional<OperationError> openingError(const OpenedPdf& opened, const InputFile& input);
// Throws openingError() when there is one.
void throwIfNotOpened(const OpenedPdf& opened, const InputFile& input);

// Runs `work` on an opened document and returns what it returns, giving what it throws the
// message the operations show: their own errors and a cancellation pass as they are; anything
// else the PDF library throws makes the input "Not a readable PDF" (OperationError readFailed).
[[noreturn]] void rethrowAsUnreadable(const InputFile& input);
template <class Work>
auto readingPdf(const InputFile& input, Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (...) {
        rethrowAsUnreadable(input);
    }
}

// Opens `input` for an operation that edits it: throws as throwIfNotOpened() when it cannot be
// read or needs a password, and unsupportedInput with pagesProblem()'s text when it has no pages
// or a damaged page tree.
OpenedPdf openPdfOrThrow(const InputFile& input);
// The same checks on a document opened before.
OpenedPdf usablePdfOrThrow(OpenedPdf opened, const InputFile& input);

// An empty document, quiet like the opened ones.
std::unique_ptr<QPDF> newEmptyPdf();

// The pages of a document whose tree is known to be sound (opened with tryOpenPdf, or built
// here), or an empty list when it cannot be read.
std::vector<QPDFObjectHandle> pagesOf(QPDF& pdf);

// Appends copies of `pages` (all from one other document) with their annotations; links between
// them lead to the copies, and the form fields whose widgets they hold come along into the
// target's interactive form. Pages that cannot be copied are skipped, or with allOrNothing none
// is appended when any of them cannot be. Returns how many were appended.
qsizetype appendPageCopies(QPDF& target, const std::vector<QPDFObjectHandle>& pages,
                           bool allOrNothing = false);

// Reads the stored data of every stream `pdf` holds into memory, where copied streams would read
// it from their own document's file when `pdf` is written: `pdf` then depends on no other document
// and may be written on another thread than the one reading those. Returns the bytes it read.
// Throws what reading throws.
qint64 holdStreamData(QPDF& pdf);

// Decodes a page's content streams to nowhere: the index of the first stream that does not
// decode to its end (or uses a filter qpdf cannot undo), or -1 when all do.
int undecodableContent(QPDFObjectHandle page);

// Content that is read whole into memory (to follow what it draws) may decode to at most this
// many bytes: a file of 1 MB can hold a content stream that inflates to 1 GiB, and the parser
// holds several copies of what it reads. Content copied from one document to another is never
// decoded into memory, so it needs no bound.
inline constexpr size_t kMaxReadContentBytes = 32u << 20;

// Whether `content` (a stream, or an array of streams read one after the other) decodes to at
// most `limit` bytes in all. Decodes to nowhere and stops as soon as the limit is passed, so a
// stream that inflates without end costs no more than the limit's worth of work. Data that does
// not decode counts for what it gave before the damage.
bool decodesWithin(QPDFObjectHandle content, size_t limit);

// "report.pdf is too large to process."
QString tooLargeText(const QString& fileName);

// The work of an operation that edits one PDF: the first input, after a cancellation check and
// inside its scoped access. No input at all is refused with `refusal`.
template <class Work>
auto withSinglePdf(const InputList& inputs, const OperationContext& context, const QString& refusal,
                   Work&& work) {
    if (inputs.isEmpty()) throw OperationError::unsupportedInput(refusal);
    context.throwIfCancelled();
    const ScopedAccess access(inputs.first().path());
    return work(inputs.first());
}

// Decodes a stream's data into `out`, at most `limit` bytes of it. False when the data could not
// be decoded to its end or passes the limit; `out` then holds what was decoded before. A stream
// whose filters qpdf cannot undo is not decoded at all: false, with nothing added to `out`.
bool decodeStream(QPDFObjectHandle stream, std::string& out, size_t limit);

// Images whose declared width × height passes this are not drawn: a renderer works through every
// declared pixel, whatever little data stands behind them, so a tiny file could keep it busy for
// hours.
inline constexpr qint64 kMaxDrawnImagePixels = 500'000'000;

// The largest width × height any image the page draws declares (in its own resources and, to a
// limited depth, in those of the forms it draws); 0 when it has none or they cannot be read.
qint64 largestImagePixels(QPDFObjectHandle page);
// Whether each page of the PDF at `path` draws an image larger than kMaxDrawnImagePixels, in page
// order; empty when the file cannot be read or its page tree is damaged.
std::vector<bool> pagesWithOversizedImages(const QString& path);

// Text for and from PDF text strings.
QPDFObjectHandle textString(const QString& text);
QString textOf(QPDFObjectHandle object);

}  // namespace zintu::pdf
