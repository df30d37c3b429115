/*
 * Copies an input, file or folder, unchanged to a new output whose name carries the suffix "copy".
 * process() splits the name, picks the folder, fills the writer through copyItem() and commits it
 * last.
 */
#include "operations/utilities/IdentityCopyOperation.h"

#include "platform/Bookmark.h"
#include "framework/OutputWriter.h"

#include <QFileInfo>

namespace zintu {

OperationMetadata IdentityCopyOperation::metadata() {
    return {QStringLiteral("stub.identity"), QStringLiteral("Identity Copy"), QStringLiteral("doc.on.doc"),
            OperationCategory::utility, {QStringLiteral("duplicate"), QStringLiteral("clone")}};
}

OutputFile IdentityCopyOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    const QFileInfo info(input.path());
    // Only the last extension is split off: "archive.tar.gz" becomes "archive.tar (copy).gz".
    const QString stem = info.completeBaseName();
    const QString extension = info.suffix();
    // Without a chosen output directory the copy lands beside its input.
    const QString folder = context.outputDirectory().isEmpty() ? info.absolutePath() : context.outputDirectory();

    OutputWriter writer(folder, stem, QStringLiteral("copy"), extension,
                        input.isDirectory ? OutputWriter::Kind::Directory : OutputWriter::Kind::File);
    {
        // Access to the input is held for the copying alone and ends with this block.
        const ScopedAccess access(input.path());
        copyItem(input.path(), writer, &context);
    }
    // A cancel seen here throws before commit().
    context.throwIfCancelled();
    return OutputFile::primary(writer.commit());
}

}  // namespace zintu
