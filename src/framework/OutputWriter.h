#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>

namespace zintu {

// Writes one output so that nothing is ever replaced and nothing half-written ever carries the
// output's name: the data goes to a hidden temporary in the destination folder, and commit()
// moves it to its name with a rename that fails instead of replacing (RENAME_NOREPLACE, or
// link + unlink where the file system lacks it); only a file a person agreed to replace is
// replaced (replacing()). Destroying an uncommitted writer removes the
// temporary, so a failed or cancelled write leaves nothing behind. Inside a run, the output is
// created no wider than the run's inputs allow, and the run's journal records the commit
// (OutputScope).
class OutputWriter {
public:
    enum class Kind { File, Directory };

    // The name comes from OutputNaming::reserve; should another process take it before
    // commit, the writer moves on to the next free name the same way.
    OutputWriter(const QString& folder, const QString& stem, const QString& suffix, const QString& extension,
                 Kind kind = Kind::File);
    // The same for a name composed as OutputNaming::reserveComposed makes it ("<stem><tail>.<ext>",
    // then numbered), moving on to the next free one as well.
    static OutputWriter composed(const QString& folder, const QString& stem, const QString& tail,
                                 const QString& extension, Kind kind = Kind::File);
    // A name the operation chose itself: commit fails when something appears there.
    static OutputWriter exactPath(const QString& path, Kind kind = Kind::File);
    // The file a person chose in a Save dialog, which asked before replacing: commit puts the
    // output there in one rename, over a file of that name but never over a folder.
    static OutputWriter replacing(const QString& path);

    OutputWriter(OutputWriter&&) noexcept;
    OutputWriter& operator=(OutputWriter&&) = delete;
    ~OutputWriter();

    // The final name as planned (after commit: the name it really got).
    QString path() const;
    // Where to write: an empty file (or folder) that exists until commit or destruction. Hidden
    // (".zintu-<random>") and with the output's extension, for libraries that choose by it.
    QString temporaryPath() const;
    // The temporary opened for writing, for callers that write bytes themselves.
    QFile& file();
    // A descriptor of the temporary of the caller's own (the caller closes it), open for reading
    // and writing, for writers that work by descriptor and read back what they wrote: the
    // temporary as created, never its name opened again.
    int duplicateDescriptor();
    // Appends all of `bytes` to the temporary, or throws OperationError writeFailed naming the
    // output with the system's reason. A file system that takes part of a write (a full disk)
    // only says why when it is asked for the rest, so the rest is asked for.
    void write(QByteArrayView bytes);
    // The same care for bytes that reach the temporary through something else holding file(), or
    // for a file inside a folder output's temporary: all of `bytes` go to `device`, or
    // writeFailed names `outputPath` with the system's reason.
    static void writeAll(QIODevice& device, QByteArrayView bytes, const QString& outputPath);
    // Creates `path`, a new file inside a folder output's temporary, with all of `bytes` in it,
    // flushed and closed; or throws writeFailed naming it.
    static void writeNewFile(const QString& path, QByteArrayView bytes);

    // Moves the temporary to its name and returns the final path. Throws OperationError
    // writeFailed (naming the output) when the data could not be flushed or moved.
    QString commit();

    // For a process that has to end while runs still write (a cancelled run that does not stop):
    // removes every uncommitted temporary of this process.
    static void removeAllTemporaries();

    struct State;  // opaque

private:
    explicit OutputWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

class OperationContext;

// Copies `source` (a file, or a folder with everything in it) to a writer's temporary. With a
// context, a single file's bytes drive its progress and a cancelled run stops between chunks.
// Throws OperationError readFailed / writeFailed, or CancellationError.
void copyItem(const QString& source, OutputWriter& writer, const OperationContext* context = nullptr);

}  // namespace zintu
