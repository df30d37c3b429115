#pragma once

#include "media/LibAv.h"

#include <QString>

#include <chrono>
#include <memory>

namespace zintu {

class OperationContext;

// The largest picture the H.264 and HEVC levels carry (8192 × 4352 pixels), and the longest side:
// no video frame beyond them is decoded, whatever a file claims.
constexpr qint64 kMaxVideoPixels = 35'651'584;
constexpr int kMaxVideoSide = 16384;
constexpr bool fitsVideoLimits(qint64 width, qint64 height) {
    return width <= kMaxVideoSide && height <= kMaxVideoSide && width * height <= kMaxVideoPixels;
}

// An opened media file: the only way code here opens one. The file is reached as "file:" plus
// its absolute path with the `file` protocol alone, and only media container demuxers may read
// it: playlists, concatenation lists, image sequences, session descriptions and network
// demuxers are refused, because they would open other files or connect somewhere on the
// file's say. Reading stops when the run is cancelled or the time limit passes.
class MediaInput {
public:
    struct Options {
        const OperationContext* context = nullptr;  // its cancellation interrupts any read
        std::chrono::milliseconds timeLimit{0};     // 0: none
        bool findStreamInfo = true;
    };

    // Throws OperationError readFailed (naming the file) when it cannot be opened as media,
    // unsupportedInput for more than 32 channels or rates above 768 kHz, CancellationError.
    static std::unique_ptr<MediaInput> open(const QString& path, const Options& options);
    static std::unique_ptr<MediaInput> open(const QString& path, const OperationContext* context = nullptr) {
        return open(path, Options{.context = context});
    }
    ~MediaInput();

    AVFormatContext* format() const { return m_format.get(); }
    QString path() const { return m_path; }
    // The first audio stream, or -1.
    int firstAudioStream() const;
    // Whether the last failed read was our own interrupt (cancelled or out of time).
    bool interrupted() const;
    // Size of the file in bytes, and where the demuxer is in it, for progress.
    qint64 fileSize() const;
    qint64 position() const;

    struct Interrupt;  // opaque

private:
    MediaInput() = default;
    QString m_path;
    std::unique_ptr<Interrupt> m_interrupt;
    av::InputFormatPtr m_format;
};

// The length of the first audio stream from the file's header, in seconds; none when the file
// cannot be opened in time or says nothing. Nothing is decoded.
std::optional<double> readAudioDuration(const QString& path,
                                        std::chrono::milliseconds timeLimit = std::chrono::milliseconds(500));

}  // namespace zintu
