#include "operations/office/DOCXToTextOperation.h"

#include "framework/OperationContext.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "officetext/DocxText.h"
#include "operations/office/OfficePackage.h"

namespace zintu {

void DOCXToTextConfig::setMarkdown(bool markdown) {
    if (markdown == m_markdown) return;
    m_markdown = markdown;
    Q_EMIT changed();
}

ZINTU_OPERATION(DOCXToTextOperation){
    .id = QStringLiteral("office.docx-text"),
    .title = QStringLiteral("DOCX → Markdown / Text"),
    .icon = QStringLiteral("doc.plaintext"),
    .category = OperationCategory::office,
    .keywords = {QStringLiteral("docx to text"), QStringLiteral("docx to markdown"),
                 QStringLiteral("word to markdown"), QStringLiteral("extract docx text")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("docx")}}}},
    .view = ZINTU_VIEW("DOCXToTextConfigView"),
    .badConfigReason = QStringLiteral("Bad extraction settings."),
};

void DOCXToTextOperation::summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                                    const QStringList& notes) const {
    summarizeDamagedParts(result, leftOut, notes);
}

FileResult DOCXToTextOperation::process(const InputFile& input, const DOCXToTextConfig& config,
                                        OperationContext& context) {
    const bool markdown = config.markdown();
    const QString fileName = input.fileName();
    const OfficePackage package(input.path(), fileName + QStringLiteral(" isn't a valid Office file."),
                                &context);
    const QString text = docxText(package, markdown ? DocxTextForm::markdown : DocxTextForm::plain);
    if (text.isEmpty() && package.isDamaged()) throw package.damagedError();
    if (text.isEmpty())
        throw OperationError::unsupportedInput(fileName + QStringLiteral(" has no extractable text."));

    const QByteArray bytes = text.toUtf8();
    package.countOutput(bytes.size());
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("text"), markdown ? QStringLiteral("md") : QStringLiteral("txt"));
    writer.write(bytes);
    FileResult made = OutputFile::primary(writer.commit());
    made.leftOut = package.damage();
    context.setStatus(QStringLiteral("Extracted ") + fileName + QStringLiteral(" → ") +
                      (markdown ? QStringLiteral("Markdown") : QStringLiteral("text")));
    return made;
}

}  // namespace zintu
