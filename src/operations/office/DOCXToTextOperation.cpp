/*
 * Extracts the text of a DOCX file as Markdown or plain text and writes it as UTF-8. The package
 * is opened first and docxText pulls the text out of it; an empty result is then sorted into
 * damaged, hidden or simply empty, each with its own error. Only a text that isn't empty reaches
 * the OutputWriter, and the package stays alive to the end because the writer's budget and the
 * final result are both taken from it.
 */
#include "operations/office/DOCXToTextOperation.h"

#include "framework/OperationContext.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "officetext/DocxText.h"
#include "operations/office/OfficePackage.h"

namespace zintu {

void DOCXToTextConfig::setMarkdown(bool markdown) {
    // Setting the present value again emits nothing, so bound views aren't woken for no change.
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

FileResult DOCXToTextOperation::process(const InputFile& input, const DOCXToTextConfig& config,
                                        OperationContext& context) {
    const bool markdown = config.markdown();
    const QString fileName = input.fileName();
    const OfficePackage package(input.path(), fileName + QStringLiteral(" isn't a valid Office file."),
                                &context);
    // Filled in by docxText and looked at only when no text came out; a document with some visible
    // text is converted without mention of the hidden part.
    bool hidden = false;
    const QString text = docxText(package, markdown ? DocxTextForm::markdown : DocxTextForm::plain, &hidden);
    // Damage is asked about first, since it can be the reason the text is empty, and the two
    // messages below would then blame the document's content instead.
    if (text.isEmpty() && package.isDamaged()) throw package.damagedError();
    // A document whose every word is hidden has words all the same: the person is told why none
    // came out.
    if (text.isEmpty() && hidden)
        throw OperationError::unsupportedInput(
            fileName + QStringLiteral(" has no extractable text: all of its text is hidden."));
    if (text.isEmpty())
        throw OperationError::unsupportedInput(fileName + QStringLiteral(" has no extractable text."));

    // The same flag that chose the form of the text chooses the extension, so Markdown ends in md
    // and plain text in txt.
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("text"), markdown ? QStringLiteral("md") : QStringLiteral("txt"),
                        OutputWriter::Kind::File, package.outputBudget());
    writer.write(text.toUtf8());
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Extracted ") + fileName + QStringLiteral(" → ") +
                      (markdown ? QStringLiteral("Markdown") : QStringLiteral("text")));
    return made(path, package);
}

}  // namespace zintu
