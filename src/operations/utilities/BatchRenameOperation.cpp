/*
 * Copies a batch of files under names built from a text pattern and a running number. makeConfig
 * hands the input paths to the config in input order, and both preview and run pass each position
 * to renamedFileName, so the names shown and the names requested for the copies come from one
 * rule. run takes the inputs one at a time, and the first OperationError ends the batch.
 */
#include "operations/utilities/BatchRenameOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace zintu {

namespace {

QString trimBlanks(const QString& s) {
    // The range is half open, so a string of nothing but blanks ends with a == b and gives an
    // empty result.
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
    return s.mid(a, b - a);
}

}  // namespace

void BatchRenameConfig::setStart(int start) {
    // Clamping comes before the comparison, so an out-of-range value that lands on the current one
    // emits nothing: -5 while the start is 0 is no change.
    start = std::clamp(start, 0, 100000);
    if (start == m_start) return;
    m_start = start;
    Q_EMIT changed();
}

void BatchRenameConfig::setPadding(int padding) {
    padding = std::clamp(padding, 0, 8);
    if (padding == m_padding) return;
    m_padding = padding;
    Q_EMIT changed();
}

QVariantList BatchRenameConfig::preview() const {
    QVariantList rows;
    for (qsizetype i = 0; i < inputPaths.size(); ++i) {
        const QString to = renamedFileName(templateText, m_start, m_padding, i, inputPaths[i]).fileName();
        // Escaping is for display only; run uses the unescaped name.
        rows.append(QVariantMap{{QStringLiteral("from"), withEscapedControls(fileNameOf(inputPaths[i]))},
                                {QStringLiteral("to"), withEscapedControls(to)}});
    }
    return rows;
}

RenamedName renamedFileName(const QString& templateText, int start, int padding, qsizetype index,
                            const QString& inputPath) {
    // The name as the file system has it: the bytes a new name keeps from it stay as they were.
    const QString name = fileNameOf(inputPath);
    const QString ext = OutputNaming::extension(name);
    // The extra 1 drops the dot: "photo.jpg" with extension "jpg" loses 4 characters and leaves
    // "photo".
    const QString stem = ext.isEmpty() ? name : name.chopped(ext.size() + 1);
    // The sum is taken in 64 bits, and the padding is a least width that never cuts digits: start
    // 1 and padding 2 give "01" at index 0 and "100" at index 99.
    const QString number = QString::number(qint64(start) + index).rightJustified(std::max(padding, 1), u'0');
    QString base = templateText;
    base.replace(QStringLiteral("{name}"), stem);
    base.replace(QStringLiteral("{n}"), number);
    base = trimBlanks(base);
    // A pattern that comes out blank still needs a usable name, so "photo.jpg" at number 01
    // becomes "photo 01.jpg".
    if (base.isEmpty()) base = stem + u' ' + number;
    return {base, ext.isEmpty() ? QString() : u'.' + ext};
}

ZINTU_OPERATION(BatchRenameOperation){
    .id = QStringLiteral("file.batch-rename"),
    .title = QStringLiteral("Batch Rename"),
    .icon = QStringLiteral("character.cursor.ibeam"),
    .category = OperationCategory::utility,
    .keywords = {QStringLiteral("batch rename"), QStringLiteral("rename"), QStringLiteral("sequential"),
                 QStringLiteral("numbering"), QStringLiteral("rename files")},
    // Files only: its copies are files, and a document package is a folder.
    .accepts = {.folders = false},
    .view = ZINTU_VIEW("BatchRenameConfigView"),
};

std::unique_ptr<BatchRenameConfig> BatchRenameOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<BatchRenameConfig>();
    for (const InputFile& input : inputs) config->inputPaths.append(input.path());
    return config;
}

OperationResult BatchRenameOperation::run(const InputList& inputs, BatchRenameConfig& config,
                                          OperationContext& context) {
    Progress& progress = context.progress();
    progress.setTotalUnitCount(inputs.size());
    OperationResult result;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        // Outside the try block, so a cancellation raised here leaves run directly and is not
        // turned into a partial result.
        context.throwIfCancelled();
        const InputFile& input = inputs[i];
        try {
            const RenamedName name =
                renamedFileName(config.templateText, config.start(), config.padding(), i, input.path());
            // A pattern holding "/" would put the copy in another folder, or outside this one.
            if (name.base.contains(u'/') || name.base.contains(QChar(0)))
                throw OperationError::unsupportedInput(QStringLiteral("A new name can't contain “/”."));
            struct stat st;
            // stat follows symbolic links, so a link to a regular file passes while a folder or a
            // pipe is refused before anything is reserved for it.
            if (::stat(QFile::encodeName(input.path()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                throw OperationError::readFailed(input.url, QStringLiteral("not a regular file"));
            OutputWriter writer = OutputWriter::exactPath(
                OutputNaming::reserveExact(context.outputFolderFor(input), name.fileName()));
            copyItem(input.path(), writer);
            // The output is recorded only once commit has returned its path, so a copy that fails
            // earlier is not counted in the summary.
            result.outputs.append(OutputFile::primary(writer.commit()));
        } catch (const OperationError& error) {
            // The copies made so far stay, and the result says so rather than only the failure.
            if (result.outputs.isEmpty()) throw;
            result.failures.append({QUuid::createUuid(), input.fileName(), error.userMessage()});
            result.summary = QStringLiteral("Renamed ") + quantity(result.outputs.size(), u"file") +
                             QStringLiteral(", then stopped at ") + input.fileName() + QStringLiteral(": ") +
                             error.userMessage();
            return result;
        }
        progress.setCompletedUnitCount(i + 1);
    }
    result.summary = QStringLiteral("Renamed ") + quantity(result.outputs.size(), u"file") + u'.';
    return result;
}

}  // namespace zintu
