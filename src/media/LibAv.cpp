/*
 * Holds the FFmpeg chores that media code shares: owned frames and packets, sample rate and slice
 * arithmetic, a byte sink over a QFile, and the wiring of filter graphs. The sink's write and seek
 * have the form of FFmpeg's I/O callbacks and pass file failures to noteFailure, which keeps the
 * first cause in the sink. For a graph, addVideoSource makes each video source before
 * linkFilterGraph joins the sources to the sink and configures the whole.
 */
#include "media/LibAv.h"

extern "C" {
#include <libavfilter/buffersrc.h>
}

#include <QFile>

#include <algorithm>
#include <iterator>
#include <limits>

#include <cerrno>
#include <mutex>
#include <new>

namespace zintu::av {

FramePtr makeFrame() {
    AVFrame* frame = av_frame_alloc();
    if (!frame) throw std::bad_alloc();
    return FramePtr(frame);
}

PacketPtr makePacket() {
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw std::bad_alloc();
    return PacketPtr(packet);
}

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

int encodableRate(const AVCodec* encoder, int rate) {
    if (encoder->id == AV_CODEC_ID_FLAC) {
        constexpr int kHighestInTens = 655340;
        if (rate < 65535) return rate;
        // Rounds up to a multiple of ten: 88205 becomes 88210, and 96000 stays as it is.
        return rate <= kHighestInTens ? (rate + 9) / 10 * 10 : 384000;
    }
    const int* rates = encoder->supported_samplerates;
    // An encoder without a list states no limits, so the rate passes unchanged.
    if (!rates) return rate;
    int above = 0;
    int highest = 0;
    // The list ends with 0 and is not assumed to be sorted, hence the full scan. With 44100 and
    // 48000 listed, 46000 gives 48000 and 50000 falls back to the highest.
    for (; *rates != 0; ++rates) {
        if (*rates == rate) return rate;
        if (*rates > rate && (above == 0 || *rates < above)) above = *rates;
        highest = std::max(highest, *rates);
    }
    return above != 0 ? above : highest;
}

int samplesPerSlice(int fromRate, int toRate) {
    // From 8 Hz to 48000 Hz this gives 65536 * 8 / 48000 = 10 samples, which become about 60000. A
    // quotient of 0 is raised to 1 so that a caller's loop still advances.
    const qint64 n = kMostConverted * std::max(fromRate, 1) / std::max(toRate, 1);
    return int(std::clamp<qint64>(n, 1, std::numeric_limits<int>::max()));
}

FramePtr audioSlice(const AVFrame& frame, int offset, int count) {
    FramePtr part = makeFrame();
    part->format = frame.format;
    part->sample_rate = frame.sample_rate;
    part->nb_samples = count;
    // The buffer is sized from the format, sample count and layout, so these must be set first.
    if (av_channel_layout_copy(&part->ch_layout, &frame.ch_layout) < 0 ||
        av_frame_get_buffer(part.get(), 0) < 0)
        throw std::bad_alloc();
    // Offsets count samples per channel. The range is not checked here: offset + count must stay
    // within the frame's nb_samples.
    av_samples_copy(part->extended_data, frame.extended_data, 0, offset, count, frame.ch_layout.nb_channels,
                    AVSampleFormat(frame.format));
    return part;
}

void quietLogging() {
    // The log level is global to the process, so setting it once is enough, whichever thread comes
    // first.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

namespace {

// Keeps the first failure's cause. QFile's buffer gives up on a flush the file system took only
// part of without saying why; asked once more for the rest, the file system says (a full disk, a
// file grown to its limit).
void noteFailure(FileSink& sink) {
    if (sink.ioErrno != 0) return;
    int error = errno;
    if (error == 0) {
        sink.file->flush();
        error = errno;
    }
    // EIO stands in when no cause was found, which also keeps ioErrno nonzero so that a later
    // failure cannot replace this one.
    sink.ioErrno = error != 0 ? error : EIO;
    sink.error = sink.file->errorString();
}

}  // namespace

int FileSink::write(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FileSink*>(opaque);
    // Cleared so that noteFailure cannot mistake an errno left by an earlier call for this write's
    // cause.
    errno = 0;
    const qint64 n = self->file->write(reinterpret_cast<const char*>(data), size);
    if (n != size) {
        noteFailure(*self);
        return AVERROR(EIO);
    }
    return size;
}

int64_t FileSink::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileSink*>(opaque);
    QFile* f = self->file;
    // A question about the size, not a move: the file position stays where it is.
    if (whence & AVSEEK_SIZE) return f->size();
    qint64 target;
    // AVSEEK_FORCE is only a hint that may be combined with whence, so it is masked out before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = f->pos() + offset;
            break;
        case SEEK_END:
            target = f->size() + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    errno = 0;
    // Seeking writes out what the file's buffer holds, which may fail as a write does.
    if (!f->seek(target)) {
        noteFailure(*self);
        return AVERROR(EIO);
    }
    return target;
}

int addVideoSource(AVFilterGraph* graph, const AVFrame& first, AVRational timeBase, AVRational frameRate,
                   const char* name, AVFilterContext** source) {
    AVRational sar = first.sample_aspect_ratio;
    // FFmpeg writes an unknown aspect as 0/1; square pixels take its place.
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                .arg(first.width)
                                .arg(first.height)
                                .arg(first.format)
                                .arg(timeBase.num)
                                .arg(timeBase.den)
                                .arg(sar.num)
                                .arg(sar.den)
                                .toLatin1();
    int rc = avfilter_graph_create_filter(source, avfilter_get_by_name("buffer"), name, args.constData(),
                                          nullptr, graph);
    if (rc < 0 || frameRate.num <= 0) return rc;
    AVBufferSrcParameters* params = av_buffersrc_parameters_alloc();
    if (!params) throw std::bad_alloc();
    // Only the rate is filled in; fields left at their allocated defaults do not override what the
    // argument string set.
    params->frame_rate = frameRate;
    rc = av_buffersrc_parameters_set(*source, params);
    av_free(params);
    return rc;
}

int linkFilterGraph(AVFilterGraph* graph, std::initializer_list<FilterSource> sources, AVFilterContext* sink,
                    const QByteArray& description) {
    // Named from the existing graph's side: outputs are the sources' open ends, which feed the
    // description, and inputs is the sink's open end, which receives its result.
    AVFilterInOut* outputs = nullptr;
    AVFilterInOut* inputs = avfilter_inout_alloc();
    const auto freeBoth = [&] {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
    };
    if (!inputs) throw std::bad_alloc();
    // Built back to front, so that the list keeps the order the sources were given in.
    for (auto source = std::rbegin(sources); source != std::rend(sources); ++source) {
        AVFilterInOut* pad = avfilter_inout_alloc();
        if (!pad) {
            freeBoth();
            throw std::bad_alloc();
        }
        pad->name = av_strdup(source->label);
        pad->filter_ctx = source->filter;
        // Each pad goes to the front: for sources a and b, b is added first and then a, so the
        // list reads a, b.
        pad->next = outputs;
        outputs = pad;
    }
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    // The parser takes over both lists and leaves in the pointers whatever it did not link, so
    // they are freed afterwards on success and failure alike.
    int rc = avfilter_graph_parse_ptr(graph, description.constData(), &inputs, &outputs, nullptr);
    freeBoth();
    if (rc >= 0) rc = avfilter_graph_config(graph, nullptr);
    return rc;
}

}  // namespace zintu::av
