#pragma once

// Owners for the FFmpeg objects this layer and its users hold, so that every path out of a
// function, thrown errors included, frees them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QByteArray>
#include <QString>

class QFile;

#include <initializer_list>
#include <memory>

namespace zintu::av {

// Where a muxer's bytes go: the output writer's temporary file. The first failed write keeps
// its errno and message, so a full disk is reported as such rather than as the muxer's EIO.
struct FileSink {
    QFile* file = nullptr;
    int ioErrno = 0;
    QString error;

    static int write(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
};

struct InputFormatDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// An output context owns its streams; its I/O context belongs to whoever made it.
struct OutputFormatDeleter {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
// A custom I/O context: its buffer is freed with it.
struct IOContextDeleter {
    void operator()(AVIOContext* io) const {
        if (!io) return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct DictionaryDeleter {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using IOContextPtr = std::unique_ptr<AVIOContext, IOContextDeleter>;

// Allocations that fail throw std::bad_alloc.
FramePtr makeFrame();
PacketPtr makePacket();

// FFmpeg's text for an error code.
QString errorText(int code);

// The sample rate at which `encoder` takes sound of `rate`: `rate` itself where it can, else the
// lowest it takes above it, else its highest. AAC carries only the rates of its table (7.35 to
// 96 kHz); FLAC's frame headers say rates up to 655,340 Hz, above 65,535 Hz in tens only, and
// sound above that goes at 384 kHz.
int encodableRate(const AVCodec* encoder, int rate);

// How many samples of sound at `fromRate` to convert into `toRate` at once (one at least): those
// that make kMostConverted samples a channel. Sound brought from a few hertz up to tens of
// kilohertz is converted a slice at a time, so that a decoded frame's memory never follows the
// rate it is brought to; frames of sound as recorded fit in one slice.
constexpr qint64 kMostConverted = 65536;
int samplesPerSlice(int fromRate, int toRate);
// The `count` samples of the audio frame `frame` from `offset` on, as a frame of their own (its
// format, rate and channels; no timestamp).
FramePtr audioSlice(const AVFrame& frame, int offset, int count);

// Keeps FFmpeg's own messages off the terminal: the program speaks through its results only.
void quietLogging();

// Adds a "buffer" source named `name` to `graph` for frames like `first` (its size, pixel format
// and sample aspect, square when unknown) in `timeBase`, with `frameRate` when it is known
// (num > 0). FFmpeg's error code, or 0; `source` is set on success.
int addVideoSource(AVFilterGraph* graph, const AVFrame& first, AVRational timeBase, AVRational frameRate,
                   const char* name, AVFilterContext** source);

// A source of a filter graph, under the label the description gives its pad.
struct FilterSource {
    const char* label;
    AVFilterContext* filter;
};

// Links the graph's `sources` (an unlabelled description's one source is "in") to its `sink`
// ("out") through `description`, which is built from numbers only, never from text a person or a
// file supplied, and configures the graph. FFmpeg's error code, or 0.
int linkFilterGraph(AVFilterGraph* graph, std::initializer_list<FilterSource> sources, AVFilterContext* sink,
                    const QByteArray& description);

}  // namespace zintu::av
