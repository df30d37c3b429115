#pragma once

#include "media/LibAv.h"

#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace zintu {

class MediaInput;
class OperationContext;
class OutputWriter;

enum class VideoCodec { h264, hevc, proRes422, proRes4444 };

// In picker order.
const QList<VideoCodec>& allVideoCodecs();
// "H.264", "HEVC", "ProRes 422", "ProRes 4444": also the label the views show.
QString rawValue(VideoCodec codec);
std::optional<VideoCodec> videoCodecFromRaw(const QString& raw);
bool isProRes(VideoCodec codec);

enum class VideoContainer { mp4, mov };
QString fileExtension(VideoContainer container);

// What happens to the sound of an exported movie.
struct AudioMode {
    enum class Kind { keep, mute, replace };
    Kind kind = Kind::keep;
    QString replacement;  // replace: the file whose first audio track is written, whole

    static AudioMode keep() { return {}; }
    static AudioMode mute() { return {Kind::mute, {}}; }
    static AudioMode replaceWith(const QString& path) { return {Kind::replace, path}; }
};

struct MediaTimeRange {
    double start = 0;     // seconds
    double duration = 0;  // seconds
    double end() const { return start + duration; }
};

// One export's parameters.
struct VideoExportRequest {
    VideoCodec codec = VideoCodec::h264;
    // Absent: the upright source size (after the stage). A smaller size keeps the lower-left part,
    // a larger one adds black above and to the right.
    std::optional<QSize> outputSize;
    std::optional<qint64> bitRate;  // bits per second, average; ignored for ProRes
    std::optional<float> quality;   // 0…1; H.264 and HEVC only, and only without a bit rate
    std::optional<MediaTimeRange> timeRange;
    AudioMode audio;
    VideoContainer container = VideoContainer::mp4;
};

// What an operation does to the upright picture: a filter fragment (built from numbers only,
// never from text a user or a file supplied) and/or a function called on every frame in the
// encoder's pixel format, with the frame's time in seconds from the start of the output.
struct VideoStage {
    QString filter;
    std::function<void(AVFrame& frame, double seconds)> perFrame;
    // Instead of perFrame, for work most of which needs no other frame: called on every frame in
    // order, it does what must follow the frames' order and returns the rest of the frame's work,
    // which runs on the runner's free threads beside other frames' while a few frames wait in
    // flight. Frames reach the encoder in order all the same. The returned work may throw.
    std::function<std::function<void()>(AVFrame& frame, double seconds)> perFrameThenAside;
};

// The encoder settings a request turns into, for the codec: CRF for a quality, ABR for a bit rate.
struct VideoEncoderSettings {
    QString encoder;  // libx264, libx265, prores_ks
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    std::optional<qint64> bitRate;
    std::optional<qint64> maxRate;
    std::optional<qint64> bufferSize;
    std::optional<int> crf;
    std::optional<int> proResProfile;
};
VideoEncoderSettings videoEncoderSettings(const VideoExportRequest& request);

// The transposition that stands a frame upright for a display matrix's a, b, c, d (each within
// 0.01 of an axis-aligned value), as a filter fragment: "" when it already stands upright or the
// matrix is none of the eight.
QString uprightFilter(double a, double b, double c, double d);

// Re-encodes the first video stream (that is no attached picture) of `source` into `output`'s
// temporary, upright and without a display matrix, through `stage`, in the codec and container
// of the request, with the sound the request asks for. Progress is this file's share: the range
// end in milliseconds and each frame's time. Any read, decode, filter, encode or write error
// fails the file; nothing is committed here (the caller commits the writer).
// Throws OperationError unsupportedInput "No video track in <name>." (and "No audio track found
// in <name>." for a replacement without sound, and for a source or replacement whose timestamps
// jump past what it holds: MediaInput::readPacket), readFailed, engineFailed, writeFailed;
// CancellationError.
void exportVideo(const QString& source, OutputWriter& output, const VideoExportRequest& request,
                 OperationContext& context, const VideoStage& stage = {});

// What every reader of movie frames here shares.
// The first video stream that is no attached picture, or -1.
int firstVideoStream(const AVFormatContext* format);
// a, b, c, d of the stream's display matrix; the identity without one.
std::array<double, 4> displayMatrix(const AVStream* stream);
// A decoder for the stream, refusing a picture past the video limits before decoding anything.
// Throws unsupportedInput ("<name> is too large to process.", "No video track in <name>."), readFailed.
av::CodecPtr openVideoDecoder(const MediaInput& input, int streamIndex);
// Throws unsupportedInput "<name> is too large to process." for a packet whose picture claims
// more than the limits.
void checkVideoPacket(const AVCodecContext& decoder, const AVPacket* packet, const QString& path);
// Untagged HD is BT.709 and untagged range is limited.
void tagUntaggedColour(AVFrame& frame);
// unsupportedInput "No video track in <name>." and "<name> is too large to process.".
[[noreturn]] void throwNoVideo(const QString& path);
[[noreturn]] void throwTooLarge(const QString& path);

// The size the frames are shown at: coded size × sample aspect ratio, turned by the display
// matrix. Throws unsupportedInput "No video track in <name>." and readFailed.
QSizeF orientedVideoSize(const QString& path);

// How long the first video stream really runs (contentLength), none when it has no picture.
// Without a context, reading gives up after 10 seconds. Throws readFailed, CancellationError.
std::optional<double> videoDuration(const QString& path, const OperationContext* context = nullptr);

}  // namespace zintu
