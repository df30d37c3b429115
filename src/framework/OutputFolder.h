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

// The Documents folder, made if it is missing; the home folder when there is none to be had;
// empty when neither can take a file. Neither counts when it lies in the swept private folder.
QString documentsFolder();
// Whether `path` lies in the program's private working folder, which the start-up sweep empties
// of whatever is a day old: pasted pictures, scanned pages and files read from standard input
// are kept there.
bool isSweptByZintu(const QString& path);
// Where outputs made from the file at `inputPath` go when no output folder is chosen: beside it
// (beside the real file for one taken in under an alias), except that what is made from a file in
// the swept private folder goes to documentsFolder(), where the person finds it and nothing takes
// it away (beside it still when there is no such folder).
QString folderBeside(const QString& inputPath);
// The two halves of folderBeside, for a caller that asks it of many files of one folder: the folder
// that holds the file at `inputPath` (the real file's, for one taken in under an alias), which
// costs no call of the system's; and where outputs of the files that `folder` holds go, which
// costs several.
QString folderHolding(const QString& inputPath);
QString folderBesideFilesIn(const QString& folder);

}  // namespace zintu
