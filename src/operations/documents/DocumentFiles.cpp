/*
 * Builds one list of lower-case extensions without dots on the first call, then hands out the same
 * list by const reference, so callers share it.
 */
#include "operations/documents/DocumentFiles.h"

namespace zintu {

const QStringList& textFileExtensions() {
    static const QStringList extensions{
        QStringLiteral("txt"), QStringLiteral("csv"),  QStringLiteral("tsv"), QStringLiteral("json"),
        QStringLiteral("xml"), QStringLiteral("html"), QStringLiteral("md"),  QStringLiteral("markdown"),
        QStringLiteral("log"), QStringLiteral("srt"),  QStringLiteral("vtt"), QStringLiteral("yaml"),
        QStringLiteral("yml")};
    return extensions;
}

}  // namespace zintu
