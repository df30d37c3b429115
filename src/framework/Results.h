#pragma once

#include <QList>
#include <QString>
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

// One input of a batch that failed while others went through.
struct FileFailure {
    QUuid id = QUuid::createUuid();
    QString fileName;
    QString message;
    friend bool operator==(const FileFailure&, const FileFailure&) = default;
};

struct OperationResult {
    QList<OutputFile> outputs;
    std::optional<QString> summary;  // the success banner's sentence; none lets the window compose one
    QList<FileFailure> failures;
};

}  // namespace zintu
