#include "media/AudioFileWriter.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "media/LibAv.h"
#include "media/SoundBudget.h"

#include <QFile>
#include <QUrl>

#include <algorithm>

namespace zintu {

namespace {

struct FormatChoice {
    const char* muxer;
    AVCodecID codec;
    AVSampleFormat sampleFormat;  // what the encoder takes
    int mostChannels;             // what the format holds; 0: as many as any input has
};

FormatChoice choiceFor(AudioOutputFormat format) {
    switch (format) {
        case AudioOutputFormat::m4a:
            return {"ipod", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 8};
        case AudioOutputFormat::wav:
            return {"wav", AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16, 0};
        case AudioOutputFormat::aiff:
            return {"aiff", AV_CODEC_ID_PCM_S16BE, AV_SAMPLE_FMT_S16, 0};
        case AudioOutputFormat::flac:
            return {"flac", AV_CODEC_ID_FLAC, AV_SAMPLE_FMT_S16, 8};
        case AudioOutputFormat::caf:
            return {"caf", AV_CODEC_ID_PCM_S24LE, AV_SAMPLE_FMT_S32, 0};
    }
    return {"wav", AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16, 0};
}

constexpr int kPcmFrameSize = 4096;

}  // namespace

struct AudioFileWriter::State {
    OutputWriter* output = nullptr;
    av::FileSink sink;
    AudioOutputFormat format{};
    int channels = 0;
    int sampleRate = 0;                    // of the blocks written
    int encodedRate = 0;                   // of the file: the blocks' own unless the format can't carry it
    std::optional<SoundBudget> ownBudget;  // until a reader's is given
    av::IOContextPtr io;
    av::OutputFormatPtr mux;
    av::CodecPtr encoder;
    AVStream* stream = nullptr;
    av::SwrPtr swr;
    av::AudioFifoPtr fifo;
    av::FramePtr frame = av::makeFrame();
    av::PacketPtr packet = av::makePacket();
    int frameSize = kPcmFrameSize;
    std::vector<uint8_t> converted;
    std::vector<uint8_t*> planes;
    qint64 nextPts = 0;
    qint64 written = 0;
    bool finished = false;
    bool headerWritten = false;

    [[noreturn]] void fail(const QString& text) const {
        if (sink.ioErrno != 0)
            throw OperationError::writeFailed(QUrl::fromLocalFile(output->path()), sink.ioErrno);
        throw OperationError::writeFailed(QUrl::fromLocalFile(output->path()),
                                          sink.error.isEmpty() ? text : sink.error);
    }
    void check(int rc) const {
        if (rc < 0) fail(av::errorText(rc));
    }

    void encode(AVFrame* f) {
        check(avcodec_send_frame(encoder.get(), f));
        for (;;) {
            const int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc);
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int wrc = av_interleaved_write_frame(mux.get(), packet.get());
            av_packet_unref(packet.get());
            check(wrc);
        }
    }

    // Whether blocks go to the encoder as they are: planar float at the file's own rate.
    bool takesBlocksAsTheyAre() const {
        return encoder->sample_fmt == AV_SAMPLE_FMT_FLTP && encodedRate == sampleRate;
    }

    // Converts `n` frames into the FIFO in the encoder's sample format and rate; with `in` null,
    // what the resampler still holds.
    void convertIntoFifo(const uint8_t* const* in, int n) {
        const int room = swr_get_out_samples(swr.get(), n);
        check(room);
        if (room == 0) return;
        const bool planar = av_sample_fmt_is_planar(encoder->sample_fmt);
        const size_t planeBytes = size_t(room) * size_t(av_get_bytes_per_sample(encoder->sample_fmt)) *
                                  (planar ? 1 : size_t(channels));
        planes.resize(planar ? size_t(channels) : 1);
        converted.resize(planeBytes * planes.size());
        for (size_t p = 0; p < planes.size(); ++p) planes[p] = converted.data() + p * planeBytes;
        const int got = swr_convert(swr.get(), planes.data(), room, const_cast<const uint8_t**>(in), n);
        check(got);
        if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes.data()), got) != got)
            fail(QStringLiteral("audio buffer"));
    }

    // Encodes whole frames from the FIFO; with `all`, the last short one too.
    void drainFifo(bool all) {
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (all && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            av_frame_unref(frame.get());
            frame->nb_samples = n;
            frame->format = encoder->sample_fmt;
            frame->sample_rate = encodedRate;
            check(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout));
            check(av_frame_get_buffer(frame.get(), 0));
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), n) != n)
                fail(QStringLiteral("audio buffer"));
            frame->pts = nextPts;
            nextPts += n;
            encode(frame.get());
        }
    }
};

AudioFileWriter::AudioFileWriter(OutputWriter& output, AudioOutputFormat format, int sampleRate, int channels,
                                 std::optional<int> bitRate)
    : m_state(std::make_unique<State>()) {
    av::quietLogging();
    State& s = *m_state;
    s.output = &output;
    s.format = format;
    s.channels = channels;
    s.sampleRate = sampleRate;
    if (channels < 1 || sampleRate < 1) s.fail(QStringLiteral("no audio to write"));
    const FormatChoice choice = choiceFor(format);
    s.sink.file = &output.file();

    const AVCodec* codec = avcodec_find_encoder(choice.codec);
    if (!codec) s.fail(QStringLiteral("no encoder"));
    // A format that holds fewer channels is refused in words, where its encoder would only say
    // "invalid argument"; one that can't carry the rate gets the sound resampled to the nearest
    // it can.
    if (choice.mostChannels > 0 && channels > choice.mostChannels)
        throw OperationError::unsupportedInput(rawValue(format) + QStringLiteral(" files hold at most ") +
                                               quantity(choice.mostChannels, u"channel") +
                                               QStringLiteral(" of sound, and this sound has ") +
                                               QString::number(channels) + u'.');
    s.encodedRate = av::encodableRate(codec, sampleRate);
    s.ownBudget.emplace(output.path());

    AVFormatContext* mux = nullptr;
    s.check(avformat_alloc_output_context2(&mux, nullptr, choice.muxer, nullptr));
    s.mux.reset(mux);
    const auto openEncoder = [&](std::optional<int> bits) {
        s.encoder.reset(avcodec_alloc_context3(codec));
        if (!s.encoder) throw std::bad_alloc();
        s.encoder->sample_fmt = choice.sampleFormat;
        s.encoder->sample_rate = s.encodedRate;
        av_channel_layout_default(&s.encoder->ch_layout, channels);
        s.encoder->time_base = AVRational{1, s.encodedRate};
        if (choice.codec == AV_CODEC_ID_PCM_S24LE) s.encoder->bits_per_raw_sample = 24;
        if (bits) s.encoder->bit_rate = *bits;
        if (mux->oformat->flags & AVFMT_GLOBALHEADER) s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return avcodec_open2(s.encoder.get(), codec, nullptr);
    };
    const std::optional<int> bits =
        format == AudioOutputFormat::m4a && bitRate && *bitRate > 0 ? bitRate : std::nullopt;
    int opened = openEncoder(bits);
    // An encoder that refuses the bit rate for this rate and channel count gets its own default.
    // It refuses when it is opened, before a byte is written: no failure to write is ever taken
    // for one.
    if (opened < 0 && bits) opened = openEncoder(std::nullopt);
    s.check(opened);
    if (s.encoder->frame_size > 0) s.frameSize = s.encoder->frame_size;

    s.stream = avformat_new_stream(mux, nullptr);
    if (!s.stream) throw std::bad_alloc();
    s.stream->time_base = s.encoder->time_base;
    s.check(avcodec_parameters_from_context(s.stream->codecpar, s.encoder.get()));

    constexpr int kIOBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBuffer));
    if (!buffer) throw std::bad_alloc();
    s.io.reset(avio_alloc_context(buffer, kIOBuffer, 1, &s.sink, nullptr, &av::FileSink::write,
                                  &av::FileSink::seek));
    if (!s.io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    mux->pb = s.io.get();
    mux->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVDictionary* options = nullptr;
    if (format == AudioOutputFormat::wav) av_dict_set(&options, "rf64", "auto", 0);
    const int rc = avformat_write_header(mux, &options);
    av_dict_free(&options);
    s.check(rc);
    s.headerWritten = true;

    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    const int src = swr_alloc_set_opts2(&swr, &layout, choice.sampleFormat, s.encodedRate, &layout,
                                        AV_SAMPLE_FMT_FLTP, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    s.swr.reset(swr);
    if (src < 0 || !swr) s.fail(av::errorText(src));
    s.check(swr_init(swr));
    s.fifo.reset(av_audio_fifo_alloc(choice.sampleFormat, channels, s.frameSize));
    if (!s.fifo) throw std::bad_alloc();
}

AudioFileWriter::~AudioFileWriter() = default;

int AudioFileWriter::encodedRate(AudioOutputFormat format, int rate) {
    const AVCodec* codec = avcodec_find_encoder(choiceFor(format).codec);
    return codec ? av::encodableRate(codec, rate) : rate;
}

void AudioFileWriter::countResamplingIn(const std::shared_ptr<SoundBudget>& budget) {
    if (!budget) return;
    if (m_state->encodedRate > m_state->sampleRate) budget->makeAtLeast(m_state->encodedRate);
    m_state->ownBudget.reset();
}

void AudioFileWriter::write(const AudioBuffer& block) {
    if (block.channelCount() != m_state->channels) m_state->fail(QStringLiteral("channel count differs"));
    std::vector<const float*> planes;
    for (int c = 0; c < block.channelCount(); ++c) planes.push_back(block.channel(c));
    write(planes.data(), block.frameCount());
}

void AudioFileWriter::write(const float* const* planes, qint64 frames) {
    State& s = *m_state;
    if (s.finished) s.fail(QStringLiteral("already finished"));
    constexpr qint64 kChunk = 1 << 15;
    std::vector<const uint8_t*> in(static_cast<size_t>(s.channels));
    const bool asTheyAre = s.takesBlocksAsTheyAre();
    if (s.ownBudget) s.ownBudget->spendResampled(frames, s.channels, s.sampleRate, s.encodedRate);
    // No more frames at once than make a chunk at the file's rate.
    const qint64 slice = std::clamp<qint64>(kChunk * s.sampleRate / std::max(s.encodedRate, 1), 1, kChunk);
    for (qint64 done = 0; done < frames;) {
        const int n = int(std::min(slice, frames - done));
        for (int c = 0; c < s.channels; ++c)
            in[size_t(c)] = reinterpret_cast<const uint8_t*>(planes[c] + done);
        if (!asTheyAre) {
            s.convertIntoFifo(in.data(), n);
        } else if (av_audio_fifo_write(s.fifo.get(),
                                       reinterpret_cast<void**>(const_cast<uint8_t**>(in.data())), n) != n) {
            s.fail(QStringLiteral("audio buffer"));
        }
        s.drainFifo(false);
        done += n;
        s.written += n;
    }
}

void AudioFileWriter::finish() {
    State& s = *m_state;
    if (s.finished) return;
    s.finished = true;
    if (!s.takesBlocksAsTheyAre()) s.convertIntoFifo(nullptr, 0);
    s.drainFifo(true);
    s.encode(nullptr);
    s.check(av_write_trailer(s.mux.get()));
    avio_flush(s.io.get());
    s.check(s.io->error);
    s.output->flush();
}

qint64 AudioFileWriter::framesWritten() const { return m_state->written; }

void writeAudioFile(const AudioBuffer& buffer, OutputWriter& output, AudioOutputFormat format,
                    std::optional<int> bitRate) {
    AudioFileWriter writer(output, format, buffer.sampleRate, buffer.channelCount(), bitRate);
    writer.write(buffer);
    writer.finish();
}

}  // namespace zintu
