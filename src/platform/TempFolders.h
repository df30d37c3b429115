#pragma once

#include <QString>

namespace zintu {

// Private working space: a 0700 folder "zintu" under $XDG_RUNTIME_DIR, or "zintu/tmp" under the
// user cache folder when there is no runtime folder or none can be made in it, or "zintu-<uid>" in
// the system's temporary folder ($TMPDIR, else /tmp) when the home can't be written to either.
// Nobody else may read what operations stage there. Throws std::runtime_error when a folder that
// is there is not a private one (owned by another user, open to others, a symbolic link), or
// when none can be made at all.
QString temporaryRoot();

// A named folder inside temporaryRoot() ("Zintu Pasted", "Zintu Scans"), made 0700 if missing.
QString temporaryFolder(const QString& name);

// Creates a new empty file "<prefix><random><suffix>" inside `folder` (temporaryRoot() when
// empty), exclusively and with mode 0600, and returns its path.
QString createTemporaryFile(const QString& prefix, const QString& suffix, const QString& folder = {});

// Creates a new 0700 folder "<prefix><random>" inside temporaryRoot() and returns its path.
QString createTemporaryDirectory(const QString& prefix);

}  // namespace zintu
