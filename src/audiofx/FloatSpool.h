#pragma once

#include "audiofx/AudioBlocks.h"
#include "framework/SpillFile.h"

#include <QString>

#include <vector>

namespace zintu::audiofx {

// Audio frames parked on disk for work that needs them again or in another order (a rendered
// tail whose quiet end is not known yet, a reversal): interleaved 32-bit floats in a SpillFile
// for `outputPath`, so memory does not grow with the input's length and nothing is left behind
// on any way out. A full disk fails the work as a write failure of `outputPath`.
class FloatSpool {
public:
    FloatSpool(int channels, const QString& folder, const QString& outputPath);
    FloatSpool(const FloatSpool&) = delete;
    FloatSpool& operator=(const FloatSpool&) = delete;

    int channels() const { return m_channels; }
    // Frames kept: appended ones, less whatever trimTrailingSilence cut.
    qint64 frames() const { return m_frames; }

    void append(const float* const* planes, qint64 frames);
    // Frames [first, first + count) of what is kept into one array per channel.
    void read(qint64 first, qint64 count, float* const* planes);

    // Shortens the spool by quiet 256-frame blocks counted from its end, by the same rule as the
    // whole-buffer trimTrailingSilence: nothing changes below 257 frames; a block whose RMS over
    // all its samples is below `threshold` goes, and the walk stops at the first loud block or
    // once the end has come down from 512 frames or less. Scans backwards, reading only the tail.
    // Returns the new length.
    qint64 trimTrailingSilence(float threshold, const std::function<void()>& throwIfCancelled = {});

    // Plays frames [0, frames()) into the sink in blocks of at most `blockFrames`.
    void play(const BlockSink& sink, qint64 blockFrames = 4096,
              const std::function<void()>& throwIfCancelled = {});

private:
    void flush();
    void readFrames(qint64 first, qint64 count, float* interleaved) const;

    SpillFile m_spill;
    int m_channels;
    qint64 m_frames = 0;
    qint64 m_written = 0;  // frames on disk; the rest are in m_pending
    std::vector<float> m_pending;
};

// The trailing-silence rule itself, on any sequence of 256-frame block levels counted back from
// `length`: `blockLevel(end)` is the RMS of frames [end − 256, end). Returns the new length.
qint64 trailingSilenceEnd(qint64 length, float threshold,
                          const std::function<double(qint64 end)>& blockLevel);

}  // namespace zintu::audiofx
