/*
 * Gathers planar frames as interleaved floats in memory, moves them to a spill file in large
 * writes, and reads them back by frame position. Reading, trimming and playing flush first, so the
 * file then holds everything appended. Trimming lowers only the frame count, while writes continue
 * from m_written, so all appending must come before it.
 */
#include "audiofx/FloatSpool.h"

#include "framework/OperationError.h"

#include <algorithm>
#include <cmath>

namespace zintu::audiofx {

namespace {
constexpr qint64 kBlock = 256;
constexpr size_t kPendingFrames = 16384;
}  // namespace

// At least one channel is required because flush() divides by the count.
FloatSpool::FloatSpool(int channels, const QString& folder, const QString& outputPath)
    : m_spill(folder, outputPath), m_channels(channels) {
    if (channels < 1) throw OperationError::engineFailed(QStringLiteral("audio-effect"), "no channels");
    m_pending.reserve(kPendingFrames * size_t(channels));
}

void FloatSpool::append(const float* const* planes, qint64 frames) {
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < m_channels; ++c) m_pending.push_back(planes[c][i]);
        // Checked only after a whole frame, so flush() never splits one and its division is exact.
        if (m_pending.size() >= kPendingFrames * size_t(m_channels)) flush();
    }
    m_frames += frames;
}

void FloatSpool::flush() {
    m_spill.write(m_written * m_channels * qint64(sizeof(float)), m_pending.data(),
                  m_pending.size() * sizeof(float));
    // Advanced only once the write has returned, as it sets the next write's offset.
    m_written += qint64(m_pending.size()) / m_channels;
    m_pending.clear();
}

// Sees only what is on disk, so callers flush first.
void FloatSpool::readFrames(qint64 first, qint64 count, float* interleaved) const {
    m_spill.read(first * m_channels * qint64(sizeof(float)), interleaved,
                 size_t(count) * size_t(m_channels) * sizeof(float));
}

void FloatSpool::read(qint64 first, qint64 count, float* const* planes) {
    flush();
    std::vector<float> interleaved(size_t(count) * size_t(m_channels));
    readFrames(first, count, interleaved.data());
    for (qint64 i = 0; i < count; ++i)
        for (int c = 0; c < m_channels; ++c)
            planes[c][i] = interleaved[size_t(i) * size_t(m_channels) + size_t(c)];
}

// A quiet length of 1000 goes to 744, 488, then 232, where the walk stops because it came from
// 488. The end passed to blockLevel is thus always above 256.
qint64 trailingSilenceEnd(qint64 length, float threshold,
                          const std::function<double(qint64 end)>& blockLevel) {
    qint64 end = length;
    if (end < kBlock + 1) return end;
    for (;;) {
        // Written as a negation so that a NaN level counts as loud and stops the walk.
        if (!(blockLevel(end) < double(threshold))) break;
        const qint64 before = end;
        end -= kBlock;
        if (before <= 2 * kBlock) break;
    }
    return end;
}

qint64 FloatSpool::trimTrailingSilence(float threshold, const std::function<void()>& throwIfCancelled) {
    flush();
    // Blocks are read back a run of 64 at a time, from the end towards the start.
    constexpr qint64 kRun = 64 * kBlock;
    std::vector<float> run;
    qint64 runFirst = -1, runEnd = -1;
    const auto level = [&](qint64 end) -> double {
        const qint64 first = end - kBlock;
        // The initial −1 values force a load on the first call. With 20000 frames, the first run
        // covers 3616 to 20000 and the next 0 to 3616.
        if (first < runFirst || end > runEnd) {
            if (throwIfCancelled) throwIfCancelled();
            runFirst = std::max<qint64>(0, end - kRun);
            runEnd = end;
            run.resize(size_t(runEnd - runFirst) * size_t(m_channels));
            readFrames(runFirst, runEnd - runFirst, run.data());
        }
        const float* s = run.data() + size_t(first - runFirst) * size_t(m_channels);
        double sum = 0;
        for (qint64 i = 0; i < kBlock * m_channels; ++i) sum += double(s[i]) * double(s[i]);
        // The mean covers all channels together, so one loud channel can keep a block.
        return std::sqrt(sum / double(kBlock * m_channels));
    };
    m_frames = trailingSilenceEnd(m_frames, threshold, level);
    return m_frames;
}

void FloatSpool::play(const BlockSink& sink, qint64 blockFrames,
                      const std::function<void()>& throwIfCancelled) {
    // A block of at least one frame keeps the loop advancing.
    blockFrames = std::max<qint64>(1, blockFrames);
    std::vector<std::vector<float>> planes(size_t(m_channels), std::vector<float>(size_t(blockFrames), 0.0f));
    std::vector<float*> pointers(size_t(m_channels), nullptr);
    for (int c = 0; c < m_channels; ++c) pointers[size_t(c)] = planes[size_t(c)].data();
    for (qint64 at = 0; at < m_frames;) {
        if (throwIfCancelled) throwIfCancelled();
        const qint64 n = std::min(blockFrames, m_frames - at);
        read(at, n, pointers.data());
        // The same plane buffers are refilled for the next block, so the sink must copy what it
        // keeps.
        sink(pointers.data(), n);
        at += n;
    }
}

}  // namespace zintu::audiofx
