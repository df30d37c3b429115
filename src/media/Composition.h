#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace zintu {

class OperationContext;
class OutputWriter;

// One source laid end to end `passes` times.
struct CompositionSegment {
    QString source;
    int passes = 1;
};

// A second movie drawn over the first segment, upright, scaled to `place`'s size with its top-left
// corner at `place`'s (which may lie outside the frame); it disappears at its end.
struct CompositionOverlay {
    QString source;
    QRect place;
};

struct CompositionRequest {
    QList<CompositionSegment> segments;
    std::optional<CompositionOverlay> overlay;
};

// Writes the segments one after another into `output`'s temporary as an H.264 MP4 (CRF 18):
// each source opened through MediaInput and stood upright by its own matrix, fitted centred
// into the first video source's display size with black bars, its times placed after the
// cursor, which advances by each source's length: how long its picture and sound really run
// (contentLength), never what a header claims beyond them; a length without picture is black,
// one without sound silent. The sound is decoded to 48 kHz stereo and encoded as AAC at
// 192 kb/s, except for a single pass of one source whose sound the container takes, which is
// copied as it is. With an overlay the output runs at 30 frames per second. Progress is the
// output's milliseconds; cancellation is checked for every packet, black frame and stretch of
// silence. Nothing is committed here.
// Throws OperationError unsupportedInput ("No video track in <name>.", "<name> is too large
// to process.", a source whose timestamps jump past what it holds: MediaInput::readPacket),
// readFailed for any read or decode error, engineFailed, writeFailed; CancellationError.
void exportComposition(const CompositionRequest& request, OutputWriter& output, OperationContext& context);

}  // namespace zintu
