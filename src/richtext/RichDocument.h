#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTextDocument;

namespace zintu {

class OfficeConversionPlan;
class OperationContext;

// The kinds of rich-text document read, by their extensions: RTF, RTFD (a folder), DOCX, DOC,
// ODT, WordML and web archives.
const QStringList& richDocumentExtensions();

// What a word-processor file holds, told by its content rather than its name: "rtf", "docx" (an
// Office Open XML package), "odt" (an OpenDocument package) or "doc" (a compound file); empty when
// its content names none of them (a damaged file, or another kind the office suite may know).
QString wordProcessorFormat(const QString& path);

// The kind a document of `richDocumentExtensions` is read as: an RTF, DOCX, DOC or ODT as its
// content says (DOCX bytes named ".rtf" are a DOCX), else by its extension, lower-cased.
QString richDocumentKind(const QString& path);

// A rich-text document read whole into styled text. RTF and RTFD through the RTF reader; web
// archives from their property list, with their pictures; DOCX, DOC, ODT and WordML through the
// office suite, with the pictures it wrote beside them. A picture comes only from the document
// itself, never from the network or another file, and none larger than the image pixel cap.
// A package (a DOCX or ODT, whatever its name) reaches the suite only once it has been unpacked
// here within the archive's budget.
// Throws OperationError unsupportedInput "Couldn't read <name>." for a document that cannot be
// read (a damaged package, a suite that stopped early), "<name> expands too much to convert
// safely." for a package past its budget, failedBecause ("convert") naming the office suite when
// it is not installed and when it took longer than two minutes, and CancellationError when the run
// is cancelled. With `plan`, a document it holds is converted with the others of its group.
std::unique_ptr<QTextDocument> readRichDocument(const QString& path,
                                                const OperationContext* context = nullptr,
                                                OfficeConversionPlan* plan = nullptr);

// The office suite's conversions for reading the documents among `paths` that go through it, in
// their order, for a run that reads them all: null when fewer than two do. `context` is the run's.
std::unique_ptr<OfficeConversionPlan> planOfficeReads(const QStringList& paths,
                                                      const OperationContext& context);

// The plain text of such a document, with its headers before it and its footers after it (see
// plainTextWithRunningText), thrown for as readRichDocument.
QString richDocumentText(const QString& path, const OperationContext* context = nullptr);

// Styled text written as a word-processor file by the office suite: `format` is "rtf" or "docx".
// The file is made in `workFolder`, a private folder of the caller's, and its path returned.
// Throws failedBecause ("convert") when the suite cannot write it, is not installed or takes
// longer than two minutes, and CancellationError.
QString writeOfficeDocument(const QTextDocument& document, const QString& format, const QString& workFolder,
                            const QString& fileName, const OperationContext* context = nullptr);

}  // namespace zintu
