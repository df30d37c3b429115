#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace zintu {

// What an output is to its input. Operations choose; nothing downstream treats roles apart.
enum class OutputRole { primary, companion, sidecar };

// One file an operation wrote. Two outputs for one URL are different values when their ids differ.
struct OutputFile {
    QUuid id = QUuid::createUuid();
    QUrl url;
    OutputRole role = OutputRole::primary;

    static OutputFile primary(const QString& path) {
        return {QUuid::createUuid(), QUrl::fromLocalFile(path), OutputRole::primary};
    }
    QString path() const { return url.toLocalFile(); }
    friend bool operator==(const OutputFile&, const OutputFile&) = default;
};

// One input of a batch that failed while others went through, or one item of an input (an entry,
// an attachment) that was left out of what was made from it.
struct FileFailure {
    QUuid id = QUuid::createUuid();
    QString fileName;
    QString message;
    QString item{};  // the item left out; empty when the whole input failed
    friend bool operator==(const FileFailure&, const FileFailure&) = default;
};

// What one input of a per-file operation made: its outputs, the items of it that were left out
// (failures of the run, named), and notes for the run's summary ("rebuilt its page tree").
struct FileResult {
    QList<OutputFile> outputs;
    QList<FileFailure> leftOut;
    QStringList notes;

    FileResult() = default;
    FileResult(OutputFile output) : outputs{std::move(output)} {}  // NOLINT: an output is a result
};

struct OperationResult {
    QList<OutputFile> outputs;
    std::optional<QString> summary;  // the success banner's sentence; none lets the window compose one
    QList<FileFailure> failures;
    // The files' notes, in input order, which the summary holds too: for the command line, which
    // prints them after the paths ("no character set reads it as text, so it was read as …").
    QStringList notes;
};

}  // namespace zintu
