#include "media/AudioPCMReader.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "media/LibAv.h"
#include "media/MediaInput.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace zintu {

namespace {

constexpr qint64 kWholeFileLimitBytes = qint64(64) << 20;

}  // namespace

struct AudioPCMReader::State {
    QString path;
    const OperationContext* context = nullptr;
    std::unique_ptr<MediaInput> input;
    int stream = -1;
    av::CodecPtr decoder;
    av::SwrPtr swr;
    av::PacketPtr packet = av::makePacket();
    av::FramePtr frame = av::makeFrame();
    int outRate = 0;
    int outChannels = 0;
    // What the converter was set up for; a stream may change mid-way.
    int swrRate = 0;
    int swrFormat = -1;
    AVChannelLayout swrLayout{};
    bool demuxEnded = false;
    bool decoderDrained = false;
    bool finished = false;
    qint64 delivered = 0;
    qint64 packets = 0;
    qint64 rejectedPackets = 0;
    // The last packet the decoder refused, not yet counted: a file that ends inside a frame (a
    // stray byte after the last sample, a cut, a size that claims more than the file holds) has
    // only its partial last frame refused, and every complete sample before it is kept.
    bool refusedLast = false;
    int progressFrom = -1;
    int progressTo = -1;

    ~State() { av_channel_layout_uninit(&swrLayout); }

    QUrl url() const { return QUrl::fromLocalFile(path); }

    // Damaged or unreadable audio: the person reads "Couldn't read <name>.".
    [[noreturn]] void decodeFailed(const QString& text) const {
        throw OperationError::readFailed(url(), text);
    }

    void setUpConverter(const AVFrame* f) {
        AVChannelLayout inLayout{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels < 1)
            av_channel_layout_default(&inLayout, std::max(1, f->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&inLayout, &f->ch_layout);
        const int inChannels = inLayout.nb_channels;
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, outChannels);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout,
                                     AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        av::SwrPtr next(raw);
        if (rc < 0 || !next) {
            av_channel_layout_uninit(&inLayout);
            decodeFailed(av::errorText(rc));
        }
        // Mono is the plain mean of every channel, a mono source is copied to every channel,
        // and equal counts pass through in order.
        if (outChannels == 1 || inChannels == 1 || outChannels == inChannels) {
            std::vector<double> matrix(size_t(outChannels * inChannels), 0.0);
            for (int o = 0; o < outChannels; ++o) {
                for (int i = 0; i < inChannels; ++i) {
                    double w;
                    if (outChannels == 1)
                        w = 1.0 / inChannels;
                    else if (inChannels == 1)
                        w = 1.0;
                    else
                        w = (o == i) ? 1.0 : 0.0;
                    matrix[size_t(o * inChannels + i)] = w;
                }
            }
            swr_set_matrix(next.get(), matrix.data(), inChannels);
        }
        rc = swr_init(next.get());
        if (rc < 0) {
            av_channel_layout_uninit(&inLayout);
            decodeFailed(av::errorText(rc));
        }
        swr = std::move(next);
        swrRate = f->sample_rate;
        swrFormat = f->format;
        av_channel_layout_uninit(&swrLayout);
        swrLayout = inLayout;
    }

    bool converterMatches(const AVFrame* f) const {
        return swr && swrRate == f->sample_rate && swrFormat == f->format &&
               (av_channel_layout_compare(&swrLayout, &f->ch_layout) == 0 ||
                (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC &&
                 swrLayout.nb_channels == f->ch_layout.nb_channels));
    }

    // Converts (or with `f` null, drains) into `block`; returns the frames it holds.
    qint64 convert(const AVFrame* f, AudioBuffer& block) {
        const int inFrames = f ? f->nb_samples : 0;
        const int room = int(swr_get_out_samples(swr.get(), inFrames)) + 16;
        block.sampleRate = outRate;
        block.channels.resize(size_t(outChannels));
        for (auto& c : block.channels) c.resize(size_t(room));
        std::vector<uint8_t*> planes(static_cast<size_t>(outChannels));
        for (int c = 0; c < outChannels; ++c)
            planes[size_t(c)] = reinterpret_cast<uint8_t*>(block.channel(c));
        const int got = swr_convert(swr.get(), planes.data(), room,
                                    f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inFrames);
        if (got < 0) decodeFailed(av::errorText(got));
        block.resize(got);
        return got;
    }

    void updateProgress() {
        if (!context || progressFrom < 0) return;
        const qint64 size = input->fileSize();
        const qint64 at = input->position();
        if (size <= 0 || at < 0) return;
        const double f = std::clamp(double(at) / double(size), 0.0, 1.0);
        Progress& p = context->progress();
        if (p.totalUnitCount() != 1000) p.setTotalUnitCount(1000);
        p.setCompletedUnitCount(progressFrom + qint64(f * (progressTo - progressFrom)));
    }

    // Reads packets until the decoder has a frame; false when everything is decoded.
    bool receiveFrame() {
        for (;;) {
            if (context) context->throwIfCancelled();
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == 0) return true;
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) {
                // A frame the decoder cannot make counts like a rejected packet; once the file
                // has ended it is the partial frame the file ends in, and the end.
                if (demuxEnded) return false;
                ++rejectedPackets;
                checkRejections();
                continue;
            }
            if (demuxEnded) {
                // EAGAIN after the flush packet cannot happen; stop rather than spin.
                return false;
            }
            rc = av_read_frame(input->format(), packet.get());
            if (rc == AVERROR_EOF) {
                demuxEnded = true;
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (rc < 0) {
                if (context) context->throwIfCancelled();
                decodeFailed(av::errorText(rc));
            }
            if (packet->stream_index == stream) {
                ++packets;
                if (refusedLast) {
                    // Another packet follows: the refused one was damage, not the file's end.
                    refusedLast = false;
                    ++rejectedPackets;
                    checkRejections();
                }
                rc = avcodec_send_packet(decoder.get(), packet.get());
                if (rc < 0 && rc != AVERROR(EAGAIN)) refusedLast = true;
                updateProgress();
            }
            av_packet_unref(packet.get());
        }
    }

    // A few damaged packets are skipped; a file of which more than 1 % cannot be decoded is
    // not taken for what it claims. Early on a single bad packet is no measure yet.
    void checkRejections(bool atEnd = false) {
        if (!atEnd && packets < 100) return;
        if (rejectedPackets * 100 > packets) decodeFailed(QStringLiteral("too many undecodable packets"));
    }
};

AudioPCMReader::AudioPCMReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
AudioPCMReader::~AudioPCMReader() = default;

std::unique_ptr<AudioPCMReader> AudioPCMReader::open(const QString& path, int sampleRate, int channels,
                                                     const OperationContext* context) {
    auto state = std::make_unique<State>();
    state->path = QFileInfo(path).absoluteFilePath();
    state->context = context;
    state->input = MediaInput::open(path, context);
    AVFormatContext* format = state->input->format();
    state->stream = state->input->firstAudioStream();
    if (state->stream < 0)
        throw OperationError::unsupportedInput(QStringLiteral("No audio track found in ") +
                                               QFileInfo(path).fileName() + QStringLiteral("."));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != state->stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodecParameters* par = format->streams[state->stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        throw OperationError::readFailed(state->url(), QStringLiteral("Can't decode this audio track"));
    state->decoder.reset(avcodec_alloc_context3(codec));
    if (!state->decoder) throw std::bad_alloc();
    if (avcodec_parameters_to_context(state->decoder.get(), par) < 0)
        throw OperationError::readFailed(state->url(), QStringLiteral("Can't decode this audio track"));
    state->decoder->thread_count = 1;
    state->decoder->pkt_timebase = format->streams[state->stream]->time_base;
    if (int rc = avcodec_open2(state->decoder.get(), codec, nullptr); rc < 0)
        throw OperationError::readFailed(state->url(), av::errorText(rc));
    if (par->sample_rate < 1 || par->ch_layout.nb_channels < 1)
        throw OperationError::readFailed(state->url(), QStringLiteral("Empty or unreadable audio"));
    state->outRate = sampleRate > 0 ? sampleRate : par->sample_rate;
    state->outChannels = channels > 0 ? channels : par->ch_layout.nb_channels;
    return std::unique_ptr<AudioPCMReader>(new AudioPCMReader(std::move(state)));
}

int AudioPCMReader::sampleRate() const { return m_state->outRate; }
int AudioPCMReader::channelCount() const { return m_state->outChannels; }
int AudioPCMReader::sourceSampleRate() const {
    return m_state->input->format()->streams[m_state->stream]->codecpar->sample_rate;
}
int AudioPCMReader::sourceChannelCount() const {
    return m_state->input->format()->streams[m_state->stream]->codecpar->ch_layout.nb_channels;
}
qint64 AudioPCMReader::framesDelivered() const { return m_state->delivered; }

void AudioPCMReader::reportProgress(int fromPermille, int toPermille) {
    m_state->progressFrom = fromPermille;
    m_state->progressTo = toPermille;
}

bool AudioPCMReader::next(AudioBuffer& block) {
    State& s = *m_state;
    if (s.context) s.context->throwIfCancelled();
    while (!s.finished) {
        if (!s.decoderDrained) {
            if (s.receiveFrame()) {
                const AVFrame* f = s.frame.get();
                if (f->nb_samples <= 0) {
                    av_frame_unref(s.frame.get());
                    continue;
                }
                if (!s.converterMatches(f)) {
                    if (s.swr) {
                        // The stream changed shape: hand out what the old converter holds first.
                        AudioBuffer tail;
                        const qint64 n = s.convert(nullptr, tail);
                        s.setUpConverter(f);
                        AudioBuffer fresh;
                        s.convert(f, fresh);
                        av_frame_unref(s.frame.get());
                        appendFrames(fresh, tail);
                        block = std::move(tail);
                        if (n + fresh.frameCount() == 0) continue;
                        s.delivered += block.frameCount();
                        return true;
                    }
                    s.setUpConverter(f);
                }
                const qint64 got = s.convert(f, block);
                av_frame_unref(s.frame.get());
                if (got == 0) continue;
                s.delivered += got;
                return true;
            }
            s.decoderDrained = true;
            s.checkRejections(true);
        }
        // Everything is decoded: what the converter still holds is the last block.
        s.finished = true;
        if (s.swr && s.convert(nullptr, block) > 0) {
            s.delivered += block.frameCount();
            return true;
        }
    }
    block.resize(0);
    return false;
}

AudioBuffer readAudioFile(const QString& path, const OperationContext* context) {
    auto reader = AudioPCMReader::open(path, 0, 0, context);
    AudioBuffer whole(reader->channelCount(), 0, reader->sampleRate());
    AudioBuffer block;
    const qint64 limitFrames = kWholeFileLimitBytes / qint64(sizeof(float)) / reader->channelCount();
    while (reader->next(block)) {
        if (whole.frameCount() + block.frameCount() > limitFrames)
            throw OperationError::unsupportedInput(QFileInfo(path).fileName() +
                                                   QStringLiteral(" is too long to hold in memory."));
        appendFrames(block, whole);
    }
    if (whole.isEmpty())
        throw OperationError::readFailed(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()),
                                         QStringLiteral("Empty or unreadable audio"));
    return whole;
}

}  // namespace zintu
