/*
 * Converts rich text documents to TXT, RTF, DOCX or PDF. Before the files are handled, a read plan
 * is made for all the inputs together; each file is then read into a QTextDocument with the help
 * of that plan and written in the chosen format, and the plan is dropped at the end. Every format
 * ends in the same OutputWriter, whose commit comes after the content is complete.
 */
#include "operations/office/OfficeDocumentConvertOperation.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/OfficeConverter.h"
#include "platform/TempFolders.h"
#include "richtext/PaginatedPDF.h"
#include "richtext/RichDocument.h"
#include "richtext/RtfReader.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTextDocument>

namespace zintu {

namespace {

// Also the order in which targetNames lists the formats.
constexpr DocumentConvertConfig::Target kTargets[] = {
    DocumentConvertConfig::Target::txt, DocumentConvertConfig::Target::rtf,
    DocumentConvertConfig::Target::docx, DocumentConvertConfig::Target::pdf};

// Letter pages with 54-point margins all round.
constexpr PageFrame kLetterFrame{
    .left = 54, .top = 54, .width = 504, .height = 684, .blankPageWhenEmpty = true};

}  // namespace

// The label is more than display text: setTargetName looks targets up by it, and process
// lower-cases it for the file extension and the format name, so DOCX becomes docx. Labels must
// stay distinct.
QString DocumentConvertConfig::label(Target target) {
    switch (target) {
        case Target::txt:
            return QStringLiteral("TXT");
        case Target::rtf:
            return QStringLiteral("RTF");
        case Target::docx:
            return QStringLiteral("DOCX");
        case Target::pdf:
            break;
    }
    return QStringLiteral("PDF");
}

// An unknown name, or that of the current target, changes nothing and sends no signal.
void DocumentConvertConfig::setTargetName(const QString& name) {
    for (Target candidate : kTargets) {
        if (label(candidate) == name && candidate != target) {
            target = candidate;
            Q_EMIT changed();
        }
    }
}

QStringList DocumentConvertConfig::targetNames() const {
    QStringList names;
    for (Target candidate : kTargets) names << label(candidate);
    return names;
}

ZINTU_OPERATION(DocumentConvertOperation){
    .id = QStringLiteral("office.document-convert"),
    .title = QStringLiteral("Convert Document"),
    .icon = QStringLiteral("doc.richtext"),
    .category = OperationCategory::office,
    .keywords = {QStringLiteral("rtf to docx"), QStringLiteral("docx to pdf"), QStringLiteral("docx to txt"),
                 QStringLiteral("rtf to pdf"), QStringLiteral("convert document"),
                 QStringLiteral("word to pdf")},
    .accepts = {.kinds = {{.extensions = richDocumentExtensions()}}},
    .view = ZINTU_VIEW("OfficeDocumentConvertConfigView"),
    .badConfigReason = QStringLiteral("Bad conversion settings."),
};

DocumentConvertOperation::DocumentConvertOperation() = default;
DocumentConvertOperation::~DocumentConvertOperation() = default;

// Sees all the paths at once, before process runs on any of them, and leaves the plan in m_plan
// for those calls to share.
void DocumentConvertOperation::prepareFiles(const InputList& inputs, const OperationConfig&,
                                            OperationContext& context) {
    QStringList paths;
    for (const InputFile& input : inputs) paths.append(input.path());
    m_plan = planOfficeReads(paths, context);
}

// Frees the plan, so it must not run while a process call may still use it.
void DocumentConvertOperation::finishFiles() { m_plan.reset(); }

FileResult DocumentConvertOperation::process(const InputFile& input, const DocumentConvertConfig& config,
                                             OperationContext& context) {
    const DocumentConvertConfig::Target target = config.target;
    // Cancellation is checked on both sides of the read, so a run cancelled during it stops before
    // an output writer is made.
    context.throwIfCancelled();
    const std::unique_ptr<QTextDocument> document = readRichDocument(input.path(), &context, m_plan.get());
    context.throwIfCancelled();

    const QString label = DocumentConvertConfig::label(target);
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("converted"), label.toLower());
    switch (target) {
        case DocumentConvertConfig::Target::txt: {
            const QByteArray text = plainTextWithRunningText(*document).toUtf8();
            writer.write(text);
            break;
        }
        case DocumentConvertConfig::Target::pdf:
            // The size is taken from the writer's temporary path, ahead of the commit, so the
            // throw below keeps an empty result from becoming the output.
            renderPaginatedPDF(*document, writer, &context, kLetterFrame);
            // A PDF that could not be made is a failure, never an empty file.
            if (QFileInfo(writer.temporaryPath()).size() == 0)
                throw OperationError::failedBecause(
                    QStringLiteral("convert"),
                    QStringLiteral("Couldn't make a PDF of ") + input.fileName() + u'.');
            break;
        case DocumentConvertConfig::Target::rtf:
        case DocumentConvertConfig::Target::docx: {
            // These two formats are written as a file in a folder of their own and then copied
            // into the writer. The guard removes the folder when the case ends, after the copy,
            // and also when writing or copying throws.
            const QString work = createTemporaryDirectory(QStringLiteral("zintu-office-"));
            const auto removeWork = qScopeGuard([&] { QDir(work).removeRecursively(); });
            const QString written =
                writeOfficeDocument(*document, label.toLower(), work, input.fileName(), &context);
            copyItem(written, writer, &context);
            break;
        }
    }
    // Each case has filled the writer by now; a failure leaves by exception and never gets here.
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" → ") + label);
    return OutputFile::primary(path);
}

}  // namespace zintu
