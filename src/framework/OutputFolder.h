#pragma once

#include <QString>

#include <optional>

namespace zintu {

// The output folder the person chose, if any; stored as a bookmark in the settings.
std::optional<QString> savedOutputDirectory();
void saveOutputDirectory(const QString& folder);
void clearOutputDirectory();
// Whether this process may make files in `folder`: it is a folder, and neither its permissions nor
// a read-only mount stand in the way.
bool canWriteInto(const QString& folder);

}  // namespace zintu
