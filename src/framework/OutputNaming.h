#pragma once

#include <QString>

namespace zintu::OutputNaming {

// A collision-free output path in `folder`: "<stem> (<suffix>).<extension>", then
// "<stem> (<suffix>) (1).<extension>" and so on, skipping names that exist (a dangling symbolic
// link counts) and names this process already handed out; the name returned is reserved for good.
// Throws unsupportedInput for a stem, suffix or extension holding "/" or NUL; shortens the stem
// so the name fits 255 bytes.
QString reserve(const QString& folder, const QString& stem, const QString& suffix, const QString& extension);

// A file's name without its last extension: "Report.pdf" -> "Report", "a.tar.gz" -> "a.tar".
// A hidden file's leading dot is part of its name: ".hidden" -> ".hidden", ".bashrc.bak" -> ".bashrc".
QString stem(const QString& pathOrName);
// The last extension without its dot, or "" when the name has none (".hidden", "README", "notes.").
QString extension(const QString& pathOrName);

}  // namespace zintu::OutputNaming
