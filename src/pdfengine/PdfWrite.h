#pragma once

// How documents are written through qpdf: through the framework's no-replace writer, every byte
// checked, what was written read back before it takes its name, and stopped when a run is
// cancelled.

#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

namespace zintu::pdf {

// Sets the writer's options.
using WriterOptions = std::function<void(QPDFWriter&)>;

// How a document is written; every field may be left out: `{.contentChecked = true}`.
struct PdfWriteOptions {
    // Sets the writer's options.
    WriterOptions configure{};
    // Opens the written file when `configure` encrypts it.
    std::string password{};
    // The caller decoded every page's content streams before, and the writer copies them as they
    // are: the written pages' content is not decoded again.
    bool contentChecked = false;
    // Streams stored with a filter go out with their bytes as they are, never decoded and
    // compressed again: what the work did not touch (page images, fonts) keeps its size and
    // quality, and costs no time. Streams stored plain are still compressed.
    bool keepFilteredStreams = false;
    // Followed by the write (see writePdf and writePdfTo).
    Progress* progress = nullptr;
};

// Writes `pdf` under "<stem> (<suffix>).pdf" in `folder` and returns the final path.
// `options.configure` sets the writer's options. Every byte is written through checked system
// calls, and what was written is read back (with `options.password` when `configure` encrypts it)
// before it takes its name, from memory when it is small, else from its file: its trailer,
// catalog and page tree must read back with every page, and every page's content must decode
// (unless `options.contentChecked`: the caller decoded every page's content streams before, and
// the writer copies them as they are). A failed write throws writeFailed(output, cause), an
// output whose page content cannot be decoded unsupportedInput, and a cancelled one
// CancellationError; none of them leaves a file behind.
// With `options.progress`, the write moves it from the units it has completed to its total as the
// objects go out, and its last unit is counted only once the output has its name.
QString writePdf(QPDF& pdf, const QString& folder, const QString& stem, const QString& suffix,
                 const OperationContext& context, const QString& failureText,
                 const PdfWriteOptions& options = {});
// The same into a writer made beforehand (whose name the work before the write already uses).
QString writePdf(QPDF& pdf, OutputWriter& writer, const OperationContext& context, const QString& failureText,
                 const PdfWriteOptions& options = {});

// writePdf's work up to the name: `pdf` written into `writer`'s temporary and read back, for a
// caller that gives outputs their names itself (in an order of its own). With `options.progress`,
// its total becomes kWriteUnits + 1, of which the write completes kWriteUnits as the objects go
// out; the last is the caller's to count once the output has its name.
inline constexpr qint64 kWriteUnits = 100;
void writePdfTo(QPDF& pdf, OutputWriter& writer, const OperationContext& context, const QString& failureText,
                const PdfWriteOptions& options = {});

// The document written to memory as it is (its page tree as opened: one level, every page with
// its inherited attributes), for poppler to read the very pages and fields qpdf read. Streams are
// copied as they are stored. Throws std::exception when qpdf cannot write it.
QByteArray memoryCopy(QPDF& pdf);

}  // namespace zintu::pdf
