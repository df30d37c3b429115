/*
 * Copies one input, file or folder, into the context's output folder: an OutputWriter is filled
 * first, and only its commit at the end yields the path that is returned as the primary output.
 */
#include "app/IdentityCopyOperation.h"

#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/Bookmark.h"

namespace zintu {

ZINTU_OPERATION(IdentityCopyOperation){
    .id = QStringLiteral("stub.identity"),
    .title = QStringLiteral("Identity Copy"),
    .icon = QStringLiteral("doc.on.doc"),
    .category = OperationCategory::utility,
    .keywords = {QStringLiteral("duplicate"), QStringLiteral("clone")},
};

FileResult IdentityCopyOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("copy"), OutputNaming::extension(input.path()),
                        input.isDirectory ? OutputWriter::Kind::Directory : OutputWriter::Kind::File);
    {
        const ScopedAccess access(input.path());
        copyItem(input.path(), writer, &context);
    }
    // A cancel that came during the copy takes effect here, before anything is committed.
    context.throwIfCancelled();
    return OutputFile::primary(writer.commit());
}

}  // namespace zintu
