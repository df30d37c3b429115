#pragma once

#include <QString>

namespace zintu {

class OperationContext;
class OutputWriter;

enum class AnimationFormat { gif, apng };

struct AnimationRequest {
    AnimationFormat format = AnimationFormat::gif;
    double fps = 12;  // below 1 counts as 1
    int width = 480;  // frames fit into width × 10·width, never enlarged
    // How much of its scaled frames a GIF keeps on disk from the palette's decode for the second
    // pass; a movie that needs more is decoded again instead.
    qint64 spoolLimit = qint64(512) << 20;
};

// Writes the first video stream of `source` into `output`'s temporary as an animation that loops
// forever: the picture shown at 0, 1/fps, 2/fps… (the times added up, below the length the
// stream really runs: contentLength), each the last frame whose time is at or before it, stood
// upright. Frames are streamed, never collected in memory: a GIF's palette needs every frame
// before the first can be written, so the scaled frames wait in a spill file up to `spoolLimit`
// (beyond it the movie is decoded a second time, with the same result), and the palette's filter
// is handed each frame at once to count. Each frame lasts 1/fps for each time that shows it, in
// whole centiseconds whose sum keeps time: a picture shown at many times in a row is one frame
// (one more for each kGapAllowance it is held), never one for each. Progress counts the sampled
// times of each pass. Returns the number of frames.
// Throws OperationError unsupportedInput ("No video track in <name>.", "<name> is too large
// to process.", a movie whose timestamps jump past what it holds: MediaInput::readPacket),
// readFailed, failedBecause when the movie has no frame, writeFailed; CancellationError. Nothing
// is committed here.
int exportAnimation(const QString& source, OutputWriter& output, const AnimationRequest& request,
                    OperationContext& context);

}  // namespace zintu
