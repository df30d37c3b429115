#pragma once

#include "media/LibAv.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace zintu {

class OperationContext;

// One picture as 8-bit RGB, rows packed (3 × width bytes each), upright.
struct RgbFrame {
    QSize size;
    QByteArray pixels;
    double seconds = 0;  // its time from the start of the file
};

// Stills of the first video stream of a movie, upright by its display matrix and at its display
// size, optionally fitted inside a box (never enlarged). "The frame at t" is the last frame whose
// time is at or before t; a t before the first frame gives the first frame.
class VideoFrameReader {
public:
    // Throws OperationError unsupportedInput "No video track in <name>." and "<name> is too large
    // to process." (before anything is decoded), readFailed, CancellationError.
    VideoFrameReader(const QString& path, OperationContext& context, std::optional<QSize> fitInside = {});
    ~VideoFrameReader();

    // How long the stream's pictures really run (contentLength), none when it has none. Reads
    // the end of the file.
    std::optional<double> duration() const;

    // The frame at `seconds`, decoding on from where the last call stopped: for times in
    // increasing order, one pass over the file. Without `seek`, a time before the last one
    // gives the frame it gave then. None when the stream holds no frame at all. Throws
    // readFailed for a read or decode error, unsupportedInput for timestamps (or a time asked for
    // past the last frame) that jump past what the movie holds: MediaInput::readPacket;
    // CancellationError.
    std::optional<RgbFrame> frameAt(double seconds, bool seek = false);
    // The earliest time at which frameAt gives another picture than the one it gave last (the
    // next picture's, decoded here and taken from there by the next call): every time before it
    // gives the same picture again. None when that was the last picture. Throws as frameAt does.
    std::optional<double> nextPictureTime();

    struct State;  // opaque

private:
    std::unique_ptr<State> m_state;
};

}  // namespace zintu
