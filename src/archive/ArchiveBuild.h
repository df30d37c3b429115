#pragma once

#include "archive/ArchivePaths.h"
#include "archive/ZipWriter.h"
#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"
#include "framework/Results.h"

#include <functional>
#include <memory>

namespace zintu {

// One ZIP being made from inputs by an operation: entries get unique names, files that cannot be
// read become failures the person is told about, and progress follows the bytes packed. Nothing
// carries the output's name until finish().
class ArchiveBuild {
public:
    // Where an archive of these inputs goes and what it is called: after its one source (a
    // folder by its name, a file by its name less two extensions, "a.tar.gz" -> "a"), else
    // "Archive"; beside the first source, or in the run's output folder.
    struct Placement {
        QString folder;
        QString stem;
    };
    static Placement placementFor(const InputList& inputs, const OperationContext& context);

    // Throws OperationError writeFailed when the archive cannot be created.
    ArchiveBuild(const QString& folder, const QString& stem, const QString& suffix, const QString& password,
                 OperationContext& context);

    // Everything the inputs' sources give, in order (see archiveSources), gathered first so that
    // progress can follow the bytes of the whole run: the context's total becomes their size. What
    // cannot be read is added to `failures`.
    static QList<ArchiveInputEntry> gather(const InputList& inputs, OperationContext& context,
                                           QList<FileFailure>& failures, qint64& totalBytes);

    // Adds the sources of the inputs, in order (see archiveSources): a folder keeps its own name
    // and everything below it, each file and link with its permissions. The status reads `verb`
    // + entry name + "…" after each entry.
    void addInputs(const InputList& inputs, const QString& verb);

    // Files and links packed (folders not counted).
    int count() const { return m_count; }
    // "1 file", "3 files".
    QString countText() const { return countText(m_count); }
    static QString countText(int count);
    const QList<FileFailure>& failures() const { return m_failures; }
    // "" or ". 2 couldn't be read: a.txt, b.txt." for the summary.
    QString failureNote() const { return failureNote(m_failures); }
    static QString failureNote(const QList<FileFailure>& failures);
    // The failure of an input file that could not be read, for any archive being made.
    static FileFailure readFailure(const QString& path, const QString& reason);
    // Completes the archive and gives it its name; returns the path.
    QString finish();

private:
    void addFailure(const QString& path, const QString& reason);

    OperationContext& m_context;
    QString m_password;
    OutputWriter m_output;
    std::unique_ptr<ZipWriter> m_zip;
    QSet<QString> m_names;
    QList<FileFailure> m_failures;
    int m_count = 0;
    qint64 m_doneBytes = 0;
    QString m_verb;
};

}  // namespace zintu
