/*
 * Turns the first video stream of a file into a new H.264, HEVC or ProRes movie, with its sound
 * kept, replaced or dropped. Export::run settles range, sound and writer, then reads packet by
 * packet: pictures pass through decoder, filter graph, the caller's stage and encoder, while sound
 * is copied or encoded again. The first frame kept builds the graph and opens the video encoder,
 * because size and format come from it. At the end decoder, graph and encoder are drained in that
 * order before the writer finishes.
 */
#include "media/VideoExport.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OperationRunner.h"
#include "framework/OutputWriter.h"
#include "framework/Parallel.h"
#include "media/ContentLength.h"
#include "media/MediaInput.h"
#include "media/MovieWriter.h"
#include "platform/LocalNames.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>

namespace zintu {

// Built once, on first use. videoCodecFromRaw searches this list, so a codec left out of it could
// not be found by its name.
const QList<VideoCodec>& allVideoCodecs() {
    static const QList<VideoCodec> all{VideoCodec::h264, VideoCodec::hevc, VideoCodec::proRes422,
                                       VideoCodec::proRes4444};
    return all;
}

// videoCodecFromRaw compares with these strings exactly, so changing one stops text that holds the
// old one from matching. A value outside the four cases gives an empty string.
QString rawValue(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::h264:
            return QStringLiteral("H.264");
        case VideoCodec::hevc:
            return QStringLiteral("HEVC");
        case VideoCodec::proRes422:
            return QStringLiteral("ProRes 422");
        case VideoCodec::proRes4444:
            return QStringLiteral("ProRes 4444");
    }
    return {};
}

// The match is exact, case included: "HEVC" is found, "hevc" gives nullopt.
std::optional<VideoCodec> videoCodecFromRaw(const QString& raw) {
    for (VideoCodec c : allVideoCodecs())
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

bool isProRes(VideoCodec codec) { return codec == VideoCodec::proRes422 || codec == VideoCodec::proRes4444; }

QString fileExtension(VideoContainer container) {
    return container == VideoContainer::mov ? QStringLiteral("mov") : QStringLiteral("mp4");
}

// ProRes returns from inside the switch, so a bit rate or quality in the request has no effect on
// it. For H.264 and HEVC a positive bit rate wins over a quality; with neither, the rate fields
// keep the defaults of VideoEncoderSettings.
VideoEncoderSettings videoEncoderSettings(const VideoExportRequest& request) {
    VideoEncoderSettings s;
    switch (request.codec) {
        case VideoCodec::h264:
            s.encoder = QStringLiteral("libx264");
            break;
        case VideoCodec::hevc:
            s.encoder = QStringLiteral("libx265");
            break;
        case VideoCodec::proRes422:
            s.encoder = QStringLiteral("prores_ks");
            s.pixelFormat = AV_PIX_FMT_YUV422P10LE;
            s.proResProfile = 2;
            return s;
        case VideoCodec::proRes4444:
            s.encoder = QStringLiteral("prores_ks");
            s.pixelFormat = AV_PIX_FMT_YUVA444P10LE;
            s.proResProfile = 4;
            return s;
    }
    if (request.bitRate && *request.bitRate > 0) {
        // The peak is 15% above the asked rate and the buffer holds two seconds at that rate:
        // 8,000,000 bits a second give a peak of 9,200,000 and a buffer of 16,000,000 bits.
        const qint64 rate = *request.bitRate;
        s.bitRate = rate;
        s.maxRate = qint64(std::llround(double(rate) * 1.15));
        s.bufferSize = rate * 2;
    } else if (request.quality) {
        // A higher quality means a lower CRF, in a straight line: 1.0 gives 8, 0.5 gives 28, 0.2
        // gives 40 and 0 gives 48. HEVC adds 4, and the last clamp keeps its 52 at quality 0 down
        // to 51, the top of the scale.
        const double q = std::clamp(double(*request.quality), 0.0, 1.0);
        const int crf = int(std::lround(40.0 - 40.0 * (q - 0.2)));
        s.crf = std::clamp(crf + (request.codec == VideoCodec::hevc ? 4 : 0), 0, 51);
    }
    return s;
}

// Looks the 2 by 2 part of a display matrix up among the eight quarter turns and mirrorings, and
// returns the filter text that puts the picture upright. (0, 1, -1, 0), for example, gives
// "transpose=clock". The text goes straight into buildGraph's chain, and swapsSides reads its
// beginning.
QString uprightFilter(double a, double b, double c, double d) {
    struct Row {
        double a, b, c, d;
        const char* filter;
    };
    static const Row rows[] = {
        {1, 0, 0, 1, ""},
        {0, 1, -1, 0, "transpose=clock"},
        {-1, 0, 0, -1, "hflip,vflip"},
        {0, -1, 1, 0, "transpose=cclock"},
        {-1, 0, 0, 1, "hflip"},
        {0, 1, 1, 0, "transpose=clock_flip"},
        {1, 0, 0, -1, "vflip"},
        {0, -1, -1, 0, "transpose=cclock_flip"},
    };
    // The numbers come from fixed point, so they are compared with some slack: 65535/65536 still
    // counts as 1.
    const auto near = [](double v, double target) { return std::abs(v - target) < 0.01; };
    for (const Row& r : rows) {
        if (near(a, r.a) && near(b, r.b) && near(c, r.c) && near(d, r.d))
            return QString::fromLatin1(r.filter);
    }
    // A matrix outside the table, such as a turn by 45 degrees or one that also scales, gets no
    // filter, and the picture stays as it is stored.
    return {};
}

// Cover art is stored as a video stream too, marked as an attached picture; it is passed over so
// that a song with a cover does not count as a movie. Returns -1 when nothing else is there, which
// callers must check before using it as an index.
int firstVideoStream(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

[[noreturn]] void throwNoVideo(const QString& path) {
    throw OperationError::unsupportedInput(QStringLiteral("No video track in ") + fileNameOf(path) + u'.');
}

[[noreturn]] void throwTooLarge(const QString& path) {
    throw OperationError::unsupportedInput(fileNameOf(path) + QStringLiteral(" is too large to process."));
}

// Whether every frame header in a JPEG packet claims a picture within the video limits. The
// decoder would refuse a claim past its own limit only as damage, and allocate for one below it.
static bool jpegFramesFit(const uint8_t* data, int size) {
    // Read as int, so that the shifts and comparisons below work on values from 0 to 255.
    const auto at = [&](int i) { return int(data[i]); };
    int i = 0;
    while (i + 1 < size) {
        // Between segments and inside entropy-coded data a marker is 0xFF and a byte other
        // than 0x00 (a stuffed 0xFF) or another 0xFF (fill).
        if (at(i) != 0xFF || at(i + 1) == 0x00 || at(i + 1) == 0xFF) {
            ++i;
            continue;
        }
        const int marker = at(i + 1);
        // Start and end of image, restart markers and TEM stand alone.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            i += 2;
            continue;
        }
        // Fewer than four bytes cannot hold a marker and its length, so there is no further size
        // to read.
        if (i + 4 > size) break;
        // The length is big-endian and counts its own two bytes but not the marker's, so the next
        // segment starts at i + 2 + length. Even a length of 0 moves on by two bytes, so the walk
        // ends on any input.
        const int length = (at(i + 2) << 8) | at(i + 3);
        // Markers C0 to CF start a frame except three: C4 defines Huffman tables, C8 is reserved
        // and CC defines arithmetic coding. Read as frame headers, those would give a size made of
        // unrelated bytes.
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader && i + 9 <= size) {
            // The size follows the length and one byte of sample precision, height first: the
            // bytes 04 38 07 80 mean 1080 high and 1920 wide.
            const int height = (at(i + 5) << 8) | at(i + 6);
            const int width = (at(i + 7) << 8) | at(i + 8);
            if (!fitsVideoLimits(width, height)) return false;
        }
        // A scan's entropy-coded data follows its header and is walked byte by byte.
        i += 2 + length;
    }
    return true;
}

// a, b, c, d of the stream's display matrix; the identity without one.
std::array<double, 4> displayMatrix(const AVStream* stream) {
    const auto* m =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    // Without side data the identity goes to uprightFilter, which answers with no filter.
    if (!m) return {1, 0, 0, 1};
    // The matrix is three by three, stored row by row in 16.16 fixed point, where 65536 stands for
    // 1.0. Entries 0, 1, 3 and 4 are the part that turns and mirrors; the shift and the last
    // column are left out.
    return {m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0};
}

// Checks the claimed size before anything is allocated for it. A codec that has no decoder here is
// reported as a missing video track, while errors from setting up or opening the decoder are
// reported as a failed read of the file. The caller owns the decoder returned.
av::CodecPtr openVideoDecoder(const MediaInput& input, int streamIndex) {
    const AVStream* stream = input.format()->streams[streamIndex];
    if (!fitsVideoLimits(stream->codecpar->width, stream->codecpar->height)) throwTooLarge(input.path());
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throwNoVideo(input.path());
    av::CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw std::bad_alloc();
    const auto failed = [&](int rc) {
        throw OperationError::readFailed(QUrl::fromLocalFile(input.path()), av::errorText(rc));
    };
    int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (rc < 0) failed(rc);
    // Several files run at once; a few threads each keep every core busy without piling up frames.
    // Never fewer than two: with one, the decoder works on the caller's thread and the filters and
    // the encoder wait for every picture, where two let the next picture decode meanwhile.
    decoder->thread_count = std::clamp(QThread::idealThreadCount() / 2, 2, 4);
    // A stream can change its size after the header that was checked above; this limit makes the
    // decoder refuse such a picture itself. It has to be set before the decoder is opened and gets
    // its first packet.
    decoder->max_pixels = kMaxVideoPixels;
    decoder->pkt_timebase = stream->time_base;
    rc = avcodec_open2(decoder.get(), codec, nullptr);
    if (rc < 0) failed(rc);
    return decoder;
}

// Has to run before the packet is sent, since the decoder allocates for the size it finds there. A
// null packet, which drains the decoder, passes, and so does a packet of any codec but Motion
// JPEG.
void checkVideoPacket(const AVCodecContext& decoder, const AVPacket* packet, const QString& path) {
    // Each JPEG frame says its own size, which the stream's parameters need not know.
    if (packet && decoder.codec_id == AV_CODEC_ID_MJPEG && !jpegFramesFit(packet->data, packet->size))
        throwTooLarge(path);
}

// Fills in only what the frame leaves unsaid, so tags from the file stand. An untagged 1280 by 720
// picture becomes BT.709, a 720 by 576 one BT.601 (BT470BG), and one with an HDR transfer curve
// BT.2020 at any size. pushFrame calls it before buildGraph, which reads the matrix tag to set up
// the HDR conversion.
void tagUntaggedColour(AVFrame& frame) {
    // Untagged HD is BT.709, not the scaler's BT.601 default.
    const bool hdr = frame.color_trc == AVCOL_TRC_SMPTE2084 || frame.color_trc == AVCOL_TRC_ARIB_STD_B67;
    if (frame.colorspace == AVCOL_SPC_UNSPECIFIED)
        frame.colorspace = hdr                                          ? AVCOL_SPC_BT2020_NCL
                           : frame.height >= 720 || frame.width >= 1280 ? AVCOL_SPC_BT709
                                                                        : AVCOL_SPC_BT470BG;
    // Video that does not say its range is taken as limited range, 16 to 235 for 8-bit luma; read
    // as full range, blacks would come out grey.
    if (frame.color_range == AVCOL_RANGE_UNSPECIFIED) frame.color_range = AVCOL_RANGE_MPEG;
}

namespace {

// Depends on the table in uprightFilter: the four quarter turns there start with "transpose", the
// flips and the half turn do not and keep width and height as they are.
bool swapsSides(const QString& upright) { return upright.startsWith(QStringLiteral("transpose")); }

// Sound that is decoded and encoded again as AAC: from a codec the container refuses.
struct AudioTranscoder {
    av::CodecPtr decoder;
    av::FilterGraphPtr graph;
    // The graph owns both ends, so these pointers last only as long as it does. They stay null
    // until transcodeAudio meets the first frame it keeps, whose rate, sample format and layout
    // set the graph up.
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    av::FramePtr frame = av::makeFrame();
    av::FramePtr filtered = av::makeFrame();
};

// The sound codecs copied as they are; anything else (Vorbis, Opus, FLAC in MP4…) is encoded
// again, since players seldom take those in these containers.
bool containerTakesSound(VideoContainer container, AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_ALAC:
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3:
            return true;
        // Uncompressed sound is copied into MOV only; for MP4 the same stream takes the way
        // through AudioTranscoder.
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S24BE:
            return container == VideoContainer::mov;
        default:
            return false;
    }
}

// Carries one export and is meant for a single run(). Output, request, context and stage are held
// by reference, so they must outlive it. Apart from the jobs in m_asideQueue, its members are used
// on the thread that calls run(), and m_asideLock guards what those jobs report back.
class Export {
public:
    Export(const QString& source, OutputWriter& output, const VideoExportRequest& request,
           OperationContext& context, const VideoStage& stage)
        : m_sourcePath(source), m_output(output), m_request(request), m_context(context), m_stage(stage) {}

    void run();

private:
    struct AudioSource {
        // Not owned: points at m_input for kept sound, at m_replacement for replaced sound, and
        // stays null when there is none. Comparing it with those two is how run() tells the cases
        // apart.
        MediaInput* input = nullptr;
        int streamIndex = -1;
        AVStream* outStream = nullptr;
        std::unique_ptr<AudioTranscoder> transcoder;
        double origin = 0;          // seconds subtracted from every time to give the output's
        bool trimStart = false;     // drop what starts before the output's zero
        std::optional<double> end;  // in the output's time
        // Set when the range's end is reached or the replacement has been read through; run() may
        // then stop reading before the end of the file.
        bool done = false;
        // Output time in seconds of the last sound passed on. It starts far below zero so that
        // pumpReplacement reads at once, and transcodeAudio uses it for a frame that carries no
        // time.
        double lastWritten = -1e300;
    };

    // Cancellation is asked about first, here and in the two methods below, so that a stopped run
    // ends as cancelled even if an error turned up at the same moment.
    [[noreturn]] void readFailed(const QString& path, int rc) const {
        m_context.throwIfCancelled();
        throw OperationError::readFailed(QUrl::fromLocalFile(path), av::errorText(rc));
    }
    // A decoder refuses a picture past the video limits as it refuses damage: when the stream
    // claims such a picture, that is the cause.
    [[noreturn]] void decodeFailed(int rc) const {
        m_context.throwIfCancelled();
        if (!fitsVideoLimits(m_videoStream->codecpar->width, m_videoStream->codecpar->height))
            throwTooLarge(m_sourcePath);
        readFailed(m_sourcePath, rc);
    }
    [[noreturn]] void engineFailed(const QString& stage, int rc) const {
        m_context.throwIfCancelled();
        throw OperationError::engineFailed(stage, av::errorText(rc));
    }

    void openVideoDecoder();
    void setUpAudio();
    void setUpAudioStream(AudioSource& audio);
    void openMuxer();
    void buildGraph(const AVFrame& first);
    void openEncoder();
    void decodeVideo(const AVPacket* packet);
    void pushFrame(AVFrame* frame);
    void pullFiltered(bool flush);
    void finishAside(av::FramePtr frame, double seconds);
    void encodeFrame(AVFrame* frame, double seconds);
    void encodeOldestAside();
    void writeAudioPacket(AudioSource& audio, AVPacket* packet);
    void transcodeAudio(AudioSource& audio, const AVPacket* packet);
    void pumpReplacement(bool toEnd);

    QString m_sourcePath;
    OutputWriter& m_output;
    const VideoExportRequest& m_request;
    OperationContext& m_context;
    const VideoStage& m_stage;

    std::unique_ptr<MediaInput> m_input;
    std::unique_ptr<MediaInput> m_replacement;
    int m_videoIndex = -1;
    AVStream* m_videoStream = nullptr;
    av::CodecPtr m_decoder;
    av::FilterGraphPtr m_graph;
    AVFilterContext* m_bufferSource = nullptr;
    AVFilterContext* m_bufferSink = nullptr;
    VideoEncoderSettings m_settings;
    QString m_upright;
    double m_sampleAspect = 1.0;

    std::unique_ptr<MovieWriter> m_writer;

    AudioSource m_audio;
    // Start and end of the range in seconds from the first moment of the file, whatever time its
    // container begins at; no end means the whole rest. m_fileStart is that container time,
    // subtracted from every picture's timestamp.
    double m_start = 0;
    double m_fileStart = 0;
    std::optional<double> m_end;
    // Frames handed to the graph and frames handed to the encoder. When the second is still zero
    // at the end, the first helps run() choose which error to throw.
    qint64 m_framesIn = 0;
    qint64 m_framesOut = 0;
    // Output time of the last encoded picture, which pumpReplacement follows with the sound.
    double m_lastVideoTime = 0;
    bool m_videoDone = false;

    // Frames whose work runs aside, oldest first, and the queue that runs it: declared after
    // them, so that its running jobs end before the frames go.
    struct Aside {
        av::FramePtr frame;
        double seconds = 0;
        bool done = false;  // under m_asideLock
        std::exception_ptr error;
    };
    std::mutex m_asideLock;
    // Each entry has its own allocation, and the job working on it holds a reference to it. An
    // entry may be removed only after its done flag is set.
    std::deque<std::unique_ptr<Aside>> m_aside;
    std::optional<parallel::WorkQueue> m_asideQueue;
};

void Export::run() {
    m_input =
        MediaInput::open(m_sourcePath, MediaInput::Options{.context = &m_context, .followsTimestamps = true});
    AVFormatContext* format = m_input->format();
    m_videoIndex = firstVideoStream(format);
    if (m_videoIndex < 0) throwNoVideo(m_sourcePath);
    m_videoStream = format->streams[m_videoIndex];
    m_settings = videoEncoderSettings(m_request);

    const auto [a, b, c, d] = displayMatrix(m_videoStream);
    m_upright = uprightFilter(a, b, c, d);

    if (m_request.timeRange) {
        m_start = std::max(0.0, m_request.timeRange->start);
        m_end = m_request.timeRange->end();
    }
    // Containers may begin at a time other than zero; without this offset a range would be
    // measured from the wrong point.
    m_fileStart = format->start_time != AV_NOPTS_VALUE ? double(format->start_time) / AV_TIME_BASE : 0.0;
    const double containerSeconds = format->duration != AV_NOPTS_VALUE && format->duration > 0
                                        ? double(format->duration) / AV_TIME_BASE
                                        : 0.0;
    // Progress counts milliseconds of source time, as pushFrame reports them, so the total is the
    // range's end and not its length: for 10 s to 15 s it is 15000, and the first report is about
    // 10000.
    const double progressEnd = m_end ? *m_end : containerSeconds;
    m_context.progress().setTotalUnitCount(std::max<qint64>(1, qint64(progressEnd * 1000.0)));

    openVideoDecoder();
    // Has to come before the loop that discards streams, which asks m_audio which sound stream is
    // in use.
    setUpAudio();
    // Only the streams written are read: a sound left out neither costs reading nor has its
    // timestamps held to what the file holds.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != m_videoIndex && !(m_audio.input == m_input.get() && int(i) == m_audio.streamIndex))
            format->streams[i]->discard = AVDISCARD_ALL;

    // Every write goes through the writer's temporary; the codec must suit the container before
    // anything is written.
    openMuxer();

    if (m_start > 0) {
        // In AV_TIME_BASE units, microseconds, on the container's own clock: a start of 2.5 s in a
        // file that begins at 0.1 s gives 2,600,000.
        const int64_t target =
            int64_t(m_start * AV_TIME_BASE) + (format->start_time != AV_NOPTS_VALUE ? format->start_time : 0);
        // The target is also the upper bound, so reading resumes at or before the range's start.
        // Landing later would lose the key frame that the first wanted pictures are built from;
        // what comes before the start is decoded and then dropped in pushFrame.
        const int rc = m_input->seek(-1, INT64_MIN, target, target);
        if (rc < 0) readFailed(m_sourcePath, rc);
    }

    av::PacketPtr packet = av::makePacket();
    for (;;) {
        m_context.throwIfCancelled();
        // Past the range's end there is nothing left to read, but sound from the same file may lie
        // behind the picture in it, so both have to be done. A replacement has its own input and
        // does not hold this loop.
        if (m_videoDone && (m_audio.done || m_audio.input != m_input.get())) break;
        const int rc = m_input->readPacket(packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) readFailed(m_sourcePath, rc);
        if (format->pb && format->pb->error < 0) readFailed(m_sourcePath, format->pb->error);
        if (packet->stream_index == m_videoIndex) {
            // Once the range's end is reached, pictures are skipped undecoded while the sound
            // catches up.
            if (!m_videoDone) decodeVideo(packet.get());
        } else if (m_audio.input == m_input.get() && packet->stream_index == m_audio.streamIndex &&
                   !m_audio.done) {
            if (m_audio.transcoder)
                transcodeAudio(m_audio, packet.get());
            else
                writeAudioPacket(m_audio, packet.get());
        }
        av_packet_unref(packet.get());
        // Without sound both pointers are null and compare equal, so the second test is needed to
        // keep pumpReplacement from using a missing input.
        if (m_audio.input == m_replacement.get() && m_replacement) pumpReplacement(false);
    }
    // A demuxer may report a plain end of file after a read has failed. Without this check, a
    // movie cut short by a disk error would be written as if it were complete.
    if (format->pb && format->pb->error < 0) readFailed(m_sourcePath, format->pb->error);
    // A null packet makes the decoder give the pictures it still holds back for reordering. If the
    // range's end has been passed, those lie beyond it and are not wanted.
    if (!m_videoDone) decodeVideo(nullptr);
    // The graph exists only once a frame has been kept.
    if (m_graph) pullFiltered(true);
    if (m_framesOut == 0) {
        // With an end set and no frame inside the range, the range is to blame; in the other cases
        // the file gave no usable picture.
        if (m_end && m_framesIn == 0)
            throw OperationError::unsupportedInput(QStringLiteral("That range is empty."));
        throw OperationError::readFailed(QUrl::fromLocalFile(m_sourcePath),
                                         QStringLiteral("No video frames"));
    }
    // Drains the encoder. It comes after the check above because the encoder is opened only
    // together with the graph, by the first frame.
    m_writer->encodeVideo(nullptr);

    // Only sound that is encoded again holds something back here; copied packets went to the
    // writer as they were read.
    if (m_audio.input == m_input.get() && m_audio.transcoder) transcodeAudio(m_audio, nullptr);
    if (m_audio.input == m_replacement.get() && m_replacement) pumpReplacement(true);

    m_writer->finish();
}

void Export::openVideoDecoder() { m_decoder = zintu::openVideoDecoder(*m_input, m_videoIndex); }

// Fills m_audio, or leaves its input null for no sound. A source without sound is fine when the
// sound is to be kept, but a replacement without any is an error, since the caller asked for it by
// name.
void Export::setUpAudio() {
    switch (m_request.audio.kind) {
        case AudioMode::Kind::mute:
            return;
        case AudioMode::Kind::keep: {
            const int index = m_input->firstAudioStream();
            if (index < 0) return;
            m_audio.input = m_input.get();
            m_audio.streamIndex = index;
            // For the range 10 s to 15 s of a file that begins at 0.5 s, the origin is 10.5 and
            // the end 5: sound stamped 12.5 s lands at 2 s in the output.
            m_audio.origin = m_fileStart + m_start;
            m_audio.trimStart = m_start > 0;
            if (m_end) m_audio.end = *m_end - m_start;
            return;
        }
        case AudioMode::Kind::replace: {
            m_replacement =
                MediaInput::open(m_request.audio.replacement,
                                 MediaInput::Options{.context = &m_context, .followsTimestamps = true});
            const int index = m_replacement->firstAudioStream();
            if (index < 0)
                throw OperationError::unsupportedInput(QStringLiteral("No audio track found in ") +
                                                       fileNameOf(m_request.audio.replacement) + u'.');
            m_audio.input = m_replacement.get();
            m_audio.streamIndex = index;
            const AVFormatContext* f = m_replacement->format();
            // The replacement plays from its own beginning at the output's zero, wherever the
            // range starts in the movie.
            m_audio.origin = f->start_time != AV_NOPTS_VALUE ? double(f->start_time) / AV_TIME_BASE : 0.0;
            return;
        }
    }
}

// Sound is added after the writer exists, because setUpAudioStream asks its muxer which codecs it
// accepts. The video is added later, by openEncoder.
void Export::openMuxer() {
    m_writer =
        std::make_unique<MovieWriter>(m_output, m_request.container, m_request.codec, m_settings, m_context);
    if (m_audio.input) setUpAudioStream(m_audio);
}

// Decides between copying the sound and encoding it again, and adds the matching stream to the
// writer. Copying needs both the list in containerTakesSound and the muxer itself to accept the
// codec.
void Export::setUpAudioStream(AudioSource& audio) {
    const AVStream* in = audio.input->format()->streams[audio.streamIndex];
    const bool copyable =
        containerTakesSound(m_request.container, in->codecpar->codec_id) &&
        avformat_query_codec(m_writer->muxer()->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1;
    if (copyable) {
        audio.outStream = m_writer->addCopiedSound(in->codecpar, in->time_base);
        return;
    }
    // The container refuses the codec: the sound is encoded again rather than left out.
    checkSoundShape(audio.input->path(), in->codecpar->sample_rate, in->codecpar->ch_layout.nb_channels);
    auto t = std::make_unique<AudioTranscoder>();
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder)
        throw OperationError::readFailed(QUrl::fromLocalFile(audio.input->path()),
                                         QStringLiteral("Can't decode this audio track"));
    t->decoder.reset(avcodec_alloc_context3(decoder));
    if (!t->decoder) throw std::bad_alloc();
    int rc = avcodec_parameters_to_context(t->decoder.get(), in->codecpar);
    if (rc < 0) readFailed(audio.input->path(), rc);
    t->decoder->pkt_timebase = in->time_base;
    rc = avcodec_open2(t->decoder.get(), decoder, nullptr);
    if (rc < 0) readFailed(audio.input->path(), rc);

    // More than two channels are mixed down to stereo, and an unknown count of 0 becomes mono. A
    // rate that is unknown or above 96000 Hz, the highest AAC has, becomes 48000: sound at 192 kHz
    // in 5.1 comes out as 48 kHz stereo.
    const int channels = std::clamp(t->decoder->ch_layout.nb_channels, 1, 2);
    int rate = t->decoder->sample_rate > 0 ? t->decoder->sample_rate : 48000;
    if (rate > 96000) rate = 48000;
    audio.outStream = m_writer->addEncodedSound(rate, channels);
    // Handed over last, when everything is open: a transcoder being there is what sends packets to
    // transcodeAudio and not to writeAudioPacket.
    audio.transcoder = std::move(t);
}

// One packet may give no frame, one or several, so frames are taken until the decoder asks for
// more input. A null packet starts the draining, which ends with AVERROR_EOF.
void Export::decodeVideo(const AVPacket* packet) {
    checkVideoPacket(*m_decoder, packet, m_sourcePath);
    int rc = avcodec_send_packet(m_decoder.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF) decodeFailed(rc);
    av::FramePtr frame = av::makeFrame();
    for (;;) {
        rc = avcodec_receive_frame(m_decoder.get(), frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) decodeFailed(rc);
        // The decoder can hand out a damaged picture without returning an error. Such a picture
        // ends the export and is not written.
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            decodeFailed(AVERROR_INVALIDDATA);
        // After the range's end the loop still takes the remaining frames and drops them, which
        // leaves the decoder empty.
        if (!m_videoDone) pushFrame(frame.get());
        av_frame_unref(frame.get());
    }
}

void Export::pushFrame(AVFrame* frame) {
    const AVRational tb = m_videoStream->time_base;
    // The decoder's best guess comes first, as it copes with missing or disordered timestamps;
    // then the frame's own time, and zero if there is neither.
    int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts == AV_NOPTS_VALUE) ts = 0;
    const double seconds = double(ts) * av_q2d(tb) - m_fileStart;
    // A range keeps the frames that start inside it; times count from its start.
    if (seconds < m_start - 1e-6) return;
    // The microsecond of slack keeps rounding from deciding: a frame exactly at the end that
    // computes as 4.9999999 s for 5 s still counts as outside. Frames leave the decoder in display
    // order, so the first one past the end finishes the picture.
    if (m_end && seconds >= *m_end - 1e-6) {
        m_videoDone = true;
        return;
    }
    m_context.progress().setCompletedUnitCount(qint64(std::max(0.0, seconds) * 1000.0));
    // Moves the frame to the output's clock in the stream's own ticks. With a time base of 1/600,
    // a file start of 0.5 s and a range start of 10 s, 6300 ticks come off, so a frame at 6600
    // goes to 300, half a second in.
    frame->pts = ts - int64_t(std::llround((m_fileStart + m_start) / av_q2d(tb)));
    tagUntaggedColour(*frame);
    if (!m_graph) buildGraph(*frame);
    ++m_framesIn;
    // The graph takes a reference of its own; the frame stays with decodeVideo, which releases it
    // and uses it again.
    const int rc = av_buffersrc_add_frame_flags(m_bufferSource, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
    // Taking the results after each frame keeps finished pictures from piling up in the graph.
    pullFiltered(false);
}

// Builds the filter chain from the first kept frame and then opens the encoder to match what comes
// out. The graph owns the source and the sink, whose pointers are kept for feeding and reading it.
void Export::buildGraph(const AVFrame& first) {
    m_graph.reset(avfilter_graph_alloc());
    if (!m_graph) throw std::bad_alloc();
    m_graph->nb_threads = 1;
    const AVRational tb = m_videoStream->time_base;
    AVRational sar = first.sample_aspect_ratio;
    // A missing or invalid pixel aspect counts as square pixels.
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    m_sampleAspect = av_q2d(sar);
    int rc = av::addVideoSource(m_graph.get(), first, tb,
                                av_guess_frame_rate(m_input->format(), m_videoStream, nullptr), "in",
                                &m_bufferSource);
    if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
    rc = avfilter_graph_create_filter(&m_bufferSink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                      nullptr, m_graph.get());
    if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);

    // The order matters. Pixel aspect is evened out before the turn, because it describes the
    // stored sides; the turn comes before the caller's filter and the output size, so both work on
    // an upright picture.
    QStringList chain;
    // HDR is mapped to SDR before anything else sees it.
    // HDR is mapped to SDR before anything else sees it; what the file leaves unsaid is BT.2020,
    // which every HDR format uses.
    if (first.color_trc == AVCOL_TRC_SMPTE2084 || first.color_trc == AVCOL_TRC_ARIB_STD_B67) {
        QString in = QStringLiteral("tin=") + (first.color_trc == AVCOL_TRC_SMPTE2084
                                                   ? QStringLiteral("smpte2084")
                                                   : QStringLiteral("arib-std-b67"));
        if (first.color_primaries == AVCOL_PRI_UNSPECIFIED) in += QStringLiteral(":pin=2020");
        // Holds for untagged HDR as well, since tagUntaggedColour has already filled in the
        // matrix.
        if (first.colorspace == AVCOL_SPC_BT2020_NCL) in += QStringLiteral(":min=2020_ncl");
        // The tonemap filter works on linear light in floating point, so the picture goes to
        // linear gbrpf32le first, has its highlights compressed there, and returns to BT.709 in
        // limited range.
        chain << QStringLiteral(
                     "zscale=%1:t=linear:npl=100:p=2020:m=2020_ncl,format=gbrpf32le,zscale=p=bt709,"
                     "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv")
                     .arg(in);
    }
    // Only the width changes: 720 stored columns with an aspect of 64:45 become 1024.
    if (sar.num != sar.den)
        chain << QStringLiteral("scale=trunc(iw*%1/%2):ih,setsar=1").arg(sar.num).arg(sar.den);
    if (!m_upright.isEmpty()) chain << m_upright;
    if (!m_stage.filter.isEmpty()) chain << m_stage.filter;
    if (m_request.outputSize) {
        // The picture is fitted by cutting and filling, not by scaling, anchored at the bottom
        // left. A 1920 by 1080 picture in an output of 1280 by 1280 keeps its left 1280 columns
        // and gets 200 empty rows on top. The commas inside min() are escaped because a bare comma
        // would start the next filter.
        const int w = std::max(1, m_request.outputSize->width());
        const int h = std::max(1, m_request.outputSize->height());
        chain << QStringLiteral("crop=min(iw\\,%1):min(ih\\,%2):0:ih-min(ih\\,%2)").arg(w).arg(h)
              << QStringLiteral("pad=%1:%2:0:oh-ih").arg(w).arg(h);
    }
    // Subsampled chroma needs even sides: an odd size loses its top row or its right column.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(m_settings.pixelFormat);
    // The descriptor gives the subsampling as powers of two. 4:2:0 needs both sides even, so 1921
    // by 1081 becomes 1920 by 1080; 4:2:2 needs only the width, giving 1920 by 1081; 4:4:4 skips
    // the step.
    const bool evenWidth = desc->log2_chroma_w > 0;
    const bool evenHeight = desc->log2_chroma_h > 0;
    if (evenWidth || evenHeight)
        chain << QStringLiteral("crop=%1:%2:0:%3")
                     .arg(evenWidth ? QStringLiteral("trunc(iw/2)*2") : QStringLiteral("iw"),
                          evenHeight ? QStringLiteral("trunc(ih/2)*2") : QStringLiteral("ih"),
                          evenHeight ? QStringLiteral("ih-trunc(ih/2)*2") : QStringLiteral("0"));
    // Whatever came before, the picture leaves as BT.709 in limited range and in the encoder's
    // pixel format.
    chain
        << QStringLiteral("scale=out_color_matrix=bt709:out_range=tv")
        << QStringLiteral("format=%1").arg(QString::fromLatin1(av_get_pix_fmt_name(m_settings.pixelFormat)));
    const QByteArray description = chain.join(u',').toLatin1();

    rc = av::linkFilterGraph(m_graph.get(), {{"in", m_bufferSource}}, m_bufferSink, description);
    if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
    // Only the linked graph knows the final size, format, time base and rate, so the encoder
    // cannot be opened sooner.
    openEncoder();
}

void Export::openEncoder() {
    AVRational rate = av_buffersink_get_frame_rate(m_bufferSink);
    // The filters may leave the frame rate unknown; the container's own estimate then takes its
    // place.
    if (rate.num <= 0 || rate.den <= 0) rate = av_guess_frame_rate(m_input->format(), m_videoStream, nullptr);
    m_writer->openVideo(av_buffersink_get_w(m_bufferSink), av_buffersink_get_h(m_bufferSink),
                        AVPixelFormat(av_buffersink_get_format(m_bufferSink)),
                        av_buffersink_get_time_base(m_bufferSink), rate);
}

// Takes every picture the graph has ready, runs the caller's stage on it and passes it to the
// encoder. With flush, the graph is told that no more input comes, so it gives up what it held,
// and the jobs still aside are waited for.
void Export::pullFiltered(bool flush) {
    if (flush) {
        const int rc = av_buffersrc_add_frame(m_bufferSource, nullptr);
        if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
    }
    av::FramePtr out = av::makeFrame();
    const AVRational tb = av_buffersink_get_time_base(m_bufferSink);
    for (;;) {
        const int rc = av_buffersink_get_frame(m_bufferSink, out.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) engineFailed(QStringLiteral("video-filter"), rc);
        // pushFrame has already moved the times, so these seconds count from the start of the
        // output.
        const double seconds = out->pts != AV_NOPTS_VALUE ? double(out->pts) * av_q2d(tb) : 0.0;
        // The decoder may still be using the same buffer to predict later pictures. The stage
        // draws into the frame, so it needs a copy of its own wherever the buffer is shared.
        if (m_stage.perFrame || m_stage.perFrameThenAside) {
            const int w = av_frame_make_writable(out.get());
            if (w < 0) engineFailed(QStringLiteral("video-filter"), w);
        }
        // When a stage has both functions, this one is used and perFrame is not called.
        if (m_stage.perFrameThenAside) {
            av::FramePtr frame = av::makeFrame();
            av_frame_move_ref(frame.get(), out.get());
            finishAside(std::move(frame), seconds);
        } else {
            if (m_stage.perFrame) m_stage.perFrame(*out, seconds);
            encodeFrame(out.get(), seconds);
            av_frame_unref(out.get());
        }
        m_context.throwIfCancelled();
    }
    // The last pictures may still be in work. They must be encoded before run() looks at
    // m_framesOut and drains the encoder.
    if (flush)
        while (!m_aside.empty()) encodeOldestAside();
}

void Export::encodeFrame(AVFrame* frame, double seconds) {
    // The decoder leaves the source's frame type here, and libx264 and libx265 take it as an
    // order. Cleared, it lets the encoder place its own key frames.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    m_writer->encodeVideo(frame);
    ++m_framesOut;
    m_lastVideoTime = seconds;
}

void Export::finishAside(av::FramePtr frame, double seconds) {
    // The ordered part and the encoder set the pace: beyond a few frames in flight, more would
    // mostly hold memory, a whole picture each.
    constexpr int kInFlight = 3;
    // Made for the first frame that needs it, with a size between 1 and 3: a limit of 2 files at
    // once gives 2, a limit of 8 gives 3.
    if (!m_asideQueue)
        m_asideQueue.emplace(
            std::min(kInFlight, std::max(1, OperationRunner::shared().maxConcurrentFiles())));
    // The stage's first part runs here, in picture order, and returns the rest of its work, which
    // may overlap with that of other pictures. An empty function means that nothing is left to do.
    std::function<void()> rest = m_stage.perFrameThenAside(*frame, seconds);
    auto aside = std::make_unique<Aside>();
    aside->frame = std::move(frame);
    aside->seconds = seconds;
    Aside& posted = *aside;
    // The entry has to be in the list before the job is posted, because the job writes its result
    // there. The reference taken above stays valid when the pointer is moved.
    m_aside.push_back(std::move(aside));
    m_asideQueue->post([this, &posted, rest = std::move(rest)] {
        // An exception must not leave the job, so it is kept with its picture, and
        // encodeOldestAside throws it again on the thread that runs the export.
        std::exception_ptr error;
        try {
            if (rest) rest();
        } catch (...) {
            error = std::current_exception();
        }
        // Setting done is the job's last touch of the entry: once the lock is released, the other
        // thread may encode the frame and remove it.
        const std::lock_guard guard(m_asideLock);
        posted.error = error;
        posted.done = true;
    });
    while (m_aside.size() > size_t(kInFlight)) encodeOldestAside();
}

// Takes from the front only, so pictures reach the encoder in order even when a later one is
// finished first. The list must not be empty.
void Export::encodeOldestAside() {
    Aside& oldest = *m_aside.front();
    // The second function keeps a cancelled run from waiting for a slow picture: it throws out of
    // the wait, and the entry stays in the list for its job.
    m_asideQueue->waitUntil(
        [&] {
            const std::lock_guard guard(m_asideLock);
            return oldest.done;
        },
        [&] { m_context.throwIfCancelled(); });
    if (oldest.error) std::rethrow_exception(oldest.error);
    encodeFrame(oldest.frame.get(), oldest.seconds);
    // Removed last, since oldest refers to this entry and its frame is in use until the encoder
    // call returns.
    m_aside.pop_front();
}

// Copies one packet undecoded, with its times moved to the output's clock. A packet is kept or
// dropped whole, so a cut falls on a packet border and not on an exact sample.
void Export::writeAudioPacket(AudioSource& audio, AVPacket* packet) {
    const AVStream* in = audio.input->format()->streams[audio.streamIndex];
    // Sound packets are not reordered, so the decoding time can stand in for a missing
    // presentation time.
    if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
    if (packet->pts != AV_NOPTS_VALUE) {
        const double seconds = double(packet->pts) * av_q2d(in->time_base) - audio.origin;
        // Sound in whole packets: those that start inside the range.
        if (audio.end && seconds >= *audio.end - 1e-6) {
            // Sound packets come in time order, so the first one at or past the end finishes the
            // sound.
            audio.done = true;
            return;
        }
        if (audio.trimStart && seconds < -1e-6) return;
        audio.lastWritten = seconds;
    }
    // The shift is in the stream's ticks: an origin of 10.5 s at 1/48000 is 504,000. Both times
    // move by the same amount, which keeps the distance between them.
    const int64_t shift = int64_t(std::llround(audio.origin / av_q2d(in->time_base)));
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
    m_writer->writePacket(packet, audio.outStream->index, in->time_base);
}

// Decodes one packet, brings the sound to the encoder's rate and layout, and encodes it. A null
// packet drains decoder, graph and encoder in turn, and must be the last call for this sound.
void Export::transcodeAudio(AudioSource& audio, const AVPacket* packet) {
    AudioTranscoder& t = *audio.transcoder;
    const AVCodecContext* encoder = m_writer->soundEncoder();
    const AVStream* in = audio.input->format()->streams[audio.streamIndex];
    int rc = avcodec_send_packet(t.decoder.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF) engineFailed(QStringLiteral("audio-decode"), rc);
    for (;;) {
        rc = avcodec_receive_frame(t.decoder.get(), t.frame.get());
        // The usual way out: the decoder wants another packet. Only the end of the stream, after a
        // null packet, leads on to the draining below the loop.
        if (rc == AVERROR(EAGAIN)) return;
        if (rc == AVERROR_EOF) break;
        if (rc < 0) engineFailed(QStringLiteral("audio-decode"), rc);
        // Shape and budget are checked for each frame before it is resampled, because a frame may
        // differ from what the stream's header said. Frames that the range drops are counted too.
        checkSoundShape(audio.input->path(), t.frame->sample_rate, t.frame->ch_layout.nb_channels);
        audio.input->spendSound(*t.frame, encoder->sample_rate, encoder->ch_layout.nb_channels);
        int64_t ts = t.frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = t.frame->pts;
        // A frame without a time is placed where the last one began. Before any sound has been
        // kept that is far below zero, so a trimmed start drops it.
        const double seconds =
            ts != AV_NOPTS_VALUE ? double(ts) * av_q2d(in->time_base) - audio.origin : audio.lastWritten;
        const bool before = audio.trimStart && seconds < -1e-6;
        const bool after = audio.end && seconds >= *audio.end - 1e-6;
        // The loop goes on after this, so that the decoder is emptied of the frames it still has.
        if (after) audio.done = true;
        if (!before && !after) {
            audio.lastWritten = seconds;
            if (!t.graph) {
                t.graph.reset(avfilter_graph_alloc());
                if (!t.graph) throw std::bad_alloc();
                char layout[128] = {0};
                av_channel_layout_describe(&t.frame->ch_layout, layout, sizeof layout);
                // Such a layout knows its number of channels but not their places, and its
                // description would not name a layout the source filter can use. The default for
                // the number is taken: two channels become stereo.
                if (t.frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                    AVChannelLayout def{};
                    av_channel_layout_default(&def, t.frame->ch_layout.nb_channels);
                    av_channel_layout_describe(&def, layout, sizeof layout);
                    av_channel_layout_uninit(&def);
                }
                // The time base is one sample, so timestamps in this graph count samples at the
                // sound's own rate.
                const QString args =
                    QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=%2:channel_layout=%3")
                        .arg(t.frame->sample_rate)
                        .arg(QString::fromLatin1(av_get_sample_fmt_name(AVSampleFormat(t.frame->format))),
                             QString::fromLatin1(layout));
                rc = avfilter_graph_create_filter(&t.source, avfilter_get_by_name("abuffer"), "in",
                                                  args.toLatin1().constData(), nullptr, t.graph.get());
                if (rc < 0) engineFailed(QStringLiteral("audio"), rc);
                rc = avfilter_graph_create_filter(&t.sink, avfilter_get_by_name("abuffersink"), "out",
                                                  nullptr, nullptr, t.graph.get());
                if (rc < 0) engineFailed(QStringLiteral("audio"), rc);
                char outLayout[64] = {0};
                av_channel_layout_describe(&encoder->ch_layout, outLayout, sizeof outLayout);
                const QByteArray description =
                    QStringLiteral("aresample=%1,aformat=sample_fmts=fltp:sample_rates=%1:channel_layouts=%2")
                        .arg(encoder->sample_rate)
                        .arg(QString::fromLatin1(outLayout))
                        .toLatin1();
                rc = av::linkFilterGraph(t.graph.get(), {{"in", t.source}}, t.sink, description);
                if (rc < 0) engineFailed(QStringLiteral("audio"), rc);
                // AAC takes frames of a fixed length, whatever size the source's codec uses. The
                // sink regroups the samples to that length, and only the last frame may be
                // shorter.
                av_buffersink_set_frame_size(t.sink, encoder->frame_size);
            }
            // In samples from the output's zero: half a second at 44100 Hz is 22050.
            t.frame->pts =
                ts != AV_NOPTS_VALUE ? int64_t(std::llround(seconds * t.frame->sample_rate)) : AV_NOPTS_VALUE;
            // A long frame goes through in slices, with the encoder fed after each one, so the
            // resampled sound of the whole frame does not have to be held at once.
            const int step = av::samplesPerSlice(t.frame->sample_rate, encoder->sample_rate);
            for (int offset = 0; offset < t.frame->nb_samples; offset += step) {
                const int count = std::min(step, t.frame->nb_samples - offset);
                av::FramePtr part;
                if (count < t.frame->nb_samples) {
                    part = av::audioSlice(*t.frame, offset, count);
                    // One sample is one tick here, so a slice's time is the frame's time plus its
                    // offset.
                    part->pts = t.frame->pts != AV_NOPTS_VALUE ? t.frame->pts + offset : AV_NOPTS_VALUE;
                }
                // The graph takes over whichever frame it is given. The whole frame is passed on
                // only when it fits into a single slice, so no later slice needs its data.
                rc = av_buffersrc_add_frame(t.source, part ? part.get() : t.frame.get());
                if (rc < 0) engineFailed(QStringLiteral("audio"), rc);
                while ((rc = av_buffersink_get_frame(t.sink, t.filtered.get())) >= 0) {
                    m_writer->encodeSound(t.filtered.get());
                    av_frame_unref(t.filtered.get());
                }
                // Running out of output is the normal end of the loop above; other codes are
                // failures of the graph.
                if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) engineFailed(QStringLiteral("audio"), rc);
            }
        }
        av_frame_unref(t.frame.get());
    }
    // End of the sound: the graph and the encoder give what they hold.
    if (t.graph) {
        // A null frame marks the end of the input, and the resampler and the sink then give up
        // what they held, the last short frame among it.
        rc = av_buffersrc_add_frame(t.source, nullptr);
        if (rc < 0) engineFailed(QStringLiteral("audio"), rc);
        while ((rc = av_buffersink_get_frame(t.sink, t.filtered.get())) >= 0) {
            m_writer->encodeSound(t.filtered.get());
            av_frame_unref(t.filtered.get());
        }
    }
    // Runs even when no frame was kept and there is no graph, so that the encoder is closed off in
    // either case.
    m_writer->encodeSound(nullptr);
}

// Reads the replacement alongside the movie. With the last picture at 4 s it goes on until the
// sound reaches 5 s; with toEnd it reads to the end of the replacement.
void Export::pumpReplacement(bool toEnd) {
    AudioSource& audio = m_audio;
    if (audio.done) return;
    av::PacketPtr packet = av::makePacket();
    // Keeps the sound no further ahead of the picture than a second, so neither waits in memory.
    while (toEnd || audio.lastWritten < m_lastVideoTime + 1.0) {
        m_context.throwIfCancelled();
        const int rc = m_replacement->readPacket(packet.get());
        if (rc == AVERROR_EOF) {
            // Draining here and setting done together makes the final call from run() return at
            // once, so the transcoder is not drained twice.
            if (audio.transcoder) transcodeAudio(audio, nullptr);
            audio.done = true;
            return;
        }
        if (rc < 0) readFailed(m_replacement->path(), rc);
        if (packet->stream_index == audio.streamIndex) {
            if (audio.transcoder)
                transcodeAudio(audio, packet.get());
            else
                writeAudioPacket(audio, packet.get());
        }
        av_packet_unref(packet.get());
    }
}

}  // namespace

void exportVideo(const QString& source, OutputWriter& output, const VideoExportRequest& request,
                 OperationContext& context, const VideoStage& stage) {
    av::quietLogging();
    // The Export is a temporary: when run() throws, its destruction still ends the jobs and frees
    // the codecs before the error reaches the caller.
    Export(source, output, request, context, stage).run();
}

// Gives the size the picture has once it is upright and its pixels are square, from the stream's
// parameters alone, with no frame decoded. The reading is limited to five seconds.
QSizeF orientedVideoSize(const QString& path) {
    auto input = MediaInput::open(path, MediaInput::Options{.timeLimit = std::chrono::milliseconds(5000)});
    const int index = firstVideoStream(input->format());
    if (index < 0) throwNoVideo(path);
    const AVStream* stream = input->format()->streams[index];
    double w = stream->codecpar->width;
    const double h = stream->codecpar->height;
    const AVRational sar = stream->codecpar->sample_aspect_ratio;
    // Cut down to a whole number as the scale step in buildGraph does it: 1440 columns with an
    // aspect of 4:3 become 1920.
    if (sar.num > 0 && sar.den > 0) w = std::trunc(w * sar.num / sar.den);
    const auto [a, b, c, d] = displayMatrix(stream);
    // The aspect is applied before the sides are swapped, because it belongs to the stored width:
    // 1440 by 1080 at 4:3 with a quarter turn is reported as 1080 by 1920.
    if (swapsSides(uprightFilter(a, b, c, d))) return QSizeF(h, w);
    return QSizeF(w, h);
}

std::optional<double> videoDuration(const QString& path, const OperationContext* context) {
    // Without a run to stop it, a file that cannot be read in good time has no length.
    return contentLength(path, ContentStreams::video, context,
                         context ? std::chrono::milliseconds(0) : std::chrono::milliseconds(10000));
}

}  // namespace zintu
