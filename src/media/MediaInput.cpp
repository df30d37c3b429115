#include "media/MediaInput.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"

#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <vector>

namespace zintu {

namespace {

// Containers of media, each of which reads only the file it was given.
constexpr const char* kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,asf,flv,ogg,wav,w64,aiff,caf,flac,mp3,aac,"
    "ac3,eac3,amr,amrnb,amrwb,wv,ape";
constexpr int kMaxChannels = 32;
constexpr int kMaxSampleRate = 768000;

}  // namespace

struct MediaInput::Interrupt {
    const OperationContext* context = nullptr;
    std::chrono::steady_clock::time_point deadline{};
    bool hasDeadline = false;
    std::atomic<bool> fired{false};

    static int callback(void* opaque) {
        auto* self = static_cast<Interrupt*>(opaque);
        const bool stop = (self->context && self->context->isCancelled()) ||
                          (self->hasDeadline && std::chrono::steady_clock::now() > self->deadline);
        if (stop) self->fired = true;
        return stop ? 1 : 0;
    }
};

MediaInput::~MediaInput() = default;

std::unique_ptr<MediaInput> MediaInput::open(const QString& path, const Options& options) {
    av::quietLogging();
    std::unique_ptr<MediaInput> input(new MediaInput);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    input->m_path = absolute;
    const QUrl url = QUrl::fromLocalFile(absolute);
    input->m_interrupt = std::make_unique<Interrupt>();
    input->m_interrupt->context = options.context;
    if (options.timeLimit.count() > 0) {
        input->m_interrupt->hasDeadline = true;
        input->m_interrupt->deadline = std::chrono::steady_clock::now() + options.timeLimit;
    }
    if (options.context) options.context->throwIfCancelled();

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    raw->interrupt_callback = {&Interrupt::callback, input->m_interrupt.get()};
    raw->protocol_whitelist = av_strdup("file");
    raw->format_whitelist = av_strdup(kFormatWhitelist);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // PCM in WAV comes in packets of this many bytes (4 KiB by default): larger ones spare
    // hours-long files hundreds of thousands of trips through the decoder.
    av_dict_set(&opts, "max_size", "65536", 0);
    // A name is taken as it stands, never as a pattern or a sequence.
    const QByteArray target = "file:" + QFile::encodeName(absolute);
    int rc = avformat_open_input(&raw, target.constData(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        if (options.context) options.context->throwIfCancelled();
        throw OperationError::readFailed(url, av::errorText(rc));
    }
    input->m_format.reset(raw);
    if (options.findStreamInfo) {
        // Finding a stream's parameters may decode a frame: never one larger than a video may be.
        std::vector<AVDictionary*> streamOptions(raw->nb_streams, nullptr);
        for (AVDictionary*& o : streamOptions) av_dict_set_int(&o, "max_pixels", kMaxVideoPixels, 0);
        rc = avformat_find_stream_info(raw, streamOptions.data());
        for (AVDictionary*& o : streamOptions) av_dict_free(&o);
        if (options.context) options.context->throwIfCancelled();
        if (rc < 0) throw OperationError::readFailed(url, av::errorText(rc));
    }
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVCodecParameters* p = raw->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (p->ch_layout.nb_channels > kMaxChannels || p->sample_rate > kMaxSampleRate)
            throw OperationError::unsupportedInput(url.fileName() +
                                                   QStringLiteral(" has more channels or a higher sample "
                                                                  "rate than Zintu can process."));
    }
    return input;
}

int MediaInput::firstAudioStream() const {
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return int(i);
    }
    return -1;
}

bool MediaInput::interrupted() const { return m_interrupt->fired; }

qint64 MediaInput::fileSize() const { return m_format->pb ? avio_size(m_format->pb) : -1; }

qint64 MediaInput::position() const { return m_format->pb ? avio_tell(m_format->pb) : -1; }

std::optional<double> readAudioDuration(const QString& path, std::chrono::milliseconds timeLimit) {
    try {
        auto input = MediaInput::open(path, MediaInput::Options{.timeLimit = timeLimit});
        const int index = input->firstAudioStream();
        if (index < 0) return std::nullopt;
        const AVStream* stream = input->format()->streams[index];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return double(stream->duration) * av_q2d(stream->time_base);
        if (input->format()->duration != AV_NOPTS_VALUE && input->format()->duration > 0)
            return double(input->format()->duration) / AV_TIME_BASE;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace zintu
