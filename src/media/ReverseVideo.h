#pragma once

#include <QString>
#include <QtGlobal>

namespace zintu {

class OperationContext;
class OutputWriter;

enum class ReverseOrder {
    backwards,  // the sampled frames last to first
    boomerang,  // first to last, then back to the first without showing the last one twice
};

// Writes the first video stream of `source` into `output`'s temporary as a silent H.264 MP4
// played in `order`. The pictures are those shown at 0, 1/fps, 2/fps… (the times added up, below
// the length the stream really runs: contentLength), each the last frame whose time is at or
// before it, upright and at the first frame's display size; fps is the stream's rate rounded, at
// least 1, and every picture lasts 1/fps for each time that shows it: a picture shown at many
// times in a row is encoded once and held as timing (with the movie's last picture once more at
// its end), never written once for each. Memory stays bounded whatever the length: the stream is
// decoded from key frame to key frame starting at the end, and what one stretch holds beyond
// `heldBytes` of decoded pictures waits in a spill file. Returns the number of times shown.
// Throws OperationError unsupportedInput ("No video track in <name>.", "<name> is too large to
// process.", a movie whose timestamps jump past what it holds: MediaInput::readPacket),
// readFailed, failedBecause when the movie has no frame, writeFailed; CancellationError. Nothing
// is committed here.
qint64 exportReversed(const QString& source, OutputWriter& output, ReverseOrder order,
                      OperationContext& context, qint64 heldBytes = qint64(256) << 20);

}  // namespace zintu
