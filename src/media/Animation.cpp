#include "media/Animation.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "framework/SpillFile.h"
#include "media/ContentLength.h"
#include "media/MediaInput.h"
#include "media/MovieWriter.h"
#include "media/VideoExport.h"
#include "platform/LocalNames.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <QFileInfo>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace zintu {

namespace {

constexpr AVRational kCentiseconds{1, 100};

// Ahead of each scaled frame's BGRA rows in the spool.
struct SpooledFrame {
    int width = 0;
    int height = 0;
    int64_t pts = 0;
    int64_t end = 0;  // where the next frame begins, in centiseconds
};

// A picture shown at `count` sampled times in a row, handed on once.
using Emit = std::function<void(AVFrame&, int64_t count)>;

[[noreturn]] void engineFailed(const OperationContext& context, int rc) {
    context.throwIfCancelled();
    throw OperationError::engineFailed(QStringLiteral("video-filter"), av::errorText(rc));
}

AVFilterContext* bufferSource(AVFilterGraph* graph, const AVFrame& first, AVRational timeBase,
                              const char* name, const OperationContext& context) {
    AVFilterContext* source = nullptr;
    const int rc = av::addVideoSource(graph, first, timeBase, AVRational{0, 1}, name, &source);
    if (rc < 0) engineFailed(context, rc);
    return source;
}

// One decode of the movie, handing each sampled picture on in order.
class Sampler {
public:
    // `length`: how long the stream really runs (contentLength), the times' bound.
    Sampler(const QString& path, double step, double length, OperationContext& context)
        : m_step(step), m_context(context), m_duration(length) {
        m_input = MediaInput::open(path, MediaInput::Options{.context = &context, .followsTimestamps = true});
        AVFormatContext* f = m_input->format();
        m_video = firstVideoStream(f);
        if (m_video < 0) throwNoVideo(path);
        // The pictures alone are read: the sound is never shown, nor its timestamps followed.
        for (unsigned i = 0; i < f->nb_streams; ++i)
            if (int(i) != m_video) f->streams[i]->discard = AVDISCARD_ALL;
        m_start = f->start_time != AV_NOPTS_VALUE ? double(f->start_time) / AV_TIME_BASE : 0.0;
        m_decoder = openVideoDecoder(*m_input, m_video);
        const auto [a, b, c, d] = displayMatrix(f->streams[m_video]);
        m_upright = uprightFilter(a, b, c, d);
    }

    QString upright() const { return m_upright; }

    void run(const Emit& emit) {
        AVFormatContext* format = m_input->format();
        av::PacketPtr packet = av::makePacket();
        for (;;) {
            m_context.throwIfCancelled();
            const int rc = m_input->readPacket(packet.get());
            if (rc == AVERROR_EOF) break;
            if (rc < 0) readFailed(rc);
            if (packet->stream_index == m_video) decode(packet.get(), emit);
            av_packet_unref(packet.get());
        }
        if (format->pb && format->pb->error < 0) readFailed(format->pb->error);
        decode(nullptr, emit);
        // The times past the last frame show the last frame, as far as the packets allow.
        if (m_previous && m_t < m_duration) m_input->checkReach(m_duration);
        if (m_previous) holdUntil(*m_previous, std::numeric_limits<double>::infinity(), emit);
    }

private:
    [[noreturn]] void readFailed(int rc) const {
        m_context.throwIfCancelled();
        throw OperationError::readFailed(QUrl::fromLocalFile(m_input->path()), av::errorText(rc));
    }

    // The times from here to `until` (and below the length) all show `frame`: it is handed on once
    // for them, its hold its timing, never once for each. A hold longer than a GIF's delay can
    // say (655 s) goes in pieces of at most kGapAllowance, which no gap between pictures passes.
    void holdUntil(AVFrame& frame, double until, const Emit& emit) {
        const int64_t most = std::max<int64_t>(1, int64_t(kGapAllowance / m_step));
        int64_t count = 0;
        while (m_t < until - 1e-9 && m_t < m_duration) {
            m_t += m_step;  // added up, as the times are defined
            if (++count == most) {
                m_context.throwIfCancelled();
                emit(frame, count);
                count = 0;
            }
        }
        if (count == 0) return;
        m_context.throwIfCancelled();
        emit(frame, count);
    }

    void decode(const AVPacket* packet, const Emit& emit) {
        checkVideoPacket(*m_decoder, packet, m_input->path());
        int rc = avcodec_send_packet(m_decoder.get(), packet);
        if (rc < 0 && rc != AVERROR_EOF) readFailed(rc);
        const AVRational tb = m_input->format()->streams[m_video]->time_base;
        for (;;) {
            av::FramePtr frame = av::makeFrame();
            rc = avcodec_receive_frame(m_decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) readFailed(rc);
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                readFailed(AVERROR_INVALIDDATA);
            int64_t ts =
                frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            const double seconds = ts != AV_NOPTS_VALUE ? double(ts) * av_q2d(tb) - m_start : 0.0;
            tagUntaggedColour(*frame);
            // Times before the first frame show the first frame; then each time shows the last
            // frame at or before it.
            holdUntil(m_previous ? *m_previous : *frame, seconds, emit);
            m_previous = std::move(frame);
        }
    }

    double m_step;
    OperationContext& m_context;
    double m_duration;
    std::unique_ptr<MediaInput> m_input;
    int m_video = -1;
    double m_start = 0;
    QString m_upright;
    av::CodecPtr m_decoder;
    av::FramePtr m_previous;
    double m_t = 0;
};

// A graph from one or two buffer sources ("in", and "pal" when a palette is given) to a sink.
struct Graph {
    av::FilterGraphPtr graph;
    AVFilterContext* in = nullptr;
    AVFilterContext* palette = nullptr;
    AVFilterContext* sink = nullptr;

    Graph(const AVFrame& first, const QString& description, const AVFrame* paletteFrame,
          const OperationContext& context) {
        graph.reset(avfilter_graph_alloc());
        if (!graph) throw std::bad_alloc();
        graph->nb_threads = 1;
        in = bufferSource(graph.get(), first, kCentiseconds, "in", context);
        int rc = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                              nullptr, graph.get());
        if (rc < 0) engineFailed(context, rc);
        const QByteArray bytes = description.toLatin1();
        if (paletteFrame) {
            palette = bufferSource(graph.get(), *paletteFrame, kCentiseconds, "pal", context);
            rc = av::linkFilterGraph(graph.get(), {{"in", in}, {"pal", palette}}, sink, bytes);
        } else {
            rc = av::linkFilterGraph(graph.get(), {{"in", in}}, sink, bytes);
        }
        if (rc < 0) engineFailed(context, rc);
    }
};

}  // namespace

int exportAnimation(const QString& source, OutputWriter& output, const AnimationRequest& request,
                    OperationContext& context) {
    av::quietLogging();
    const double fps = std::max(request.fps, 1.0);
    const double step = 1.0 / fps;
    const int width = std::max(2, request.width);
    const bool gif = request.format == AnimationFormat::gif;

    const auto chain = [&](const Sampler& sampler, const AVFrame& first) {
        QStringList parts;
        const AVRational sar = first.sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
            parts << QStringLiteral("scale=trunc(iw*%1/%2):ih").arg(sar.num).arg(sar.den);
        parts << QStringLiteral("setsar=1");
        if (!sampler.upright().isEmpty()) parts << sampler.upright();
        // Fitted into width × 10·width, never enlarged.
        parts << QStringLiteral(
                     "scale=w='min(iw\\,%1)':h='min(ih\\,%2)':force_original_aspect_ratio=decrease")
                     .arg(width)
                     .arg(10 * width);
        return parts.join(u',');
    };
    // Pushed through at once: a filter whose output is only asked for at the end (palettegen)
    // would otherwise find every frame of the movie queued at its input.
    const auto push = [&](AVFilterContext* into, AVFrame* frame) {
        const int rc = av_buffersrc_add_frame_flags(
            into, frame, AV_BUFFERSRC_FLAG_PUSH | (frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0));
        if (rc < 0) engineFailed(context, rc);
    };
    // The times run up to where the pictures really end, whatever the header claims.
    const double length = contentLength(source, ContentStreams::video, &context).value_or(0.0);
    // One unit a sampled picture and pass: a GIF's palette pass, then the writing.
    const qint64 samples = std::max<qint64>(1, qint64(std::ceil(length * fps)));
    context.progress().setTotalUnitCount(gif ? 2 * samples : samples);
    qint64 done = 0;
    const auto sampled = [&](int64_t count) {
        done += count;
        context.progress().setCompletedUnitCount(std::min(done, context.progress().totalUnitCount()));
    };
    // A picture's time and where the next begins, in whole centiseconds that add up to the
    // samples' true times.
    const auto centiseconds = [&](int64_t sample) { return std::llround(double(sample) * step * 100.0); };
    // Where each frame in the graph ends, in order: its duration once it comes out.
    std::deque<int64_t> ends;

    // The palette: one decode through palettegen, which keeps counts, not frames. The frames it
    // counts are the ones the GIF shows, so they wait on disk for the second pass, which then
    // needs no second decode (most of the work at any size a GIF is made at).
    av::FramePtr palette;
    std::optional<SpillFile> spool;
    bool spoolWhole = gif && request.spoolLimit > 0;
    if (gif) {
        Sampler sampler(source, step, length, context);
        std::optional<Graph> scaled;  // the movie's pictures as the GIF shows them, in BGRA
        std::optional<Graph> counts;  // palettegen
        av::FramePtr picture = av::makeFrame();
        std::vector<uint8_t> record;
        const auto keep = [&](const AVFrame& frame) {
            const size_t row = size_t(frame.width) * 4;
            const size_t bytes = sizeof(SpooledFrame) + row * size_t(frame.height);
            if (!spool) spool.emplace(QFileInfo(output.temporaryPath()).absolutePath(), output.path());
            if (spool->size() + qint64(bytes) > request.spoolLimit) {
                spool.reset();
                spoolWhole = false;
                ends.clear();
                return;
            }
            record.resize(bytes);
            const SpooledFrame head{frame.width, frame.height, frame.pts, ends.front()};
            ends.pop_front();
            std::memcpy(record.data(), &head, sizeof head);
            for (int y = 0; y < frame.height; ++y)
                std::memcpy(record.data() + sizeof head + size_t(y) * row,
                            frame.data[0] + ptrdiff_t(y) * frame.linesize[0], row);
            spool->append(record.data(), bytes);
        };
        const auto drain = [&] {
            for (;;) {
                const int rc = av_buffersink_get_frame(scaled->sink, picture.get());
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
                if (rc < 0) engineFailed(context, rc);
                if (!counts)
                    counts.emplace(*picture, QStringLiteral("[in]palettegen[out]"), nullptr, context);
                if (spoolWhole) keep(*picture);
                push(counts->in, picture.get());
                av_frame_unref(picture.get());
            }
        };
        int64_t k = 0;
        sampler.run([&](AVFrame& frame, int64_t count) {
            sampled(count);
            frame.pts = centiseconds(k);
            k += count;
            if (spoolWhole) ends.push_back(centiseconds(k));
            if (!scaled)
                scaled.emplace(frame, QStringLiteral("[in]%1,format=bgra[out]").arg(chain(sampler, frame)),
                               nullptr, context);
            push(scaled->in, &frame);
            drain();
        });
        if (scaled) {
            push(scaled->in, nullptr);
            drain();
        }
        if (counts) {
            push(counts->in, nullptr);
            palette = av::makeFrame();
            const int rc = av_buffersink_get_frame(counts->sink, palette.get());
            if (rc < 0) engineFailed(context, rc);
        }
    }

    std::optional<Graph> graph;
    std::unique_ptr<MovieWriter> writer;
    int64_t index = 0;
    int64_t lastDuration = 0;  // centiseconds
    av::FramePtr out = av::makeFrame();
    const auto pull = [&] {
        for (;;) {
            const int rc = av_buffersink_get_frame(graph->sink, out.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) engineFailed(context, rc);
            if (!writer) {
                VideoEncoderSettings settings;
                settings.encoder = gif ? QStringLiteral("gif") : QStringLiteral("apng");
                settings.pixelFormat = AVPixelFormat(out->format);
                // Loop forever: the GIF muxer's loop 0, and plays 0 for APNG, whose default is once.
                const QList<std::pair<QByteArray, QByteArray>> options{
                    gif ? std::pair<QByteArray, QByteArray>{"loop", "0"}
                        : std::pair<QByteArray, QByteArray>{"plays", "0"}};
                writer =
                    std::make_unique<MovieWriter>(output, gif ? "gif" : "apng", settings, options, context);
                writer->openVideo(out->width, out->height, AVPixelFormat(out->format), kCentiseconds,
                                  AVRational{int(std::lround(fps)), 1});
            }
            // The times it stands for: its own, up to the next frame's.
            if (ends.empty()) engineFailed(context, AVERROR_BUG);
            out->pkt_duration = ends.front() - out->pts;
            ends.pop_front();
            lastDuration = out->pkt_duration;
            out->pict_type = AV_PICTURE_TYPE_NONE;
            ++index;
            writer->encodeVideo(out.get());
            av_frame_unref(out.get());
        }
    };
    const auto startGraph = [&](const AVFrame& first, const QString& description) {
        graph.emplace(first, description, palette.get(), context);
        if (gif) {
            palette->pts = 0;
            push(graph->palette, palette.get());
            push(graph->palette, nullptr);
        }
    };
    if (spool && spoolWhole) {
        std::vector<uint8_t> record;
        for (qint64 at = 0; at < spool->size();) {
            context.throwIfCancelled();
            SpooledFrame head;
            spool->read(at, &head, sizeof head);
            const size_t row = size_t(head.width) * 4;
            record.resize(row * size_t(head.height));
            spool->read(at + qint64(sizeof head), record.data(), record.size());
            at += qint64(sizeof head + record.size());
            av::FramePtr frame = av::makeFrame();
            frame->format = AV_PIX_FMT_BGRA;
            frame->width = head.width;
            frame->height = head.height;
            frame->sample_aspect_ratio = AVRational{1, 1};
            frame->pts = head.pts;
            ends.push_back(head.end);
            if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
            for (int y = 0; y < head.height; ++y)
                std::memcpy(frame->data[0] + ptrdiff_t(y) * frame->linesize[0],
                            record.data() + size_t(y) * row, row);
            if (!graph) startGraph(*frame, QStringLiteral("[in][pal]paletteuse[out]"));
            sampled(int64_t(std::llround(double(head.end - head.pts) / (step * 100.0))));
            push(graph->in, frame.get());
            pull();
        }
        spool.reset();
    } else {
        ends.clear();
        Sampler sampler(source, step, length, context);
        int64_t k = 0;
        sampler.run([&](AVFrame& frame, int64_t count) {
            sampled(count);
            frame.pts = centiseconds(k);
            k += count;
            ends.push_back(centiseconds(k));
            if (!graph)
                startGraph(frame,
                           gif ? QStringLiteral("[in]%1,format=bgra[x];[x][pal]paletteuse[out]")
                                     .arg(chain(sampler, frame))
                               : QStringLiteral("[in]%1,format=rgb24[out]").arg(chain(sampler, frame)));
            push(graph->in, &frame);
            pull();
        });
    }
    if (!graph) {
        throw OperationError::failedBecause(QStringLiteral("gif"),
                                            fileNameOf(source) + QStringLiteral(" has no frames to show."));
    }
    push(graph->in, nullptr);
    pull();
    writer->encodeVideo(nullptr);
    // The muxers time each frame up to the next one, and the last as long as the one before it
    // unless told: a held picture's hold is not the last frame's.
    void* muxer = writer->muxer()->priv_data;
    const int rc = gif ? av_opt_set_int(muxer, "final_delay", lastDuration, 0)
                       : av_opt_set_q(muxer, "final_delay", AVRational{int(lastDuration), 100}, 0);
    if (rc < 0) engineFailed(context, rc);
    writer->finish();
    return int(index);
}

}  // namespace zintu
