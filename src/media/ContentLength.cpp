#include "media/ContentLength.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "media/MediaInput.h"
#include "media/VideoExport.h"

#include <QUrl>

#include <algorithm>
#include <array>

namespace zintu {

namespace {

// The most one packet's own duration adds to where its stream ends: longer than any still of a
// slideshow needs, short enough that a damaged packet cannot hold a picture for years.
constexpr int64_t kLongestPacket = int64_t(10) * AV_TIME_BASE;

// Times are kept in AV_TIME_BASE units, as the container's start and length are: a length read
// from the packets then equals the container's own to the microsecond.
struct Probe {
    std::unique_ptr<MediaInput> input;
    std::array<int, 2> streams{-1, -1};
    int64_t start = 0;
    std::optional<int64_t> claim;
};

Probe openProbe(const QString& path, ContentStreams which, const OperationContext* context,
                std::chrono::milliseconds timeLimit) {
    Probe p;
    p.input = MediaInput::open(path, MediaInput::Options{.context = context, .timeLimit = timeLimit});
    AVFormatContext* f = p.input->format();
    p.streams[0] = firstVideoStream(f);
    if (which == ContentStreams::videoAndSound) p.streams[1] = p.input->firstAudioStream();
    for (unsigned i = 0; i < f->nb_streams; ++i)
        if (std::find(p.streams.begin(), p.streams.end(), int(i)) == p.streams.end())
            f->streams[i]->discard = AVDISCARD_ALL;
    if (f->start_time != AV_NOPTS_VALUE) p.start = f->start_time;
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0) p.claim = f->duration;
    return p;
}

// The latest end of a packet of the probe's streams from where the input stands to the end of the
// file; none when there is no such packet.
std::optional<int64_t> lastEnd(const Probe& p, const OperationContext* context) {
    AVFormatContext* f = p.input->format();
    av::PacketPtr packet = av::makePacket();
    std::optional<int64_t> end;
    for (;;) {
        if (context) context->throwIfCancelled();
        const int rc = p.input->readPacket(packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0 || (f->pb && f->pb->error < 0)) {
            if (context) context->throwIfCancelled();
            throw OperationError::readFailed(QUrl::fromLocalFile(p.input->path()),
                                             av::errorText(rc < 0 ? rc : f->pb->error));
        }
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (ts != AV_NOPTS_VALUE &&
            std::find(p.streams.begin(), p.streams.end(), packet->stream_index) != p.streams.end()) {
            AVStream* stream = f->streams[packet->stream_index];
            int64_t length =
                packet->duration > 0 ? av_rescale_q(packet->duration, stream->time_base, AV_TIME_BASE_Q) : 0;
            if (length <= 0 && packet->stream_index == p.streams[0]) {
                // A picture without a duration of its own lasts one frame of the stream's rate.
                const AVRational rate = av_guess_frame_rate(f, stream, nullptr);
                if (rate.num > 0 && rate.den > 0) length = av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
            }
            length = std::clamp<int64_t>(length, 0, kLongestPacket);
            const int64_t from = av_rescale_q(ts, stream->time_base, AV_TIME_BASE_Q);
            const int64_t at = from > INT64_MAX - length ? INT64_MAX : from + length;
            end = end ? std::max(*end, at) : at;
        }
        av_packet_unref(packet.get());
    }
    return end;
}

}  // namespace

std::optional<double> contentLength(const QString& path, ContentStreams streams,
                                    const OperationContext* context, std::chrono::milliseconds timeLimit) {
    av::quietLogging();
    Probe probe = openProbe(path, streams, context, timeLimit);
    if (probe.streams[0] < 0 && probe.streams[1] < 0) return std::nullopt;
    // The key frame before the claimed end, or before any end a file could have when it claims
    // none: what follows it holds the last packets.
    constexpr int64_t kFarEnd = int64_t(1) << 50;  // 35 years
    const int64_t target = probe.start > INT64_MAX - kFarEnd
                               ? INT64_MAX
                               : probe.start + std::min(probe.claim.value_or(kFarEnd), kFarEnd);
    std::optional<int64_t> end;
    if (probe.input->seek(-1, INT64_MIN, target, target) >= 0) end = lastEnd(probe, context);
    if (!end) {
        // The seek failed, or found no packet after it: everything, from the start.
        probe = openProbe(path, streams, context, timeLimit);
        end = lastEnd(probe, context);
    }
    if (!end) return std::nullopt;
    // In doubles, which hold any real length to the microsecond and no damaged time overflows.
    const double length = std::max(0.0, double(*end) - double(probe.start));
    return (probe.claim ? std::min(double(*probe.claim), length) : length) / AV_TIME_BASE;
}

}  // namespace zintu
