#include "media/AudioBuffer.h"

#include "framework/OperationError.h"
#include "media/LibAv.h"

#include <algorithm>
#include <cmath>

namespace zintu {

AudioBuffer::AudioBuffer(int channelCount, qint64 frames, int rate)
    : sampleRate(rate), channels(size_t(std::max(0, channelCount)), std::vector<float>(size_t(frames))) {}

void AudioBuffer::resize(qint64 frames) {
    for (auto& c : channels) c.resize(size_t(frames), 0.0f);
}

void AudioBuffer::dropFront(qint64 first) {
    first = std::clamp<qint64>(first, 0, frameCount());
    for (auto& c : channels) c.erase(c.begin(), c.begin() + first);
}

std::optional<AudioBuffer> sliceFrames(const AudioBuffer& buffer, qint64 first, qint64 end) {
    first = std::max<qint64>(first, 0);
    end = std::min(end, buffer.frameCount());
    if (end <= first) return std::nullopt;
    AudioBuffer out;
    out.sampleRate = buffer.sampleRate;
    for (const auto& c : buffer.channels) out.channels.emplace_back(c.begin() + first, c.begin() + end);
    return out;
}

void appendFrames(const AudioBuffer& source, AudioBuffer& destination) {
    if (source.isEmpty()) return;
    if (destination.channels.empty()) {
        destination.channels.resize(source.channels.size());
        if (destination.sampleRate == 0) destination.sampleRate = source.sampleRate;
    }
    if (destination.channelCount() != source.channelCount())
        throw OperationError::engineFailed(QStringLiteral("audio-convert"),
                                           QStringLiteral("channel counts differ"));
    for (size_t c = 0; c < source.channels.size(); ++c)
        destination.channels[c].insert(destination.channels[c].end(), source.channels[c].begin(),
                                       source.channels[c].end());
}

float peakMagnitude(const AudioBuffer& buffer) {
    float peak = 0.0f;
    for (const auto& c : buffer.channels) {
        for (float s : c) peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

void applyGain(AudioBuffer& buffer, float gain) {
    if (gain == 1.0f) return;
    for (auto& c : buffer.channels) {
        for (float& s : c) s *= gain;
    }
}

void reverseFrames(AudioBuffer& buffer) {
    for (auto& c : buffer.channels) std::reverse(c.begin(), c.end());
}

void applyLinearFadesAt(AudioBuffer& block, qint64 blockStart, qint64 totalFrames, qint64 fadeIn,
                        qint64 fadeOut) {
    const qint64 n = block.frameCount();
    const qint64 a = std::min(totalFrames, fadeIn);
    const qint64 b = std::min(totalFrames, fadeOut);
    if (a >= 1 && blockStart < a) {
        const float step = 1.0f / float(a);
        const qint64 last = std::min(n, a - blockStart);
        for (auto& c : block.channels) {
            for (qint64 i = 0; i < last; ++i) c[size_t(i)] *= float(blockStart + i) * step;
        }
    }
    if (b >= 1) {
        const qint64 fadeStart = totalFrames - b;
        const qint64 from = std::max<qint64>(0, fadeStart - blockStart);
        const float step = 1.0f / float(b);
        for (auto& c : block.channels) {
            for (qint64 i = from; i < n; ++i) c[size_t(i)] *= 1.0f - float(blockStart + i - fadeStart) * step;
        }
    }
}

void applyLinearFades(AudioBuffer& buffer, qint64 fadeIn, qint64 fadeOut) {
    applyLinearFadesAt(buffer, 0, buffer.frameCount(), fadeIn, fadeOut);
}

AudioBuffer convertBuffer(AudioBuffer buffer, int sampleRate, int channelCount) {
    if (buffer.sampleRate == sampleRate && buffer.channelCount() == channelCount) return buffer;
    const auto failed = [](const QString& text) {
        return OperationError::engineFailed(QStringLiteral("audio-convert"), text);
    };
    const int inChannels = buffer.channelCount();
    if (inChannels < 1 || channelCount < 1 || sampleRate < 1 || buffer.sampleRate < 1)
        throw failed(QStringLiteral("No converter for these formats"));
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, channelCount);
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLTP, sampleRate, &inLayout,
                                 AV_SAMPLE_FMT_FLTP, buffer.sampleRate, 0, nullptr);
    av::SwrPtr swr(raw);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !swr) throw failed(QStringLiteral("No converter for these formats"));
    // Mono is the mean of every channel, and a mono source goes to every channel unchanged.
    std::vector<double> matrix;
    if (channelCount == 1 || inChannels == 1 || channelCount == inChannels) {
        matrix.assign(size_t(channelCount * inChannels), 0.0);
        for (int o = 0; o < channelCount; ++o) {
            for (int i = 0; i < inChannels; ++i) {
                double w = 0.0;
                if (channelCount == 1)
                    w = 1.0 / inChannels;
                else if (inChannels == 1)
                    w = 1.0;
                else
                    w = (o == i) ? 1.0 : 0.0;
                matrix[size_t(o * inChannels + i)] = w;
            }
        }
        if (swr_set_matrix(swr.get(), matrix.data(), inChannels) < 0)
            throw failed(QStringLiteral("No converter for these formats"));
    }
    if ((rc = swr_init(swr.get())) < 0) throw failed(av::errorText(rc));
    const qint64 inFrames = buffer.frameCount();
    const qint64 capacity = qint64(double(sampleRate) / double(buffer.sampleRate) * double(inFrames)) + 1024;
    AudioBuffer out(channelCount, capacity, sampleRate);
    std::vector<uint8_t*> outPlanes(static_cast<size_t>(channelCount));
    std::vector<const uint8_t*> inPlanes(static_cast<size_t>(inChannels));
    qint64 produced = 0;
    qint64 consumed = 0;
    constexpr qint64 kChunk = 1 << 16;
    for (bool flushing = false;;) {
        const qint64 take = flushing ? 0 : std::min(kChunk, inFrames - consumed);
        for (int c = 0; c < inChannels; ++c)
            inPlanes[size_t(c)] = reinterpret_cast<const uint8_t*>(buffer.channel(c) + consumed);
        const qint64 room = out.frameCount() - produced;
        if (room < 1) out.resize(out.frameCount() + kChunk);
        for (int c = 0; c < channelCount; ++c)
            outPlanes[size_t(c)] = reinterpret_cast<uint8_t*>(out.channel(c) + produced);
        const int got = swr_convert(swr.get(), outPlanes.data(),
                                    int(std::min<qint64>(out.frameCount() - produced, INT_MAX)),
                                    flushing ? nullptr : inPlanes.data(), int(take));
        if (got < 0) throw failed(av::errorText(got));
        produced += got;
        consumed += take;
        if (flushing && got == 0) break;
        if (consumed >= inFrames) flushing = true;
    }
    out.resize(produced);
    return out;
}

}  // namespace zintu
