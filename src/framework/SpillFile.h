#pragma once

#include <QString>

#include <cstddef>

namespace zintu {

// Working data too large to keep in memory (decoded audio, encoded images, a copy being mended)
// in a 0600 file without a name: made unnamed (O_TMPFILE) in the output's folder, so it is gone
// whichever way the process ends, else unnamed in the private temporary folder. When neither can
// hold one the work is refused with the reason: the data never quietly stays in memory instead.
// Every write is checked to its end, and a full disk fails it as a write failure of the output.
class SpillFile {
public:
    // `folder`: where the output goes; `outputPath`: the output a failure names. Throws
    // OperationError writeFailed when no spill can be made.
    SpillFile(const QString& folder, const QString& outputPath);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Bytes written so far, counted to the furthest one.
    qint64 size() const { return m_size; }

    // All `length` bytes at `offset`, or OperationError writeFailed naming the output.
    void write(qint64 offset, const void* bytes, size_t length);
    // Writes at the end; returns where the bytes begin.
    qint64 append(const void* bytes, size_t length);
    // All `length` bytes at `offset`, or OperationError readFailed when they are not there.
    // Safe to call from several threads at once.
    void read(qint64 offset, void* bytes, size_t length) const;
    // A path that opens this same file, for libraries that take only names; valid while the
    // spill lives, and it names nothing in any folder.
    QString openablePath() const;

private:
    int m_fd = -1;
    QString m_outputPath;
    qint64 m_size = 0;
};

}  // namespace zintu
