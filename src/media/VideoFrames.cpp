/*
 * Steps forward through one video stream and hands out single pictures as packed RGB. frameAt
 * pulls frames from the decoder through a window of two, held and pending, until the pending one
 * lies past the time asked for, then passes the held one through a libavfilter graph that turns,
 * scales and converts it. nextPictureTime fills the same pending slot, so a frame looked at ahead
 * is not decoded twice. The window and the end flags outlive each call; a seek has to clear them
 * together with the decoder.
 */
#include "media/VideoFrames.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "media/ContentLength.h"
#include "media/MediaInput.h"
#include "media/VideoExport.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zintu {

namespace {

// The two may differ by a rounding of the stream's time base: a frame this close to a requested
// time is the frame at it.
constexpr double kTimeSlack = 1e-6;

}  // namespace

struct VideoFrameReader::State {
    QString path;
    OperationContext& context;
    std::optional<QSize> fitInside;
    std::unique_ptr<MediaInput> input;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    QString upright;
    av::CodecPtr decoder;
    av::PacketPtr packet = av::makePacket();
    av::FramePtr held;     // the last frame at or before the last time asked for
    av::FramePtr pending;  // the first frame after it, decoded already
    bool hasHeld = false;
    bool hasPending = false;
    bool inputDone = false;
    bool decoderDone = false;
    double fileStart = 0;

    // The graph owns source and sink: both pointers die with it and are set again when it is
    // rebuilt.
    av::FilterGraphPtr graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int graphWidth = 0, graphHeight = 0, graphFormat = -1;
    QSize outputSize;

    State(const QString& p, OperationContext& c, std::optional<QSize> box)
        : path(p), context(c), fitInside(box), held(av::makeFrame()), pending(av::makeFrame()) {}

    // A read broken off by cancellation can look like any other error, so cancellation is checked
    // first.
    [[noreturn]] void readFailed(int rc) const {
        context.throwIfCancelled();
        throw OperationError::readFailed(QUrl::fromLocalFile(path), av::errorText(rc));
    }

    double secondsOf(const AVFrame& frame) const {
        // With neither timestamp the frame counts as being at 0. In a time base of 1/16384, a
        // timestamp of 49152 with fileStart 0.5 gives 2.5 seconds.
        int64_t ts = frame.best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frame.pts;
        if (ts == AV_NOPTS_VALUE) return 0;
        return double(ts) * av_q2d(stream->time_base) - fileStart;
    }

    // The next decoded frame into `pending`; false at the end of the stream.
    bool decodeNext() {
        // The decoder is emptied before it is fed: a packet is read only on EAGAIN, since one
        // packet may yield no frame or several.
        for (;;) {
            context.throwIfCancelled();
            int rc = avcodec_receive_frame(decoder.get(), pending.get());
            if (rc >= 0) return true;
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) readFailed(rc);
            if (inputDone) {
                if (decoderDone) return false;
                decoderDone = true;
                // The null packet makes the decoder release the frames it held back for
                // reordering. It is sent once; decoderDone ends the loop should the decoder ask
                // for input again.
                rc = avcodec_send_packet(decoder.get(), nullptr);
                if (rc < 0 && rc != AVERROR_EOF) readFailed(rc);
                continue;
            }
            rc = input->readPacket(packet.get());
            if (rc == AVERROR_EOF) {
                inputDone = true;
                continue;
            }
            if (rc < 0) readFailed(rc);
            // An I/O error can stay on the context even though a packet was returned.
            if (input->format()->pb && input->format()->pb->error < 0) readFailed(input->format()->pb->error);
            if (packet->stream_index == streamIndex) {
                rc = avcodec_send_packet(decoder.get(), packet.get());
                // The decoder holds its own reference, so the packet is released before the result
                // is checked: readFailed does not return.
                av_packet_unref(packet.get());
                if (rc < 0 && rc != AVERROR(EAGAIN)) readFailed(rc);
            } else {
                av_packet_unref(packet.get());
            }
        }
    }

    // The output size for a decoded picture of w × h: the display size, upright, fitted.
    QSize targetSize(int w, int h, AVRational sampleAspect) const {
        // Pixel shape comes first, then the turn, then the box. For example, 720 × 576 with sample
        // aspect 16:15 displays as 768 × 576; a transpose makes it 576 × 768, and a box of 384 ×
        // 384 halves that to 288 × 384.
        double width = w;
        const double height = h;
        if (sampleAspect.num > 0 && sampleAspect.den > 0) width *= av_q2d(sampleAspect);
        QSizeF display(width, height);
        if (upright.startsWith(QStringLiteral("transpose"))) display.transpose();
        if (fitInside && (display.width() > fitInside->width() || display.height() > fitInside->height()))
            display = display.scaled(QSizeF(*fitInside), Qt::KeepAspectRatio);
        // A very narrow picture could round to 0, which the scale filter reads as "keep the
        // input's size".
        return QSize(std::max(1, int(std::lround(display.width()))),
                     std::max(1, int(std::lround(display.height()))));
    }

    void buildGraph(const AVFrame& frame) {
        graph.reset(avfilter_graph_alloc());
        if (!graph) throw std::bad_alloc();
        // The thread count has to be set before the first filter is added.
        graph->nb_threads = 1;
        const AVRational sar =
            frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : AVRational{1, 1};
        int rc = av::addVideoSource(graph.get(), frame, stream->time_base, AVRational{0, 1}, "in", &source);
        if (rc < 0) throw OperationError::engineFailed(QStringLiteral("video-frames"), av::errorText(rc));
        rc = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          graph.get());
        if (rc < 0) throw OperationError::engineFailed(QStringLiteral("video-frames"), av::errorText(rc));
        outputSize = targetSize(frame.width, frame.height, sar);
        // Numbers only: nothing a file says enters the graph as text.
        QString chain = upright.isEmpty() ? QString() : upright + u',';
        // The turn precedes the scaling because outputSize is already upright. The stretched width
        // makes the pixels square, hence setsar=1, and rgb24 gives the three bytes a pixel that
        // convert counts on.
        chain += QStringLiteral("scale=%1:%2:flags=bicubic,setsar=1,format=rgb24")
                     .arg(outputSize.width())
                     .arg(outputSize.height());
        rc = av::linkFilterGraph(graph.get(), {{"in", source}}, sink, chain.toLatin1());
        if (rc < 0) throw OperationError::engineFailed(QStringLiteral("video-frames"), av::errorText(rc));
        graphWidth = frame.width;
        graphHeight = frame.height;
        graphFormat = frame.format;
    }

    RgbFrame convert(AVFrame& frame) {
        // A stream may change size or pixel format midway, and a graph accepts just the kind of
        // frame it was built for.
        if (!graph || frame.width != graphWidth || frame.height != graphHeight || frame.format != graphFormat)
            buildGraph(frame);
        // Keeping the reference leaves the held frame intact, so a later frameAt can convert it
        // again.
        int rc = av_buffersrc_add_frame_flags(source, &frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (rc < 0) throw OperationError::engineFailed(QStringLiteral("video-frames"), av::errorText(rc));
        av::FramePtr out = av::makeFrame();
        rc = av_buffersink_get_frame(sink, out.get());
        if (rc < 0) throw OperationError::engineFailed(QStringLiteral("video-frames"), av::errorText(rc));
        RgbFrame result;
        result.size = QSize(out->width, out->height);
        result.seconds = secondsOf(frame);
        const qsizetype rowBytes = qsizetype(out->width) * 3;
        result.pixels.resize(rowBytes * out->height);
        // Rows are copied one by one because linesize may include padding: a width of 101 needs
        // 303 bytes, while the filter's row may be longer.
        for (int y = 0; y < out->height; ++y)
            std::memcpy(result.pixels.data() + y * rowBytes, out->data[0] + qsizetype(y) * out->linesize[0],
                        size_t(rowBytes));
        return result;
    }
};

VideoFrameReader::VideoFrameReader(const QString& path, OperationContext& context,
                                   std::optional<QSize> fitInside)
    : m_state(std::make_unique<State>(path, context, fitInside)) {
    State& s = *m_state;
    s.input = MediaInput::open(path, MediaInput::Options{.context = &context, .followsTimestamps = true});
    AVFormatContext* format = s.input->format();
    s.streamIndex = firstVideoStream(format);
    if (s.streamIndex < 0) throwNoVideo(path);
    s.stream = format->streams[s.streamIndex];
    const auto [a, b, c, d] = displayMatrix(s.stream);
    s.upright = uprightFilter(a, b, c, d);
    s.fileStart = format->start_time != AV_NOPTS_VALUE ? double(format->start_time) / AV_TIME_BASE : 0.0;
    // The demuxer may then skip the other streams' packets.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != s.streamIndex) format->streams[i]->discard = AVDISCARD_ALL;
    // The export's decoder, threads and limits alike: decoding is most of the work of a still.
    s.decoder = openVideoDecoder(*s.input, s.streamIndex);
}

VideoFrameReader::~VideoFrameReader() = default;

std::optional<double> VideoFrameReader::duration() const {
    return contentLength(m_state->path, ContentStreams::video, &m_state->context);
}

std::optional<RgbFrame> VideoFrameReader::frameAt(double seconds, bool seek) {
    State& s = *m_state;
    if (seek) {
        const AVRational tb = s.stream->time_base;
        const double target = std::max(0.0, seconds) + s.fileStart;
        // Rounding down keeps the seek limit from passing the target: 2.5 seconds with fileStart
        // 0.5 in a time base of 1/16384 gives 49152.
        const int64_t ts = int64_t(std::floor(target / av_q2d(tb)));
        // The key frame at or before the time, then decoding up to it.
        int rc = s.input->seek(s.streamIndex, INT64_MIN, ts, ts);
        // With no key frame to be found before the target, a later one is accepted.
        if (rc < 0) rc = s.input->seek(s.streamIndex, INT64_MIN, ts, INT64_MAX);
        if (rc < 0) s.readFailed(rc);
        // The decoder still holds frames from the old position, and once drained it takes no
        // packets until it is flushed.
        avcodec_flush_buffers(s.decoder.get());
        av_frame_unref(s.held.get());
        av_frame_unref(s.pending.get());
        s.hasHeld = s.hasPending = false;
        s.inputDone = s.decoderDone = false;
    }
    // With frames at 0, 0.04 and 0.08, a request for 0.05 ends with 0.04 held and 0.08 pending; a
    // following request for 0.08 starts from that pending frame.
    for (;;) {
        if (!s.hasPending) {
            if (!s.decodeNext()) break;
            s.hasPending = true;
        }
        if (s.hasHeld && s.secondsOf(*s.pending) > seconds + kTimeSlack) break;
        if (!s.hasHeld && s.secondsOf(*s.pending) > seconds + kTimeSlack) {
            // Before the first frame: the first frame stands for it.
            std::swap(s.held, s.pending);
            s.hasHeld = true;
            s.hasPending = false;
            break;
        }
        // Swapping the pointers moves the frame without a copy; the older picture lands in pending
        // and is released there.
        std::swap(s.held, s.pending);
        av_frame_unref(s.pending.get());
        s.hasHeld = true;
        s.hasPending = false;
    }
    if (!s.hasHeld) return std::nullopt;
    // Past the last frame it is held, as far as the packets read allow.
    if (s.inputDone) s.input->checkReach(seconds);
    return s.convert(*s.held);
}

std::optional<double> VideoFrameReader::nextPictureTime() {
    State& s = *m_state;
    if (!s.hasPending) {
        if (!s.decodeNext()) return std::nullopt;
        s.hasPending = true;
    }
    // This mirrors the test in frameAt, which moves on once the time plus the slack reaches the
    // pending frame: one at 0.08 is given from 0.079999.
    return s.secondsOf(*s.pending) - kTimeSlack;
}

}  // namespace zintu
