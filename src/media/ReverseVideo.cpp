#include "media/ReverseVideo.h"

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
#include <libavutil/imgutils.h>
}

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zintu {

namespace {

// A frame this little after a sampled time is the frame at it, as the animations have it.
constexpr double kTimeSlack = 1e-9;
// A rate past this is a damaged header's, not a camera's.
constexpr long long kMostFps = 1000;

// A frame of the stream that the sampled times show, and how many of them show it.
struct Shown {
    int64_t ts;  // presentation time in the stream's time base
    int64_t times;
};

// Where decoding starts for the frames from `ts` on.
struct KeyFrame {
    int64_t ts;    // presentation time; INT64_MIN for the stream's very start
    int64_t seek;  // what to seek to: its decode time when known, which indexes never pass
};

// A sampled picture waiting to be written: in memory, or at `spillAt` in the spill file.
struct Held {
    std::vector<uint8_t> bytes;
    qint64 spillAt = -1;
    int64_t times = 0;
};

class Reverser {
public:
    Reverser(const QString& path, OutputWriter& output, OperationContext& context, qint64 heldBytes)
        : m_path(path), m_output(output), m_context(context), m_heldLimit(heldBytes) {
        m_input = MediaInput::open(path, MediaInput::Options{.context = &context, .followsTimestamps = true});
        AVFormatContext* f = m_input->format();
        m_video = firstVideoStream(f);
        if (m_video < 0) throwNoVideo(path);
        m_stream = f->streams[m_video];
        for (unsigned i = 0; i < f->nb_streams; ++i)
            if (int(i) != m_video) f->streams[i]->discard = AVDISCARD_ALL;
        m_decoder = openVideoDecoder(*m_input, m_video);
        const auto [a, b, c, d] = displayMatrix(m_stream);
        m_upright = uprightFilter(a, b, c, d);

        AVRational rate = m_stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = m_stream->r_frame_rate;
        const double nominal = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        m_fps = int(std::clamp<long long>(std::llround(nominal), 1, kMostFps));
        m_start = f->start_time != AV_NOPTS_VALUE ? double(f->start_time) / AV_TIME_BASE : 0.0;
        m_duration = contentLength(path, ContentStreams::video, &context).value_or(0.0);

        // The first frame's display size, upright; subsampled chroma needs even sides.
        const AVRational sar = av_guess_sample_aspect_ratio(f, m_stream, nullptr);
        double width = m_stream->codecpar->width;
        double height = m_stream->codecpar->height;
        if (sar.num > 0 && sar.den > 0) width *= av_q2d(sar);
        if (m_upright.startsWith(QStringLiteral("transpose"))) std::swap(width, height);
        m_width = std::max(2, int(std::lround(width)) & ~1);
        m_height = std::max(2, int(std::lround(height)) & ~1);
        m_frameBytes = size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, m_width, m_height, 1));
    }

    qint64 run(ReverseOrder order) {
        listPackets();
        // The samples run to the length, which no packet may have stamped past what it holds.
        m_input->checkReach(m_duration);
        const int64_t samples = plan();
        if (samples == 0)
            throw OperationError::failedBecause(
                QStringLiteral("reverse"), fileNameOf(m_path) + QStringLiteral(" has no frames to show."));
        const bool boomerang = order == ReverseOrder::boomerang;
        m_total = boomerang ? 2 * samples - 1 : samples;
        m_context.progress().setTotalUnitCount(m_total);

        if (boomerang) {
            // The way there is written as it is decoded; the way back leaves out the turn's frame.
            decodeFrom(m_starts.front(), m_shown,
                       [&](AVFrame& frame, int64_t times) { write(frame, times); });
            m_skipOne = true;
        }
        for (size_t i = m_starts.size(); i-- > 0;) {
            const int64_t from = m_starts[i].ts;
            const int64_t to = i + 1 < m_starts.size() ? m_starts[i + 1].ts : INT64_MAX;
            const auto first = std::lower_bound(m_shown.begin(), m_shown.end(), from,
                                                [](const Shown& s, int64_t ts) { return s.ts < ts; });
            const auto last = std::lower_bound(first, m_shown.end(), to,
                                               [](const Shown& s, int64_t ts) { return s.ts < ts; });
            if (first == last) continue;
            decodeFrom(m_starts[i], std::span<const Shown>(&*first, size_t(last - first)),
                       [&](AVFrame& frame, int64_t times) { hold(frame, times); });
            writeHeldBackwards();
        }
        m_writer->encodeVideo(nullptr);
        m_writer->finish();
        return m_written;
    }

private:
    [[noreturn]] void readFailed(int rc) const {
        m_context.throwIfCancelled();
        throw OperationError::readFailed(QUrl::fromLocalFile(m_path), av::errorText(rc));
    }
    [[noreturn]] void filterFailed(int rc) const {
        m_context.throwIfCancelled();
        throw OperationError::engineFailed(QStringLiteral("video-filter"), av::errorText(rc));
    }

    // Packets only: every frame's time, and the key frames decoding can start from.
    void listPackets() {
        AVFormatContext* f = m_input->format();
        std::vector<KeyFrame> keys;
        int64_t firstSeek = AV_NOPTS_VALUE;
        for (;;) {
            m_context.throwIfCancelled();
            const int rc = m_input->readPacket(m_packet.get());
            if (rc == AVERROR_EOF) break;
            if (rc < 0) readFailed(rc);
            if (m_packet->stream_index == m_video) {
                const int64_t ts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
                const int64_t seek = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : ts;
                if (seek != AV_NOPTS_VALUE && (firstSeek == AV_NOPTS_VALUE || seek < firstSeek))
                    firstSeek = seek;
                // A discarded packet is decoded for its references but never shown.
                if (ts != AV_NOPTS_VALUE && !(m_packet->flags & AV_PKT_FLAG_DISCARD)) {
                    m_frames.push_back(ts);
                    if (m_packet->flags & AV_PKT_FLAG_KEY) keys.push_back({ts, seek});
                }
            }
            av_packet_unref(m_packet.get());
        }
        if (f->pb && f->pb->error < 0) readFailed(f->pb->error);
        std::sort(m_frames.begin(), m_frames.end());
        m_frames.erase(std::unique(m_frames.begin(), m_frames.end()), m_frames.end());
        std::sort(keys.begin(), keys.end(), [](const KeyFrame& a, const KeyFrame& b) { return a.ts < b.ts; });
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const KeyFrame& a, const KeyFrame& b) { return a.ts == b.ts; }),
                   keys.end());
        // Frames before the first key frame (or a stream that marks none) decode from the start.
        if (keys.empty() || (!m_frames.empty() && m_frames.front() < keys.front().ts))
            m_starts.push_back({INT64_MIN, firstSeek});
        m_starts.insert(m_starts.end(), keys.begin(), keys.end());
    }

    // The times 0, 1/fps, 2/fps… added up while below the length, each showing the last frame at
    // or before it (the first frame before that): which frames are shown, and how often.
    int64_t plan() {
        std::vector<int64_t> times(m_frames.size(), 0);
        const double tb = av_q2d(m_stream->time_base);
        const double step = 1.0 / m_fps;
        int64_t samples = 0;
        size_t j = 0;
        for (double t = 0; !m_frames.empty() && t < m_duration; t += step) {
            if (samples % 4096 == 0) m_context.throwIfCancelled();
            while (j + 1 < m_frames.size() && double(m_frames[j + 1]) * tb - m_start <= t + kTimeSlack) ++j;
            ++times[j];
            ++samples;
        }
        for (size_t i = 0; i < m_frames.size(); ++i)
            if (times[i] > 0) m_shown.push_back({m_frames[i], times[i]});
        m_frames = {};
        return samples;
    }

    // Decodes from `start` until every frame of `wanted` (in time order) has been handed to `take`
    // as the picture to write, with how often it is shown.
    void decodeFrom(const KeyFrame& start, std::span<const Shown> wanted,
                    const std::function<void(AVFrame&, int64_t)>& take) {
        int rc = m_input->seek(m_video, INT64_MIN, start.seek, start.seek);
        if (rc < 0) rc = m_input->seekBackward(m_video, start.seek);
        if (rc < 0) readFailed(rc);
        avcodec_flush_buffers(m_decoder.get());
        m_inputDone = m_drained = false;
        size_t next = 0;
        while (next < wanted.size()) {
            AVFrame* frame = decodeNext();
            if (!frame) break;
            const int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            // Earlier ones lead into this stretch from the one before, or are shown by no time.
            if (ts == AV_NOPTS_VALUE || ts < wanted[next].ts) continue;
            if (ts > wanted[next].ts) break;
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                readFailed(AVERROR_INVALIDDATA);
            take(convert(*frame), wanted[next].times);
            ++next;
        }
        // A frame the packets promised that the decoder never gave: the file is damaged.
        if (next < wanted.size()) readFailed(AVERROR_INVALIDDATA);
    }

    // The next decoded picture, none at the end of the stream.
    AVFrame* decodeNext() {
        AVFormatContext* f = m_input->format();
        for (;;) {
            m_context.throwIfCancelled();
            av_frame_unref(m_decoded.get());
            int rc = avcodec_receive_frame(m_decoder.get(), m_decoded.get());
            if (rc >= 0) return m_decoded.get();
            if (rc == AVERROR_EOF || m_drained) return nullptr;
            if (rc != AVERROR(EAGAIN)) readFailed(rc);
            if (m_inputDone) {
                m_drained = true;
                rc = avcodec_send_packet(m_decoder.get(), nullptr);
                if (rc < 0 && rc != AVERROR_EOF) readFailed(rc);
                continue;
            }
            rc = m_input->readPacket(m_packet.get());
            if (rc == AVERROR_EOF) {
                if (f->pb && f->pb->error < 0) readFailed(f->pb->error);
                m_inputDone = true;
                continue;
            }
            if (rc < 0) readFailed(rc);
            if (m_packet->stream_index == m_video) {
                checkVideoPacket(*m_decoder, m_packet.get(), m_path);
                rc = avcodec_send_packet(m_decoder.get(), m_packet.get());
                if (rc < 0) {
                    av_packet_unref(m_packet.get());
                    readFailed(rc);
                }
            }
            av_packet_unref(m_packet.get());
        }
    }

    // The picture upright at the output size, as the encoder takes it.
    AVFrame& convert(AVFrame& frame) {
        tagUntaggedColour(frame);
        if (!m_graph || frame.width != m_graphWidth || frame.height != m_graphHeight ||
            frame.format != m_graphFormat)
            buildGraph(frame);
        int rc = av_buffersrc_add_frame_flags(m_source, &frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (rc < 0) filterFailed(rc);
        av_frame_unref(m_converted.get());
        rc = av_buffersink_get_frame(m_sink, m_converted.get());
        if (rc < 0) filterFailed(rc);
        return *m_converted;
    }

    void buildGraph(const AVFrame& frame) {
        m_graph.reset(avfilter_graph_alloc());
        if (!m_graph) throw std::bad_alloc();
        m_graph->nb_threads = 1;
        int rc =
            av::addVideoSource(m_graph.get(), frame, m_stream->time_base, AVRational{0, 1}, "in", &m_source);
        if (rc < 0) filterFailed(rc);
        rc = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                          nullptr, m_graph.get());
        if (rc < 0) filterFailed(rc);
        // Numbers only; a frame of another size is scaled to fill the first one's.
        QString chain = m_upright.isEmpty() ? QString() : m_upright + u',';
        chain += QStringLiteral("scale=%1:%2:out_color_matrix=bt709:out_range=tv,setsar=1,format=yuv420p")
                     .arg(m_width)
                     .arg(m_height);
        rc = av::linkFilterGraph(m_graph.get(), {{"in", m_source}}, m_sink, chain.toLatin1());
        if (rc < 0) filterFailed(rc);
        m_graphWidth = frame.width;
        m_graphHeight = frame.height;
        m_graphFormat = frame.format;
    }

    void write(AVFrame& frame, int64_t times) {
        if (!m_writer) {
            VideoExportRequest request;
            m_writer = std::make_unique<MovieWriter>(m_output, VideoContainer::mp4, VideoCodec::h264,
                                                     videoEncoderSettings(request), m_context);
            m_writer->openVideo(m_width, m_height, AV_PIX_FMT_YUV420P, AVRational{1, m_fps},
                                AVRational{m_fps, 1});
        }
        // The decoder's picture types would force key frames where the source had them.
        frame.pict_type = AV_PICTURE_TYPE_NONE;
        if (m_skipOne && times > 0) {
            m_skipOne = false;
            --times;
        }
        if (times <= 0) return;
        // Encoded once and held as timing, for one sample or a minute of them; the output's last
        // picture once more at its last sample, so the movie runs to its end.
        m_context.throwIfCancelled();
        frame.pts = m_written;
        m_writer->encodeVideo(&frame);
        if (times > 1 && m_written + times == m_total) {
            frame.pts = m_written + times - 1;
            m_writer->encodeVideo(&frame);
        }
        m_written += times;
        m_context.progress().setCompletedUnitCount(m_written);
    }

    void hold(const AVFrame& frame, int64_t times) {
        Held held;
        held.times = times;
        std::vector<uint8_t> bytes(m_frameBytes);
        const int rc = av_image_copy_to_buffer(bytes.data(), int(m_frameBytes), frame.data, frame.linesize,
                                               AV_PIX_FMT_YUV420P, m_width, m_height, 1);
        if (rc < 0) filterFailed(rc);
        if (m_heldBytes + qint64(m_frameBytes) <= m_heldLimit) {
            m_heldBytes += qint64(m_frameBytes);
            held.bytes = std::move(bytes);
        } else {
            if (!m_spill) {
                m_spill.emplace(QFileInfo(m_output.temporaryPath()).absolutePath(), m_output.path());
            }
            held.spillAt = m_spillEnd;
            m_spill->write(m_spillEnd, bytes.data(), bytes.size());
            m_spillEnd += qint64(bytes.size());
        }
        m_held.push_back(std::move(held));
    }

    void writeHeldBackwards() {
        std::vector<uint8_t> scratch;
        av::FramePtr frame = av::makeFrame();
        frame->width = m_width;
        frame->height = m_height;
        frame->format = AV_PIX_FMT_YUV420P;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->color_range = AVCOL_RANGE_MPEG;
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            const uint8_t* bytes = it->bytes.data();
            if (it->spillAt >= 0) {
                scratch.resize(m_frameBytes);
                m_spill->read(it->spillAt, scratch.data(), m_frameBytes);
                bytes = scratch.data();
            }
            const int rc = av_image_fill_arrays(frame->data, frame->linesize, bytes, AV_PIX_FMT_YUV420P,
                                                m_width, m_height, 1);
            if (rc < 0) filterFailed(rc);
            write(*frame, it->times);
            it->bytes = {};
        }
        m_held.clear();
        m_heldBytes = 0;
        m_spillEnd = 0;
    }

    QString m_path;
    OutputWriter& m_output;
    OperationContext& m_context;
    std::unique_ptr<MediaInput> m_input;
    int m_video = -1;
    AVStream* m_stream = nullptr;
    av::CodecPtr m_decoder;
    av::PacketPtr m_packet = av::makePacket();
    av::FramePtr m_decoded = av::makeFrame();
    av::FramePtr m_converted = av::makeFrame();
    bool m_inputDone = false;
    bool m_drained = false;
    QString m_upright;
    int m_fps = 1;
    double m_start = 0;
    double m_duration = 0;
    int m_width = 2, m_height = 2;
    size_t m_frameBytes = 0;

    std::vector<int64_t> m_frames;  // every frame's time, until the plan is made
    std::vector<KeyFrame> m_starts;
    std::vector<Shown> m_shown;

    av::FilterGraphPtr m_graph;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_sink = nullptr;
    int m_graphWidth = 0, m_graphHeight = 0, m_graphFormat = -1;

    std::vector<Held> m_held;
    qint64 m_heldBytes = 0;
    qint64 m_heldLimit;  // what one stretch's pictures may take in memory; the rest wait on disk
    std::optional<SpillFile> m_spill;
    qint64 m_spillEnd = 0;

    std::unique_ptr<MovieWriter> m_writer;
    qint64 m_written = 0;  // samples written
    qint64 m_total = 0;    // samples the output shows
    bool m_skipOne = false;
};

}  // namespace

qint64 exportReversed(const QString& source, OutputWriter& output, ReverseOrder order,
                      OperationContext& context, qint64 heldBytes) {
    av::quietLogging();
    Reverser reverser(source, output, context, heldBytes);
    return reverser.run(order);
}

}  // namespace zintu
