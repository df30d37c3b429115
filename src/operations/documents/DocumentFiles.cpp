#include "operations/documents/DocumentFiles.h"

#include "framework/OutputNaming.h"

namespace zintu {

bool allExtensionsIn(const InputList& inputs, const QStringList& extensions) {
    for (const InputFile& input : inputs) {
        if (!extensions.contains(OutputNaming::extension(input.path()).toLower())) return false;
    }
    return true;
}

const QStringList& textFileExtensions() {
    static const QStringList extensions{
        QStringLiteral("txt"), QStringLiteral("csv"),  QStringLiteral("tsv"), QStringLiteral("json"),
        QStringLiteral("xml"), QStringLiteral("html"), QStringLiteral("md"),  QStringLiteral("markdown"),
        QStringLiteral("log"), QStringLiteral("srt"),  QStringLiteral("vtt"), QStringLiteral("yaml"),
        QStringLiteral("yml")};
    return extensions;
}

bool hasTextFileExtensions(const InputList& inputs) { return allExtensionsIn(inputs, textFileExtensions()); }

}  // namespace zintu
