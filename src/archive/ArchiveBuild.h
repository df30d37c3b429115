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
    // Throws OperationError writeFailed when the archive cannot be created.
    ArchiveBuild(const QString& folder, const QString& stem, const QString& suffix, const QString& password,
                 OperationContext& context);

    // Adds the files of the inputs, in order. `mode` gives the Unix mode of a file; the status
    // reads `verb` + entry name + "…" after each entry.
    void addInputs(const InputList& inputs, const std::function<quint16(const QString&)>& mode,
                   const QString& verb);

    int count() const { return m_count; }
    const QList<FileFailure>& failures() const { return m_failures; }
    // "" or ". 2 couldn’t be read: a.txt, b.txt." for the summary.
    QString failureNote() const;
    // Completes the archive and gives it its name; returns the path.
    QString finish();

private:
    OperationContext& m_context;
    QString m_password;
    OutputWriter m_output;
    std::unique_ptr<ZipWriter> m_zip;
    QSet<QString> m_names;
    QList<FileFailure> m_failures;
    int m_count = 0;
    qint64 m_doneBytes = 0;
};

}  // namespace zintu
