/*
 * Asks a language model for a name that fits a document's text, cleans the answer and copies the
 * document under it. The process method settles that a model is available before it reads the
 * document, then sends the opening of the text and hands the answer to sanitizeFilename. An
 * OutputWriter takes the copy, and its commit gives the final path. A missing model, a document
 * without text or a failed request throws before that writer exists.
 */
#include "operations/ai/SmartRenameOperation.h"

#include "ai/TextStatistics.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/ai/AiDocuments.h"
#include "platform/LocalNames.h"

#include <QFileInfo>

namespace zintu {

ZINTU_OPERATION(AISmartRenameOperation){
    .id = QStringLiteral("ai.smart-rename"),
    .title = QStringLiteral("Smart Rename"),
    .icon = QStringLiteral("wand.and.stars"),
    .category = OperationCategory::ai,
    .keywords = {QStringLiteral("ai rename"), QStringLiteral("smart rename"),
                 QStringLiteral("rename by content"), QStringLiteral("suggest filename"),
                 QStringLiteral("auto name")},
    .accepts = readableDocuments(),
};

namespace {

// Bounds the prompt whatever the document's size: a longer text is judged by its opening alone.
constexpr qsizetype kExcerptLength = 3000;
constexpr qsizetype kLongestName = 80;

const AnswerProperty kProposedFilename{
    QStringLiteral("ProposedFilename"), QStringLiteral("name"), AnswerProperty::Type::string,
    QStringLiteral(
        "a concise, descriptive filename WITHOUT extension, 3 to 8 words, spaces between words, no "
        "special characters")};

bool isForbidden(char32_t c) {
    switch (c) {
        case U'/':
        case U'\\':
        case U':':
        case U'*':
        case U'?':
        case U'"':
        case U'<':
        case U'>':
        case U'|':
        case 0x85:
        // The line and paragraph separators have categories of their own, so the control and
        // format test below would let them through.
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
    }
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

}  // namespace

// The inner call on the original's name passes no original of its own, so it falls back on
// "Untitled" and the recursion ends after one step.
QString sanitizeFilename(const QString& proposed, const QString& original) {
    QString spaced;
    // Goes by code points, so a character outside the basic plane is tested and appended whole,
    // not as two surrogates.
    for (const char32_t c : proposed.toStdU32String()) {
        if (isForbidden(c))
            spaced += u' ';
        else
            spaced += QString::fromUcs4(&c, 1);
    }
    // One pass: three spaces become two.
    QString merged;
    // A forbidden character becomes a space beside those already there: "Q3: Sales" gets two
    // spaces after "Q3", and one of them is dropped here.
    for (qsizetype i = 0; i < spaced.size(); ++i) {
        merged += spaced[i];
        if (spaced[i] == u' ' && i + 1 < spaced.size() && spaced[i + 1] == u' ') ++i;
    }
    QString name = trimBlanks(merged);
    // The cut can fall just after a space, hence the second trim.
    if (ai::characterCount(name) > kLongestName) name = trimBlanks(ai::firstCharacters(name, kLongestName));
    // Dots alone say nothing of the content: the document keeps its own name.
    const QString fallback =
        name.isEmpty() || original.isEmpty() ? QStringLiteral("Untitled") : sanitizeFilename(original);
    // Never hidden and never empty, also once it is cut to what a file name holds.
    return OutputNaming::fromOutside(name, fallback);
}

FileResult AISmartRenameOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    const LanguageModelService model;
    const ModelAvailability availability = model.availability(cancelledBy(context));
    // Checked before the availability is looked at, so a cancel during the query ends as a cancel
    // and not as a missing model.
    context.throwIfCancelled();
    if (!availability.isAvailable()) throw OperationError::unsupportedInput(availability.message);

    const std::optional<QString> text = documentTextOf(input, context);
    if (!text || text->trimmed().isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't read any text from ") +
                                               input.fileName() + u'.');
    context.setStatus(QStringLiteral("Reading ") + input.fileName() + QStringLiteral("…"));
    QString proposed;
    try {
        proposed = model.generateString(
            QStringLiteral("Propose a filename for this document based on its content:\n\n") +
                ai::firstCharacters(*text, kExcerptLength),
            QStringLiteral("You name files clearly and concisely from their content. Output only the name."),
            kProposedFilename, cancelledBy(context));
    } catch (const LanguageModelError& error) {
        throwModelFailure(QStringLiteral("rename"), error);
    }
    // The name is taken when the copy lands: a file that appears there meanwhile, another file of
    // the batch given the same name included, moves it on to the next number.
    OutputWriter writer = OutputWriter::composed(
        context.outputFolderFor(input), sanitizeFilename(proposed, OutputNaming::stem(input.path())), {},
        OutputNaming::extension(input.path()), copyKindOf(input));
    copyItem(input.path(), writer, &context);
    const QString path = writer.commit();
    // Names the path commit returned, since a number may have been added to the proposed name.
    context.setStatus(QStringLiteral("Renamed → ") + fileNameOf(path));
    return OutputFile::primary(path);
}

}  // namespace zintu
