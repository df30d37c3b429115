#pragma once

// The scanner library's virtual test device, alone: a private configuration folder names only
// the "test" backend, so no real scanner or network is ever looked for.

#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace zintu::testing {

// Points the scanner library at `folder`, with `devices` test devices (none: no backend at all)
// and the device defaults in `settings` (lines of the test backend's configuration, such as
// "mode Color"). Small pages unless a setting says otherwise. The library takes the folder's name
// once per process and reads the files in it at each start: pass the same folder every time.
inline void useTestScanners(const QString& folder, int devices, const QStringList& settings = {}) {
    QDir().mkpath(folder);
    writeFile(QDir(folder).filePath("dll.conf"), devices > 0 ? "test\n" : "");
    QStringList lines{QStringLiteral("number_of_devices %1").arg(std::max(devices, 1)),
                      QStringLiteral("resolution 25")};
    lines += settings;
    writeFile(QDir(folder).filePath("test.conf"), lines.join(u'\n').toUtf8() + '\n');
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(folder));
}

}  // namespace zintu::testing
