#pragma once

// How the PDF operations read and write documents through qpdf: quiet documents (qpdf's own
// warnings never reach the terminal), one way to tell a missing password from a broken file,
// and writes that go through the framework's no-replace writer and stop when a run is cancelled.

#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "platform/Bookmark.h"

#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zintu::pdf {

enum class OpenStatus { opened, needsPassword, unreadable };

struct OpenedPdf {
    OpenStatus status = OpenStatus::unreadable;
    std::unique_ptr<QPDF> pdf;
    // Set when opened to close its file between reads: call releaseFile() once the document is
    // no longer read often, and it then holds no descriptor while it waits.
    std::shared_ptr<ClosedFileInputSource> source;
    void releaseFile() {
        if (source) source->stayOpen(false);
    }
};

// Opens leniently (broken cross-reference tables are rebuilt). Never throws. With
// closeBetweenReads, the file is reopened for every later read, so that many documents can wait
// at once (merging thousands of files) without running out of file descriptors.
OpenedPdf tryOpenPdf(const QString& path, const std::string& password = {}, bool closeBetweenReads = false);

// Opens or throws readFailed(input, text); a document that needs a password counts as unreadable.
std::unique_ptr<QPDF> openPdfOrThrow(const QString& path, const QString& failureText);

// An empty document, quiet like the opened ones.
std::unique_ptr<QPDF> newEmptyPdf();

// The document's pages, or an empty list when its page tree cannot be read.
std::vector<QPDFObjectHandle> pagesOf(QPDF& pdf);

// Appends copies of `pages` (all from one other document) with their annotations and the
// attributes they inherit from the page tree; links between them lead to the copies. Pages that
// cannot be copied are skipped. Returns how many were appended.
qsizetype appendPageCopies(QPDF& target, const std::vector<QPDFObjectHandle>& pages);

// Writes `pdf` under "<stem> (<suffix>).pdf" in `folder` and returns the final path.
// `configure` sets the writer's options. A failed write throws writeFailed(output, failureText)
// and a cancelled one CancellationError; neither leaves a file behind.
using WriterOptions = std::function<void(QPDFWriter&)>;
QString writePdf(QPDF& pdf, const QString& folder, const QString& stem, const QString& suffix,
                 const OperationContext& context, const QString& failureText,
                 const WriterOptions& configure = {});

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
// be decoded to its end or passes the limit; `out` then holds what was decoded before.
bool decodeStream(QPDFObjectHandle stream, std::string& out, size_t limit);

// Text for and from PDF text strings.
QPDFObjectHandle textString(const QString& text);
QString textOf(QPDFObjectHandle object);

}  // namespace zintu::pdf
