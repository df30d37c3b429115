#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace zintu {

// Audio in memory: 32-bit float samples, one array per channel, all of the same length. Used
// for blocks of a stream; a whole file is held only where it is known to be small.
struct AudioBuffer {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;

    AudioBuffer() = default;
    AudioBuffer(int channelCount, qint64 frames, int rate);

    int channelCount() const { return int(channels.size()); }
    qint64 frameCount() const { return channels.empty() ? 0 : qint64(channels.front().size()); }
    bool isEmpty() const { return frameCount() == 0; }
    // Every channel to `frames` frames; new frames are silent.
    void resize(qint64 frames);
    // Keeps the frames from `first` on.
    void dropFront(qint64 first);
    // The samples of one frame position in all channels, in channel order.
    float* channel(int c) { return channels[size_t(c)].data(); }
    const float* channel(int c) const { return channels[size_t(c)].data(); }
};

// The frames from `first` (raised to 0) up to `end` (exclusive, lowered to the length); none
// when that range is empty.
std::optional<AudioBuffer> sliceFrames(const AudioBuffer& buffer, qint64 first, qint64 end);
// Appends every frame of `source` to `destination`, growing it as needed: frames are never
// dropped. The channel counts must match (throws OperationError engineFailed otherwise); an
// empty destination takes the source's layout.
void appendFrames(const AudioBuffer& source, AudioBuffer& destination);
// The largest absolute sample value of all channels; 0 for an empty buffer. NaN samples do not
// count.
float peakMagnitude(const AudioBuffer& buffer);
// Multiplies every sample; a gain of exactly 1 leaves the samples untouched. No clipping.
void applyGain(AudioBuffer& buffer, float gain);
void reverseFrames(AudioBuffer& buffer);
// Linear fade-in over the first min(L, fadeIn) frames (0, 1/a, … (a−1)/a) and fade-out over
// the last min(L, fadeOut) frames (1, 1 − 1/b, … 1/b); zero or negative counts fade nothing,
// overlapping ranges get both factors.
void applyLinearFades(AudioBuffer& buffer, qint64 fadeIn, qint64 fadeOut);
// The same fades for one block of a longer stream: `block` holds frames blockStart… of a
// stream of `totalFrames` frames.
void applyLinearFadesAt(AudioBuffer& block, qint64 blockStart, qint64 totalFrames, qint64 fadeIn,
                        qint64 fadeOut);
// The buffer at another rate and channel count (mono is the mean of all channels, a mono source
// is copied to every channel). Equal rate and count return the buffer itself. Throws
// OperationError engineFailed "audio-convert".
AudioBuffer convertBuffer(AudioBuffer buffer, int sampleRate, int channelCount);

}  // namespace zintu
