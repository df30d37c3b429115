/*
 * Turns a Markdown file into an HTML page or a PDF. Both ways share writeMarkdownPage, which
 * streams lines through MarkdownBlocks and hands UTF-8 pieces to a callback. For HTML the callback
 * feeds the output writer directly; for PDF it fills a temporary file that the page printer then
 * reads. In both cases the output is committed last, so an exception on the way skips the commit.
 */
#include "operations/documents/MarkdownConvertOperation.h"

#include "archive/ArchivePaths.h"
#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/documents/MarkdownRenderer.h"
#include "operations/documents/PagePrinter.h"
#include "platform/TempFolders.h"
#include "textcodec/TextLines.h"

#include <QFile>
#include <QScopeGuard>

#include <functional>

namespace zintu {

QString MarkdownConvertConfig::label(Target target) {
    return target == Target::html ? QStringLiteral("HTML") : QStringLiteral("PDF");
}

// A name that matches no label leaves the target as it was, and setting the current one again
// emits nothing, so a QML binding that writes back the same value does not set off another round.
void MarkdownConvertConfig::setTargetName(const QString& name) {
    for (Target candidate : {Target::html, Target::pdf}) {
        if (label(candidate) == name && candidate != target) {
            target = candidate;
            Q_EMIT changed();
        }
    }
}

QStringList MarkdownConvertConfig::targetNames() const { return {label(Target::html), label(Target::pdf)}; }

// Designated initializers have to follow the order in which the descriptor declares its fields, so
// a new entry goes in its declared place.
ZINTU_OPERATION(MarkdownConvertOperation){
    .id = QStringLiteral("text.markdown"),
    .title = QStringLiteral("Markdown → HTML / PDF"),
    .icon = QStringLiteral("doc.richtext"),
    .category = OperationCategory::text,
    .keywords = {QStringLiteral("markdown to html"), QStringLiteral("md to html"),
                 QStringLiteral("markdown to pdf"), QStringLiteral("md to pdf"),
                 QStringLiteral("render markdown")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("md"), QStringLiteral("markdown")}}}},
    .view = ZINTU_VIEW("MarkdownConvertConfigView"),
    .badConfigReason = QStringLiteral("Bad render settings."),
};

namespace {

// The page of a Markdown file, made as the file is read a line at a time and handed to `write` in
// pieces of about a mebibyte: neither the file nor its page is ever held whole, and no paragraph
// or line past the text bound.
void writeMarkdownPage(const InputFile& input, const QString& title, OperationContext& context,
                       const std::function<void(QByteArrayView)>& write) {
    constexpr qsizetype kPiece = 1 << 20;
    QByteArray pending = markdownPageStart(title).toUtf8();
    const auto add = [&](QStringView html) {
        pending += html.toUtf8();
        // The size is tested after the append, so a piece can exceed 1,048,576 bytes by part of
        // the last fragment. The buffer is cleared right after the call, so `write` has to use the
        // bytes before it returns.
        if (pending.size() >= kPiece) {
            write(pending);
            pending.clear();
        }
    };
    MarkdownBlocks blocks(add, input.fileName());
    // Its encoding and its lines are read from the one file opened here.
    const OpenedFile file(input.path());
    forEachTextLine(
        file, TextFallback::windows1252, LineBreaks::newlines, [&](QString& line) { blocks.add(line); },
        &context);
    // A last paragraph or an open list is still pending here; ending it after the page end would
    // put it behind the closing tags.
    blocks.finish();
    add(markdownPageEnd());
    // Sends what is left below a full piece, which is empty if the page end has just filled one.
    write(pending);
}

}  // namespace

FileResult MarkdownConvertOperation::process(const InputFile& input, const MarkdownConvertConfig& config,
                                             OperationContext& context) {
    const MarkdownConvertConfig::Target target = config.target;
    context.throwIfCancelled();
    const QString stem = OutputNaming::stem(input.path());

    if (target == MarkdownConvertConfig::Target::html) {
        OutputWriter writer(context.outputFolderFor(input), stem, QStringLiteral("rendered"),
                            QStringLiteral("html"));
        writeMarkdownPage(input, stem, context, [&writer](QByteArrayView bytes) { writer.write(bytes); });
        const QString path = writer.commit();
        context.setStatus(QStringLiteral("Rendered ") + input.fileName() + QStringLiteral(" → HTML"));
        return OutputFile::primary(path);
    }

    // The page is printed from a private temporary, removed whichever way this ends.
    const QString temporary = createTemporaryFile(QStringLiteral("zintu-md-"), QStringLiteral(".html"));
    // Set up before the file is opened, so a failure while staging or printing removes the
    // temporary too.
    const auto removeTemporary = qScopeGuard([&] { removeItemQuietly(temporary); });
    {
        // The inner scope closes the file before the printer opens it by path. The explicit flush
        // comes first because an error met while the destructor closes the file could not be
        // reported.
        QFile staged(temporary);
        if (!staged.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw OperationError::writeFailed(QUrl::fromLocalFile(temporary), staged.errorString());
        writeMarkdownPage(input, stem, context,
                          [&](QByteArrayView bytes) { OutputWriter::writeAll(staged, bytes, temporary); });
        if (!staged.flush())
            throw OperationError::writeFailed(QUrl::fromLocalFile(temporary), staged.errorString());
    }
    // The name comes from the input's stem, not from the temporary, whose name is of no use to the
    // user.
    OutputWriter writer(context.outputFolderFor(input), stem, QStringLiteral("rendered"),
                        QStringLiteral("pdf"));
    printPageToPDF(temporary, writer, context);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Rendered ") + input.fileName() + QStringLiteral(" → PDF"));
    return OutputFile::primary(path);
}

}  // namespace zintu
