#pragma once

#include "framework/OperationError.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace zintu {

// What one output may hold, all its bytes together. A reader whose output can grow past what its
// input holds (a string a workbook's cells name again and again, a header written out again for
// every row) gives its writer one: every byte written through the writer counts against it, the
// files inside a folder output's temporary too, and a write that would pass it is refused whole,
// nothing of it written, with `refusal`.
struct OutputBudget {
    qint64 bytes = 0;
    OperationError refusal;

    // What may be made from an input, as an archive may unpack to (ExpansionBudget): a thousand
    // times its size, plus a gigabyte, so that a document that honestly repeats itself still goes.
    static constexpr qint64 kRatio = 1000;
    static constexpr qint64 kAllowance = qint64(1) << 30;
    // kAllowance, or fewer bytes when ZINTU_EXPANSION_ALLOWANCE names fewer, so that a test can show
    // the limit with a bomb of megabytes. It never raises it.
    static qint64 allowance();
    // kRatio times `inputBytes` plus the allowance (the largest qint64 where that would overflow).
    static qint64 expansionOf(qint64 inputBytes);
    // That budget for the input `fileName`: "<name> expands too much to convert safely."
    static OutputBudget forInput(const QString& fileName, qint64 inputBytes);
    static OperationError refusalFor(const QString& fileName);
};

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
    // With a budget, what is written through the writer counts against it.
    OutputWriter(const QString& folder, const QString& stem, const QString& suffix, const QString& extension,
                 Kind kind = Kind::File, std::optional<OutputBudget> budget = std::nullopt);
    // The same for a name composed as OutputNaming::reserveComposed makes it ("<stem><tail>.<ext>",
    // then numbered), moving on to the next free one as well.
    static OutputWriter composed(const QString& folder, const QString& stem, const QString& tail,
                                 const QString& extension, Kind kind = Kind::File,
                                 std::optional<OutputBudget> budget = std::nullopt);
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
    // The temporary opened for writing, for callers that write bytes themselves. Not for a writer
    // with a budget, which counts only what passes through it: that throws engineFailed.
    QFile& file();
    // A descriptor of the temporary of the caller's own (the caller closes it), open for reading
    // and writing, for writers that work by descriptor and read back what they wrote: the
    // temporary as created, never its name opened again. Not for a writer with a budget either.
    int duplicateDescriptor();
    // Appends all of `bytes` to the temporary, or throws OperationError writeFailed naming the
    // output with the system's reason. A file system that takes part of a write (a full disk)
    // only says why when it is asked for the rest, so the rest is asked for. Bytes that would pass
    // the budget are refused with its refusal instead, none of them written.
    void write(QByteArrayView bytes);

    // Puts `bytes` in place of whatever a library wrote into the temporary by its name, written
    // as write() writes them (and counted against the budget as they are).
    void replaceContent(QByteArrayView bytes);

    // A new file inside a folder output's temporary, written to its end through the writer: its
    // bytes count against the writer's budget as write()'s do.
    class FileInside {
    public:
        FileInside(FileInside&&) noexcept;
        ~FileInside();
        // As OutputWriter::write, naming this file when the system refuses.
        void write(QByteArrayView bytes);
        // Flushes and closes it, or throws writeFailed naming it.
        void close();
        QString path() const;

    private:
        friend class OutputWriter;
        FileInside(OutputWriter& owner, const QString& path);
        OutputWriter* m_owner;
        std::unique_ptr<QFile> m_file;
    };
    // Creates `relativePath` (its folder made already) inside the temporary of a folder output;
    // throws writeFailed naming it when it can't be created or is there already.
    FileInside createInside(const QString& relativePath);
    // The same care for bytes that reach the temporary through something else holding file(), or
    // for a file inside a folder output's temporary: all of `bytes` go to `device`, or
    // writeFailed names `outputPath` with the system's reason.
    static void writeAll(QIODevice& device, QByteArrayView bytes, const QString& outputPath);
    // Creates `path`, a new file inside a folder output's temporary, with all of `bytes` in it,
    // flushed and closed; or throws writeFailed naming it.
    static void writeNewFile(const QString& path, QByteArrayView bytes);

    // Puts what was written through file() (by the caller or a library given it as its device)
    // into the temporary, for a caller that reads it back before commit. Throws OperationError
    // writeFailed naming the output with the system's reason when any of it failed to go out (a
    // full disk), even where a later write went through.
    void flush();

    // Moves the temporary to its name and returns the final path, as Qt's file classes open it (an
    // alias for a name kept with stand-ins, see LocalNames). Throws OperationError
    // writeFailed (naming the output) when the data could not be flushed or moved.
    QString commit();

    // For a process that has to end while runs still write (a cancelled run that does not stop):
    // removes every uncommitted temporary of this process.
    static void removeAllTemporaries();

    struct State;  // opaque

private:
    explicit OutputWriter(std::unique_ptr<State> state);
    QFile& openFile();
    // Counts `bytes` about to be written against the budget, or throws its refusal.
    void count(qint64 bytes);
    std::unique_ptr<State> m_state;
};

namespace testing {
// Lowers the budget of every writer made from now on in this process to at most `bytes` (none:
// budgets as given), so that a test can show a reader's output refused without writing gigabytes.
// A writer made without a budget stays without one. No user can reach it.
void capOutputBudgets(std::optional<qint64> bytes);
}  // namespace testing

class OperationContext;

// Copies `source` (a file, or a folder with everything in it) to a writer's temporary. With a
// context, a single file's bytes drive its progress and a cancelled run stops between chunks.
// Throws OperationError readFailed / writeFailed, or CancellationError.
void copyItem(const QString& source, OutputWriter& writer, const OperationContext* context = nullptr);

}  // namespace zintu
