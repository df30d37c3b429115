#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace zintu {

class OperationContext;

enum class ContentStreams {
    video,          // the first video stream that is no attached picture
    videoAndSound,  // that and the first audio stream
};

// How long a movie's pictures (and sound) really run, in seconds from the container's start: the
// end of the last packet of those streams, each packet's end its time plus its duration (a
// duration counting for at most 10 s, so that one packet's claim cannot stretch the movie), and
// never past the length the container claims. A header may claim years for a few seconds of
// frames, or a caption track may run for hours after the picture has ended: every loop that holds,
// repeats or pads up to a length takes this one. The packets are read, not decoded, from the key
// frame before the file's end (the whole file when it cannot seek there). None when the file has
// no packet of those streams.
// Throws OperationError readFailed when the file cannot be opened or read, or `timeLimit` (0: none)
// passes first; CancellationError.
std::optional<double> contentLength(const QString& path, ContentStreams streams,
                                    const OperationContext* context,
                                    std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));

}  // namespace zintu
