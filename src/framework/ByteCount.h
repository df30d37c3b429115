#pragma once

#include <QString>

namespace zintu {

// A size for people, in decimal units as file managers show them: "Zero KB", "1 byte",
// "999 bytes", "12 KB", "1.5 MB", "2.25 GB".
QString formatByteCount(qint64 bytes);

}  // namespace zintu
