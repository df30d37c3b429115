#include "media/AudioPCMReader.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "media/LibAv.h"
#include "media/MediaInput.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace zintu {

namespace {

constexpr qint64 kWholeFileLimitBytes = qint64(64) << 20;

// As many bytes a block as FFmpeg's packets of PCM carry here (MediaInput's max_size).
constexpr qint64 kBlockBytes = 65536;

// Plain PCM in WAV and AIFF: the samples are the file's bytes, so they are read straight from the
// file rather than through a demuxer and a decoder. Every value comes out exactly as the decoder
// and converter would make it (the integer times a power of two), so that an output does not
// depend on the path its input took. Anything less plain (compressed, odd chunk sizes, RF64,
// lengths left open, unusual sample sizes) is left to FFmpeg.
enum class PcmEncoding { u8, s8, s16le, s16be, s24le, s24be, s32le, s32be, f32le };

struct PcmLayout {
    PcmEncoding encoding = PcmEncoding::s16le;
    int channels = 0;
    int sampleRate = 0;
    int bytesPerSample = 0;
    qint64 dataStart = 0;
    qint64 dataEnd = 0;  // never beyond the file, whatever the header claims
    int frameBytes() const { return channels * bytesPerSample; }
};

quint32 le32(const uchar* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const uchar* p) { return quint16(p[0] | p[1] << 8); }
quint32 be32(const uchar* p) {
    return quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16 | quint32(p[0]) << 24;
}
quint16 be16(const uchar* p) { return quint16(p[1] | p[0] << 8); }

// Within the shapes checkSoundShape allows; beyond them FFmpeg's path gives the refusal.
bool plausible(const PcmLayout& l) {
    return l.channels >= 1 && l.channels <= kMaxChannels && l.sampleRate >= 1 &&
           l.sampleRate <= kMaxSampleRate;
}

constexpr int kMaxChunks = 64;

std::optional<PcmLayout> wavLayout(QFile& file, qint64 size) {
    PcmLayout layout;
    bool haveFormat = false;
    qint64 at = 12;
    for (int chunk = 0; chunk < kMaxChunks && at + 8 <= size; ++chunk) {
        uchar head[8];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(head), 8) != 8) return std::nullopt;
        const quint32 length = le32(head + 4);
        const qint64 body = at + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            uchar fmt[40] = {};
            if (length < 16 || haveFormat) return std::nullopt;
            const qint64 want = std::min<qint64>(length, 40);
            if (file.read(reinterpret_cast<char*>(fmt), want) != want) return std::nullopt;
            quint16 tag = le16(fmt);
            if (tag == 0xFFFE) {
                // The sub-format's GUID is the plain tag followed by a fixed tail.
                static const uchar kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
                if (length < 40 || std::memcmp(fmt + 26, kTail, sizeof kTail) != 0) return std::nullopt;
                tag = le16(fmt + 24);
            }
            layout.channels = le16(fmt + 2);
            layout.sampleRate = int(std::min<quint32>(le32(fmt + 4), 0x7FFFFFFF));
            const int blockAlign = le16(fmt + 12);
            const int bits = le16(fmt + 14);
            layout.bytesPerSample = bits / 8;
            if (tag == 1 && bits == 8)
                layout.encoding = PcmEncoding::u8;
            else if (tag == 1 && bits == 16)
                layout.encoding = PcmEncoding::s16le;
            else if (tag == 1 && bits == 24)
                layout.encoding = PcmEncoding::s24le;
            else if (tag == 1 && bits == 32)
                layout.encoding = PcmEncoding::s32le;
            else if (tag == 3 && bits == 32)
                layout.encoding = PcmEncoding::f32le;
            else
                return std::nullopt;
            if (!plausible(layout) || blockAlign != layout.frameBytes()) return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            // A length of 0 or all ones means "up to the end" to some writers: FFmpeg's call.
            if (!haveFormat || length == 0 || length == 0xFFFFFFFFu) return std::nullopt;
            layout.dataStart = body;
            layout.dataEnd = std::min(size, body + qint64(length));
            return layout;
        }
        if (length & 1u) return std::nullopt;
        at = body + qint64(length);
    }
    return std::nullopt;
}

// The 80-bit extended sample rate, as whole hertz.
std::optional<int> extendedRate(const uchar* p) {
    const int exponent = int(be16(p) & 0x7FFF) - 16383 - 63;
    const quint64 mantissa = quint64(be32(p + 2)) << 32 | be32(p + 6);
    if ((be16(p) & 0x8000) || exponent < -63 || exponent > 0) return std::nullopt;
    const quint64 rate = exponent == 0 ? mantissa : (mantissa + (quint64(1) << (-exponent - 1))) >> -exponent;
    if (rate > 0x7FFFFFFF) return std::nullopt;
    return int(rate);
}

std::optional<PcmLayout> aiffLayout(QFile& file, qint64 size, bool compressedForm) {
    PcmLayout layout;
    bool haveCommon = false;
    qint64 at = 12;
    for (int chunk = 0; chunk < kMaxChunks && at + 8 <= size; ++chunk) {
        uchar head[8];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(head), 8) != 8) return std::nullopt;
        const quint32 length = be32(head + 4);
        const qint64 body = at + 8;
        if (std::memcmp(head, "COMM", 4) == 0) {
            uchar comm[22] = {};
            const qint64 want = compressedForm ? 22 : 18;
            if (length < want || haveCommon || file.read(reinterpret_cast<char*>(comm), want) != want)
                return std::nullopt;
            layout.channels = be16(comm);
            const int bits = be16(comm + 6);
            const std::optional<int> rate = extendedRate(comm + 8);
            if (!rate) return std::nullopt;
            layout.sampleRate = *rate;
            layout.bytesPerSample = bits / 8;
            const bool little = compressedForm && std::memcmp(comm + 18, "sowt", 4) == 0;
            if (compressedForm && !little && std::memcmp(comm + 18, "NONE", 4) != 0 &&
                std::memcmp(comm + 18, "twos", 4) != 0)
                return std::nullopt;
            if (little && bits == 16)
                layout.encoding = PcmEncoding::s16le;
            else if (little)
                return std::nullopt;
            else if (bits == 8)
                layout.encoding = PcmEncoding::s8;
            else if (bits == 16)
                layout.encoding = PcmEncoding::s16be;
            else if (bits == 24)
                layout.encoding = PcmEncoding::s24be;
            else if (bits == 32)
                layout.encoding = PcmEncoding::s32be;
            else
                return std::nullopt;
            if (!plausible(layout)) return std::nullopt;
            haveCommon = true;
        } else if (std::memcmp(head, "SSND", 4) == 0) {
            uchar offsets[8];
            if (!haveCommon || length < 8 || file.read(reinterpret_cast<char*>(offsets), 8) != 8)
                return std::nullopt;
            layout.dataStart = body + 8 + qint64(be32(offsets));
            layout.dataEnd = std::min(size, body + qint64(length));
            if (layout.dataStart > layout.dataEnd) return std::nullopt;
            return layout;
        }
        if (length & 1u) return std::nullopt;
        at = body + qint64(length);
    }
    return std::nullopt;
}

std::optional<PcmLayout> plainPcmLayout(QFile& file) {
    const qint64 size = file.size();
    uchar head[12];
    if (size < 12 || file.read(reinterpret_cast<char*>(head), 12) != 12) return std::nullopt;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return wavLayout(file, size);
    if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "AIFF", 4) == 0)
        return aiffLayout(file, size, false);
    if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "AIFC", 4) == 0)
        return aiffLayout(file, size, true);
    return std::nullopt;
}

template <PcmEncoding E>
inline qint32 integerSample(const uchar* p) {
    if constexpr (E == PcmEncoding::u8) return qint32(p[0]) - 0x80;
    if constexpr (E == PcmEncoding::s8) return qint8(p[0]);
    if constexpr (E == PcmEncoding::s16le) return qint16(le16(p));
    if constexpr (E == PcmEncoding::s16be) return qint16(be16(p));
    // 24 bits go to the top of 32, as the decoder hands them to the converter.
    if constexpr (E == PcmEncoding::s24le)
        return qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24);
    if constexpr (E == PcmEncoding::s24be)
        return qint32(quint32(p[2]) << 8 | quint32(p[1]) << 16 | quint32(p[0]) << 24);
    if constexpr (E == PcmEncoding::s32le) return qint32(le32(p));
    if constexpr (E == PcmEncoding::s32be) return qint32(be32(p));
    return 0;
}

template <PcmEncoding E>
constexpr float kSampleScale = (E == PcmEncoding::u8 || E == PcmEncoding::s8)         ? 1.0f / 128
                               : (E == PcmEncoding::s16le || E == PcmEncoding::s16be) ? 1.0f / 32768
                                                                                      : 1.0f / 2147483648.0f;

// Calls `f` with the encoding as a compile-time value, so that each loop is made for one.
template <class F>
void withEncoding(PcmEncoding e, F f) {
    switch (e) {
        case PcmEncoding::u8:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::u8>{});
        case PcmEncoding::s8:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::s8>{});
        case PcmEncoding::s16le:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::s16le>{});
        case PcmEncoding::s16be:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::s16be>{});
        case PcmEncoding::s24le:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::s24le>{});
        case PcmEncoding::s24be:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::s24be>{});
        case PcmEncoding::s32le:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::s32le>{});
        case PcmEncoding::s32be:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::s32be>{});
        case PcmEncoding::f32le:
            return f(std::integral_constant<PcmEncoding, PcmEncoding::f32le>{});
    }
}

inline float floatSample(const uchar* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Interleaved samples into the block's planes.
void deinterleave(const PcmLayout& layout, const uchar* raw, qint64 frames, AudioBuffer& block) {
    const size_t stride = size_t(layout.frameBytes());
    withEncoding(layout.encoding, [&](auto e) {
        constexpr PcmEncoding E = decltype(e)::value;
        for (int c = 0; c < layout.channels; ++c) {
            float* out = block.channel(c);
            const uchar* p = raw + size_t(c) * size_t(layout.bytesPerSample);
            for (qint64 i = 0; i < frames; ++i, p += stride) {
                if constexpr (E == PcmEncoding::f32le)
                    out[i] = floatSample(p);
                else
                    out[i] = float(integerSample<E>(p)) * kSampleScale<E>;
            }
        }
    });
}

// The largest magnitude the samples convert to, found on the integers: the conversion keeps the
// order, so the largest integer makes the largest value. NaN does not count.
float peakOfSamples(const PcmLayout& layout, const uchar* raw, qint64 samples) {
    float peak = 0.0f;
    const size_t step = size_t(layout.bytesPerSample);
    withEncoding(layout.encoding, [&](auto e) {
        constexpr PcmEncoding E = decltype(e)::value;
        if constexpr (E == PcmEncoding::f32le) {
            for (qint64 i = 0; i < samples; ++i)
                peak = std::max(peak, std::fabs(floatSample(raw + size_t(i) * step)));
        } else {
            qint64 most = 0;
            for (qint64 i = 0; i < samples; ++i)
                most = std::max(most, std::abs(qint64(integerSample<E>(raw + size_t(i) * step))));
            peak = float(most) * kSampleScale<E>;
        }
    });
    return peak;
}

template <class T, class ToInteger>
float integerPeak(const AVFrame* f, int planes, size_t count, ToInteger toInteger, float scale) {
    qint64 most = 0;
    for (int p = 0; p < planes; ++p) {
        const T* s = reinterpret_cast<const T*>(f->extended_data[p]);
        for (size_t i = 0; i < count; ++i) most = std::max(most, std::abs(qint64(toInteger(s[i]))));
    }
    return float(most) * scale;
}

template <class T>
float floatPeak(const AVFrame* f, int planes, size_t count) {
    float peak = 0.0f;
    for (int p = 0; p < planes; ++p) {
        const T* s = reinterpret_cast<const T*>(f->extended_data[p]);
        for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(float(s[i])));
    }
    return peak;
}

// The peak of a decoded frame as the converter would hand it on at its own rate and channel
// count, without converting; none for a sample format not handled here.
std::optional<float> decodedPeak(const AVFrame* f) {
    const auto format = AVSampleFormat(f->format);
    const int channels = f->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? channels : 1;
    const size_t count = size_t(f->nb_samples) * size_t(planar ? 1 : channels);
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            return integerPeak<quint8>(
                f, planes, count, [](quint8 v) { return qint32(v) - 0x80; }, 1.0f / 128);
        case AV_SAMPLE_FMT_S16:
            return integerPeak<qint16>(
                f, planes, count, [](qint16 v) { return v; }, 1.0f / 32768);
        case AV_SAMPLE_FMT_S32:
            return integerPeak<qint32>(
                f, planes, count, [](qint32 v) { return v; }, 1.0f / 2147483648.0f);
        case AV_SAMPLE_FMT_FLT:
            return floatPeak<float>(f, planes, count);
        case AV_SAMPLE_FMT_DBL:
            return floatPeak<double>(f, planes, count);
        default:
            return std::nullopt;
    }
}

}  // namespace

struct AudioPCMReader::State {
    QString path;
    const OperationContext* context = nullptr;
    // Plain PCM is read from the file itself (pcmFile set); anything else through FFmpeg (input).
    PcmLayout pcm;
    std::unique_ptr<QFile> pcmFile;
    qint64 pcmAt = 0;
    std::shared_ptr<SoundBudget> pcmBudget;
    std::vector<uchar> raw;
    std::vector<uint8_t*> planes;  // the converter's output pointers, kept between frames
    std::unique_ptr<MediaInput> input;
    int stream = -1;
    av::CodecPtr decoder;
    av::SwrPtr swr;
    av::PacketPtr packet = av::makePacket();
    av::FramePtr frame = av::makeFrame();
    int frameDone = 0;  // of the decoded frame's samples, those converted already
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
        // A stream may change its rate part-way: each new shape is held to what opening allowed.
        checkSoundShape(path, f->sample_rate, f->ch_layout.nb_channels);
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
        planes.resize(size_t(outChannels));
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
        const qint64 size = pcmFile ? pcmFile->size() : input->fileSize();
        const qint64 at = pcmFile ? pcmAt : input->position();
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
                // A frame the decoder cannot make counts like a rejected packet once another packet
                // follows: the last may hold what lies past the last frame (a cut, a tail of
                // zeros a parser read with it). Once the file has ended it is the end.
                if (demuxEnded) return false;
                refusedLast = true;
                continue;
            }
            if (demuxEnded) {
                // EAGAIN after the flush packet cannot happen; stop rather than spin.
                return false;
            }
            rc = input->readPacket(packet.get());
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

    // The next decoded frame with samples left to convert, in `frame`; false once the decoder is
    // drained. A frame counts once, as the rate and channels it is converted to, or the rate a
    // writer brings those up to (SoundBudget::makeAtLeast).
    bool nextDecoded() {
        if (frameDone > 0) return true;
        while (!decoderDrained) {
            if (receiveFrame()) {
                if (frame->nb_samples > 0) {
                    input->spendSound(*frame, outRate, outChannels);
                    return true;
                }
                av_frame_unref(frame.get());
                continue;
            }
            decoderDrained = true;
            checkRejections(true);
        }
        return false;
    }

    // The decoded frame's next slice (av::samplesPerSlice) converted into `block`; returns the
    // frames it holds.
    qint64 convertDecoded(AudioBuffer& block) {
        const AVFrame* f = frame.get();
        const int count = std::min(f->nb_samples - frameDone, av::samplesPerSlice(f->sample_rate, outRate));
        av::FramePtr part;
        if (count < f->nb_samples) part = av::audioSlice(*f, frameDone, count);
        const AVFrame* in = part ? part.get() : f;
        if (frameDone == 0 && !converterMatches(f)) {
            if (swr) {
                // The stream changed shape: hand out what the old converter holds first.
                convert(nullptr, block);
                setUpConverter(f);
                AudioBuffer fresh;
                convert(in, fresh);
                appendFrames(fresh, block);
            } else {
                setUpConverter(f);
                convert(in, block);
            }
        } else {
            convert(in, block);
        }
        frameDone += count;
        if (frameDone >= f->nb_samples) {
            av_frame_unref(frame.get());
            frameDone = 0;
        }
        delivered += block.frameCount();
        return block.frameCount();
    }

    // What the converter still holds once everything is decoded: the last block.
    bool drainConverter(AudioBuffer& block) {
        finished = true;
        if (!swr || convert(nullptr, block) == 0) return false;
        delivered += block.frameCount();
        return true;
    }

    // The next whole frames of plain PCM, at most a block's bytes; 0 at the end. A last frame
    // the file ends inside is left out, as the decoder leaves it out.
    qint64 readPcm() {
        if (context) context->throwIfCancelled();
        const qint64 frameBytes = pcm.frameBytes();
        const qint64 frames =
            std::min((pcm.dataEnd - pcmAt) / frameBytes, std::max<qint64>(1, kBlockBytes / frameBytes));
        if (frames <= 0) return 0;
        raw.resize(size_t(frames * frameBytes));
        const qint64 got = pcmFile->read(reinterpret_cast<char*>(raw.data()), frames * frameBytes);
        if (got < 0) decodeFailed(pcmFile->errorString());
        // A file cut shorter since it was opened ends where it now ends.
        if (got < frames * frameBytes) pcm.dataEnd = pcmAt + got;
        pcmAt += got;
        pcmBudget->addBytes(got);
        pcmBudget->spend(got / frameBytes, pcm.channels, pcm.sampleRate, outRate, outChannels);
        updateProgress();
        return got / frameBytes;
    }

    bool nextPcm(AudioBuffer& block) {
        const qint64 frames = finished ? 0 : readPcm();
        if (frames == 0) {
            finished = true;
            block.resize(0);
            return false;
        }
        block.sampleRate = outRate;
        block.channels.resize(size_t(outChannels));
        for (auto& c : block.channels) c.resize(size_t(frames));
        deinterleave(pcm, raw.data(), frames, block);
        delivered += frames;
        return true;
    }
};

AudioPCMReader::AudioPCMReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
AudioPCMReader::~AudioPCMReader() = default;

std::unique_ptr<AudioPCMReader> AudioPCMReader::open(const QString& path, int sampleRate, int channels,
                                                     const OperationContext* context) {
    auto state = std::make_unique<State>();
    state->path = QFileInfo(path).absoluteFilePath();
    state->context = context;
    if (context) context->throwIfCancelled();
    auto file = std::make_unique<QFile>(state->path);
    if (file->open(QIODevice::ReadOnly)) {
        const std::optional<PcmLayout> pcm = plainPcmLayout(*file);
        if (pcm && (sampleRate <= 0 || sampleRate == pcm->sampleRate) &&
            (channels <= 0 || channels == pcm->channels) && file->seek(pcm->dataStart)) {
            state->pcm = *pcm;
            state->pcmAt = pcm->dataStart;
            state->pcmFile = std::move(file);
            state->pcmBudget = std::make_shared<SoundBudget>(state->path);
            state->outRate = pcm->sampleRate;
            state->outChannels = pcm->channels;
            return std::unique_ptr<AudioPCMReader>(new AudioPCMReader(std::move(state)));
        }
    }
    file.reset();
    state->input = MediaInput::open(path, context);
    AVFormatContext* format = state->input->format();
    state->stream = state->input->firstAudioStream();
    if (state->stream < 0)
        throw OperationError::unsupportedInput(QStringLiteral("No audio track found in ") + fileNameOf(path) +
                                               QStringLiteral("."));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != state->stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodecParameters* par = format->streams[state->stream]->codecpar;
    checkSoundShape(state->path, par->sample_rate, par->ch_layout.nb_channels);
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
    if (m_state->pcmFile) return m_state->pcm.sampleRate;
    return m_state->input->format()->streams[m_state->stream]->codecpar->sample_rate;
}
int AudioPCMReader::sourceChannelCount() const {
    if (m_state->pcmFile) return m_state->pcm.channels;
    return m_state->input->format()->streams[m_state->stream]->codecpar->ch_layout.nb_channels;
}
qint64 AudioPCMReader::framesDelivered() const { return m_state->delivered; }

std::shared_ptr<SoundBudget> AudioPCMReader::soundBudget() const {
    return m_state->pcmFile ? m_state->pcmBudget : m_state->input->soundBudget();
}

void AudioPCMReader::reportProgress(int fromPermille, int toPermille) {
    m_state->progressFrom = fromPermille;
    m_state->progressTo = toPermille;
}

bool AudioPCMReader::next(AudioBuffer& block) {
    State& s = *m_state;
    if (s.context) s.context->throwIfCancelled();
    if (s.pcmFile) return s.nextPcm(block);
    while (!s.finished) {
        if (s.nextDecoded()) {
            if (s.convertDecoded(block) > 0) return true;
            continue;
        }
        if (s.drainConverter(block)) return true;
    }
    block.resize(0);
    return false;
}

float AudioPCMReader::readPeak() {
    State& s = *m_state;
    if (s.context) s.context->throwIfCancelled();
    float peak = 0.0f;
    if (s.pcmFile) {
        while (!s.finished) {
            const qint64 frames = s.readPcm();
            if (frames == 0) {
                s.finished = true;
                break;
            }
            peak = std::max(peak, peakOfSamples(s.pcm, s.raw.data(), frames * s.pcm.channels));
            s.delivered += frames;
        }
        return peak;
    }
    AudioBuffer block;
    while (!s.finished) {
        if (s.nextDecoded()) {
            const AVFrame* f = s.frame.get();
            // At the stream's own rate and channel count the converter only changes the sample
            // format, which keeps the order of magnitudes: the frame's own largest sample is the peak.
            if (!s.swr && s.frameDone == 0 && f->sample_rate == s.outRate &&
                f->ch_layout.nb_channels == s.outChannels) {
                if (const std::optional<float> own = decodedPeak(f)) {
                    peak = std::max(peak, *own);
                    s.delivered += f->nb_samples;
                    av_frame_unref(s.frame.get());
                    continue;
                }
            }
            s.convertDecoded(block);
        } else if (!s.drainConverter(block)) {
            break;
        }
        peak = std::max(peak, peakMagnitude(block));
    }
    return peak;
}

AudioBuffer readAudioFile(const QString& path, const OperationContext* context) {
    auto reader = AudioPCMReader::open(path, 0, 0, context);
    AudioBuffer whole(reader->channelCount(), 0, reader->sampleRate());
    AudioBuffer block;
    const qint64 limitFrames = kWholeFileLimitBytes / qint64(sizeof(float)) / reader->channelCount();
    while (reader->next(block)) {
        if (whole.frameCount() + block.frameCount() > limitFrames)
            throw OperationError::unsupportedInput(fileNameOf(path) +
                                                   QStringLiteral(" is too long to hold in memory."));
        appendFrames(block, whole);
    }
    if (whole.isEmpty())
        throw OperationError::readFailed(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()),
                                         QStringLiteral("Empty or unreadable audio"));
    return whole;
}

}  // namespace zintu
