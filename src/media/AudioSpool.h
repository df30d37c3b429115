#pragma once

#include "media/AudioBuffer.h"

#include <QString>

namespace zintu {

// Float frames parked on disk for work that needs them in another order or twice (reversing,
// rendering with a tail): a private 0600 file in the program's temporary folder, removed when
// the spool goes. Memory stays at one block whatever the length.
class AudioSpool {
public:
    // Throws OperationError writeFailed when no private file can be made.
    AudioSpool(int channels, int sampleRate);
    ~AudioSpool();
    AudioSpool(const AudioSpool&) = delete;
    AudioSpool& operator=(const AudioSpool&) = delete;

    int channelCount() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    qint64 frameCount() const { return m_frames; }

    // Throws writeFailed (a full disk included) when the frames cannot all be stored.
    void append(const AudioBuffer& block);
    // Frames [first, first + count) clipped to the spool, into `block`. Throws readFailed.
    void read(qint64 first, qint64 count, AudioBuffer& block) const;
    // The length trimTrailingSilence keeps for the spooled frames.
    qint64 trailingSilenceEnd(float threshold) const;

private:
    int m_channels;
    int m_sampleRate;
    qint64 m_frames = 0;
    int m_fd = -1;
    QString m_path;
};

}  // namespace zintu
