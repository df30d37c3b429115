#pragma once

#include "framework/InputFile.h"
#include "framework/OutputWriter.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zintu {

// One file to pack: its name inside the archive ("/"-separated) and where it is on disk.
struct ArchiveInputEntry {
    QString name;
    QString path;
    friend bool operator==(const ArchiveInputEntry&, const ArchiveInputEntry&) = default;
};

// True when no input is a folder (an empty list included).
bool containsNoFolders(const InputList& inputs);

// A file gives itself under its own name; a folder gives the regular files below it (hidden ones
// included, links and special files left out), named from the folder's own name downward.
QList<ArchiveInputEntry> gatherArchiveEntries(const InputFile& input);

// The name, or when it was used already, the name with a counter before its extension
// ("readme (1).txt"), so that no two entries of an archive share a name. Records the result.
QString uniqueEntryName(const QString& name, QSet<QString>& used);

// The extraction folder's writer: "<archive name less two extensions> (extracted)" in `folder`
// ("a.tar.gz" -> "a (extracted)"). Items go into its temporary folder; commit() gives the folder its name.
OutputWriter makeExtractionFolder(const QString& folder, const QString& archivePath);

// Entries that extractors pass over: "__MACOSX/…", "._…" files and a top-level ".DS_Store".
bool isSkippedEntryName(const QString& name);

// The components of a safe entry name, or none for an absolute name, a ".." component, a NUL or
// an empty name. "a//b/" gives a, b.
std::optional<QStringList> safeEntryComponents(const QString& name);
// The place of the entry in `folder`, or empty when the name is unsafe.
QString safeExtractionURL(const QString& name, const QString& folder);

// Removes a file, link or folder with everything in it; failures are ignored.
void removeItemQuietly(const QString& path);

// An extraction folder whose contents are created relative to an open handle of the folder, one
// component at a time, never following a symbolic link: a link in the archive cannot redirect
// any later write outside the folder.
class ExtractionRoot {
public:
    // Throws OperationError writeFailed when the folder cannot be opened.
    explicit ExtractionRoot(const QString& path);
    ~ExtractionRoot();
    ExtractionRoot(const ExtractionRoot&) = delete;
    ExtractionRoot& operator=(const ExtractionRoot&) = delete;

    // A new handle of the folder at these components, creating missing ones when asked; -1 (with
    // errno) when a component is missing, not a folder, or a link.
    int openFolder(const QStringList& components, bool create) const;
    // Creates (or empties) the file at these components, its folders too; -1 with errno.
    int createFile(const QStringList& components) const;
    // Creates the link when its target, a relative path, stays inside the folder: resolved from the
    // link's own folder, it may not climb above the root, and it may not pass through another link
    // (`linkNames` are the entries that are or will become links, joined by "/"), so that what the
    // kernel resolves is what was checked. True only when a link was created.
    bool makeContainedSymlink(const QString& target, const QStringList& link,
                              const QSet<QString>& linkNames) const;
    bool isLink(const QStringList& components) const;

private:
    int m_fd = -1;
};

}  // namespace zintu
