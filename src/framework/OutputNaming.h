#pragma once

#include <QString>

#include <functional>

namespace zintu::OutputNaming {

// Every numbered name is made here: "<name> (1)", "<name> (2)" … with the counter before a file
// name's extension, and shortened so a file name fits 255 bytes.

// A collision-free output path in `folder`: "<stem> (<suffix>).<extension>", then
// "<stem> (<suffix>) (1).<extension>" and so on, skipping names that exist (a dangling symbolic
// link counts) and names this process already handed out; the name returned is reserved for good.
// Throws unsupportedInput for a stem, suffix or extension holding "/" or NUL; shortens the stem
// so the name fits 255 bytes.
QString reserve(const QString& folder, const QString& stem, const QString& suffix, const QString& extension);

// The name reserve() would give now, left unreserved: what a Save dialog offers, where the person
// may still pick another name or keep this one.
QString suggest(const QString& folder, const QString& stem, const QString& suffix, const QString& extension);

// reserve() for a name composed otherwise: "<stem><tail>.<extension>" ("Photo AppIcon.appiconset"),
// then "<stem><tail> (1).<extension>"; the stem is what gets shortened.
QString reserveComposed(const QString& folder, const QString& stem, const QString& tail,
                        const QString& extension);

// reserve() for a name that must stay as it is (a copy under its own or a chosen name): `fileName`,
// then "<stem> (1).<extension>" … A name that can't be a file name as it is (too long, "/", NUL,
// empty, "." or "..") throws OperationError writeFailed naming it, for the caller to leave it out.
QString reserveExact(const QString& folder, const QString& fileName);

// Makes the first free folder "<name>", "<name> (1)" … in `parent` (each try one mkdir, so two runs
// never share one), no wider than the run's outputs may be, and records it in the run's journal.
// Throws OperationError writeFailed when it can't be made, and as reserveExact for a bad name.
QString reserveFolder(const QString& parent, const QString& name);

enum class Counted {
    fileName,   // "readme (1).txt": counter before the extension, 255 bytes; must fit as it is
    entryPath,  // "a/readme (1).txt": a path inside an archive, counted in its last component
    label,      // "Price (2)": counter at the end, any length
};
// The first of `name` and its numbered forms (from `first` on) that `taken` doesn't claim, for
// names whose place is not a folder on disk (archive entries, column headings, the files of a
// folder still being filled). A numbered form is cut to fit 255 bytes; a file name that can't be
// one as it is throws like reserveExact. `counter`, when given, receives the number taken (0: none).
QString firstFree(const QString& name, const std::function<bool(const QString&)>& taken,
                  Counted kind = Counted::fileName, qint64 first = 1, qint64* counter = nullptr);

// A name that came from outside (an attachment, a sheet, a picture inside a document, a model's
// answer) as a file name, with `extension` after it when one is given: blanks and line breaks at
// its ends trimmed; every control character and every invisible character that changes the line
// escaped as withEscapedControls writes them ("\x1b", "\u202e"), so that listing the folder can't
// reach the terminal; "/" written "_"; the dots that would hide it (and the blanks after them)
// taken off; `fallback` when nothing is left; and the whole fitted to 255 bytes, the name cut at a
// character boundary and its extension kept (or the whole cut, when the extension alone would
// leave the name no room). Never empty, never hidden, always a name a file can have.
QString fromOutside(const QString& name, const QString& fallback, const QString& extension = {});

// "<name> (<n>)"; the name itself for 0. For a name numbered by its place in a set, not to be free.
QString counted(const QString& name, qint64 n);

// A file's name without its last extension: "Report.pdf" -> "Report", "a.tar.gz" -> "a.tar".
// A hidden file's leading dot is part of its name: ".hidden" -> ".hidden", ".bashrc.bak" -> ".bashrc".
QString stem(const QString& pathOrName);
// The last extension without its dot, or "" when the name has none (".hidden", "README", "notes.").
QString extension(const QString& pathOrName);

}  // namespace zintu::OutputNaming
