#pragma once

#include <QString>

namespace zintu {

// Whether the folder at `path` is one document, a package (its name ends ".rtfd"): intake keeps it
// whole instead of taking the files inside it, and a rule that takes no folders still takes it as
// a document when one of its kinds names its extension.
bool isDocumentPackage(const QString& path);

}  // namespace zintu
