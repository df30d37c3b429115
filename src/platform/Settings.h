#pragma once

#include <QString>
#include <QVariant>

namespace zintu {

// The one settings file of the program (INI under $XDG_CONFIG_HOME/zintu/). Safe from any thread.
namespace settings {
inline constexpr auto kOutputDirectoryBookmark = "outputDirectoryBookmark";
inline constexpr auto kDidSetInitialWindowSize = "zintu.didSetInitialWindowSize";
inline constexpr auto kLastSaveFolder = "lastSaveFolder";

QVariant value(const QString& key);
void setValue(const QString& key, const QVariant& value);
void remove(const QString& key);
// Path of the backing file, for diagnostics and tests.
QString filePath();
}  // namespace settings

}  // namespace zintu
