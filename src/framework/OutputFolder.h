#pragma once

#include <QString>

#include <optional>

namespace zintu {

// The output folder the person chose, if any; stored as a bookmark in the settings.
std::optional<QString> savedOutputDirectory();
void saveOutputDirectory(const QString& folder);
void clearOutputDirectory();

}  // namespace zintu
