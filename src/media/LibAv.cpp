#include "media/LibAv.h"

extern "C" {
#include <libavfilter/buffersrc.h>
}

#include <QFile>

#include <iterator>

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

void quietLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int FileSink::write(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FileSink*>(opaque);
    errno = 0;
    const qint64 n = self->file->write(reinterpret_cast<const char*>(data), size);
    if (n != size) {
        self->ioErrno = errno ? errno : EIO;
        self->error = self->file->errorString();
        return AVERROR(EIO);
    }
    return size;
}

int64_t FileSink::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileSink*>(opaque);
    QFile* f = self->file;
    if (whence & AVSEEK_SIZE) return f->size();
    qint64 target;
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
    if (target < 0 || !f->seek(target)) {
        self->error = f->errorString();
        return AVERROR(EIO);
    }
    return target;
}

int addVideoSource(AVFilterGraph* graph, const AVFrame& first, AVRational timeBase, AVRational frameRate,
                   const char* name, AVFilterContext** source) {
    AVRational sar = first.sample_aspect_ratio;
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
    params->frame_rate = frameRate;
    rc = av_buffersrc_parameters_set(*source, params);
    av_free(params);
    return rc;
}

int linkFilterGraph(AVFilterGraph* graph, std::initializer_list<FilterSource> sources, AVFilterContext* sink,
                    const QByteArray& description) {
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
        pad->next = outputs;
        outputs = pad;
    }
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    int rc = avfilter_graph_parse_ptr(graph, description.constData(), &inputs, &outputs, nullptr);
    freeBoth();
    if (rc >= 0) rc = avfilter_graph_config(graph, nullptr);
    return rc;
}

}  // namespace zintu::av
