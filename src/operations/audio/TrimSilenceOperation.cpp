/*
 * Finds the parts of a file that are loud enough and writes them as clips, either one clip from
 * first to last sound or one per stretch between long silences. WindowMeter turns decoded blocks
 * into a loud or quiet flag per window, findSoundSegments turns the flags into frame ranges, and
 * processFile decodes the file a second time to write those ranges. run does this for each input
 * in turn and gathers the clips in one result.
 */
#include "operations/audio/TrimSilenceOperation.h"

#include "framework/OperationError.h"
#include "media/AudioCommon.h"
#include "operations/audio/AudioFadeOperation.h"

#include <QVariantMap>

#include <cmath>

namespace zintu {

QString TrimSilenceConfig::rawValue(Mode mode) {
    return mode == Mode::trim ? QStringLiteral("Trim ends") : QStringLiteral("Split");
}

// Accepts exactly the words that rawValue gives, so changing a word there also changes what is
// understood here.
std::optional<TrimSilenceConfig::Mode> TrimSilenceConfig::modeFromRaw(const QString& raw) {
    if (raw == rawValue(Mode::trim)) return Mode::trim;
    if (raw == rawValue(Mode::split)) return Mode::split;
    return std::nullopt;
}

void TrimSilenceConfig::setModeRaw(const QString& raw) {
    const auto m = modeFromRaw(raw);
    if (!m || *m == mode) return;
    mode = *m;
    Q_EMIT changed();
}

QString TrimSilenceConfig::thresholdText() const {
    // Truncates toward zero, so -42.7 shows as "-42 dB"; the search itself uses the full value.
    return QString::number(static_cast<long long>(std::trunc(thresholdDB))) + QStringLiteral(" dB");
}

QString TrimSilenceConfig::minSilenceText() const { return QString::number(minSilence, 'f', 1) + u's'; }

QVariantList TrimSilenceConfig::modeOptions() {
    QVariantList options;
    for (Mode m : {Mode::trim, Mode::split})
        options << QVariantMap{{QStringLiteral("value"), rawValue(m)},
                               {QStringLiteral("label"), rawValue(m)}};
    return options;
}

ZINTU_OPERATION(TrimSilenceOperation){
    .id = QStringLiteral("audio.trim-silence"),
    .title = QStringLiteral("Trim / Split Silence"),
    .icon = QStringLiteral("waveform.path"),
    .category = OperationCategory::audio,
    .keywords = {QStringLiteral("trim silence"), QStringLiteral("remove silence"),
                 QStringLiteral("split by silence"), QStringLiteral("split audio"),
                 QStringLiteral("silence")},
    .accepts = {.kinds = {{.types = {UniformType::Audio}}}},
    .view = ZINTU_VIEW("TrimSilenceConfigView"),
};

// Works in frames: `w` is the window size, `frames` the file's length and `m` the shortest silence
// that splits. The segments come out in ascending order, don't overlap and exclude their end
// frame. No loud window gives an empty list.
std::vector<SoundSegment> findSoundSegments(const std::vector<bool>& loud, qint64 w, qint64 frames,
                                            TrimSilenceConfig::Mode mode, qint64 m) {
    std::vector<SoundSegment> segments;
    const qint64 windows = qint64(loud.size());
    if (mode == TrimSilenceConfig::Mode::trim) {
        qint64 first = -1, last = -1;
        for (qint64 i = 0; i < windows; ++i) {
            if (!loud[size_t(i)]) continue;
            if (first < 0) first = i;
            last = i;
        }
        // With windows of 1323 frames and sound in windows 2 to 5 the segment is 2646 to 7938. The
        // minimum matters when the last window is a short one, whose nominal end lies past the
        // file.
        if (first >= 0) segments.push_back({first * w, std::min((last + 1) * w, frames)});
        return segments;
    }
    bool open = false;
    qint64 segmentStart = 0;
    qint64 silenceStart = -1;
    for (qint64 i = 0; i < windows; ++i) {
        const qint64 at = i * w;
        if (loud[size_t(i)]) {
            if (!open) {
                open = true;
                segmentStart = at;
            }
            // Sound ends the current run of silence, so pauses shorter than `m` stay inside the
            // segment.
            silenceStart = -1;
            continue;
        }
        // Silence outside a segment is ignored, which drops the quiet lead-in before the first
        // sound.
        if (!open) continue;
        if (silenceStart < 0) silenceStart = at;
        // The silence is measured to the end of the current window. With `w` 1323, `m` 13230 and
        // silence from window 10, the segment closes at window 19, the tenth quiet one, and ends
        // at 13230 where the silence began.
        if (at + w - silenceStart >= m) {
            segments.push_back({segmentStart, silenceStart});
            open = false;
            silenceStart = -1;
        }
    }
    // A silence at the end that is shorter than `m` is kept, as the segment runs to the last
    // frame.
    if (open) segments.push_back({segmentStart, frames});
    return segments;
}

namespace {

// 44100 Hz gives 1323 frames and 11025 Hz gives 330. The minimum of 1 matters because feed
// couldn't advance with an empty window.
qint64 windowFramesAt(int rate) { return std::max<qint64>(1, qint64(std::trunc(double(rate) * 0.03))); }

// Converts decibels to amplitude: -40 dB becomes 0.01.
float linearThreshold(float thresholdDB) { return std::pow(10.0f, thresholdDB / 20.0f); }

// Loudness per 30 ms window, fed block by block.
class WindowMeter {
public:
    WindowMeter(int channels, qint64 windowFrames, float threshold)
        : m_sums(size_t(channels), 0.0), m_w(windowFrames), m_threshold(threshold) {}

    // Windows don't depend on how the decoder cuts its blocks. With windows of 1323, a block of
    // 4096 closes three and leaves 127 frames, and the next block adds 1196 to complete the
    // fourth.
    void feed(const AudioBuffer& block) {
        const qint64 n = block.frameCount();
        for (qint64 i = 0; i < n;) {
            const qint64 take = std::min(n - i, m_w - m_filled);
            for (int c = 0; c < block.channelCount(); ++c) {
                const float* s = block.channel(c) + i;
                double sum = 0.0;
                for (qint64 k = 0; k < take; ++k) sum += double(s[k]) * double(s[k]);
                m_sums[size_t(c)] += sum;
            }
            m_filled += take;
            i += take;
            if (m_filled == m_w) closeWindow();
        }
    }
    // Closes a last window that is only partly filled, then moves the flags out, so it is to be
    // called once, after the final feed.
    std::vector<bool> finish() {
        if (m_filled > 0) closeWindow();
        return std::move(m_loud);
    }

private:
    void closeWindow() {
        double meanOfSquares = 0.0;
        for (double& sum : m_sums) {
            // Divides by the frames actually gathered, so that a short last window isn't measured
            // as quieter than it is.
            const double rms = std::sqrt(sum / double(m_filled));
            meanOfSquares += rms * rms;
            sum = 0.0;
        }
        // Channels are averaged by power: a stereo window with an RMS of 0.02 on one side and
        // silence on the other has a level of about 0.014. A level equal to the threshold counts
        // as loud.
        const float level = float(std::sqrt(meanOfSquares / double(m_sums.size())));
        m_loud.push_back(m_threshold <= level);
        m_filled = 0;
    }

    std::vector<double> m_sums;
    qint64 m_w;
    // Frames gathered in the open window; below m_w whenever feed returns.
    qint64 m_filled = 0;
    float m_threshold;
    std::vector<bool> m_loud;
};

// Needs two decodes, because the segments are known only after the whole file has been measured.
// The clips are appended to `outputs` in file order.
void processFile(const InputFile& input, const TrimSilenceConfig::Mode mode, float thresholdDB,
                 double minSilence, OperationContext& context, QList<OutputFile>& outputs) {
    auto reader = openAudio(input, context);
    const int rate = reader->sampleRate();
    const qint64 w = windowFramesAt(rate);
    WindowMeter meter(reader->channelCount(), w, linearThreshold(thresholdDB));
    AudioBuffer block;
    while (reader->next(block)) meter.feed(block);
    const qint64 frames = reader->framesDelivered();
    if (frames == 0) throwNoFrames(input);
    const std::vector<SoundSegment> segments =
        findSoundSegments(meter.finish(), w, frames, mode, secondsToFrames(minSilence, rate));
    if (segments.empty())
        throw OperationError::unsupportedInput(input.fileName() + QStringLiteral(" is entirely silent."));

    // A second pass writes each clip as the decoder reaches it, its first block read once the
    // first clip's output can count it.
    reader = openAudio(input, context);
    qint64 at = 0;
    bool started = false;
    bool more = false;
    for (size_t k = 0; k < segments.size(); ++k) {
        const qint64 start = std::max<qint64>(0, segments[k].start);
        const qint64 end = std::min(segments[k].end, frames);
        if (end <= start) continue;
        // Several segments are numbered from 1 by their place in the list; a lone segment gets the
        // plain suffix even in split mode.
        const QString suffix = mode == TrimSilenceConfig::Mode::split && segments.size() >= 2
                                   ? QStringLiteral("silence, part ") + QString::number(k + 1)
                                   : QStringLiteral("silence");
        AudioOutput output(input, context, suffix, rate, reader->channelCount());
        output.countResamplingIn(reader->soundBudget());
        if (!started) {
            started = true;
            more = reader->next(block);
        }
        while (more && at < end) {
            const qint64 n = block.frameCount();
            const qint64 from = std::max<qint64>(0, start - at);
            const qint64 to = std::min(n, end - at);
            if (from < to) output.write(*sliceFrames(block, from, to));
            // `at` and `block` stay as they are, so the next clip can start in the same block. If
            // a block of 4096 at 8192 holds a clip's end at 9261, frames 0 to 1069 are written; a
            // clip starting at 11907 then begins at frame 3715 of that block.
            if (at + n > end) break;  // the rest of this block belongs to what follows
            at += n;
            more = reader->next(block);
        }
        outputs << output.finish(context);
    }
}

}  // namespace

// The same search for sound already in memory, fed to the meter as one block.
std::vector<SoundSegment> findSoundSegments(const AudioBuffer& buffer, TrimSilenceConfig::Mode mode,
                                            float thresholdDB, double minSilenceSeconds) {
    const qint64 w = windowFramesAt(buffer.sampleRate);
    WindowMeter meter(buffer.channelCount(), w, linearThreshold(thresholdDB));
    meter.feed(buffer);
    return findSoundSegments(meter.finish(), w, buffer.frameCount(), mode,
                             secondsToFrames(minSilenceSeconds, buffer.sampleRate));
}

OperationResult TrimSilenceOperation::run(const InputList& inputs, TrimSilenceConfig& config,
                                          OperationContext& context) {
    const TrimSilenceConfig::Mode mode = config.mode;
    const float thresholdDB = float(config.thresholdDB);
    const double minSilence = config.minSilence;
    context.progress().setTotalUnitCount(inputs.size());
    OperationResult result;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        context.throwIfCancelled();
        // An exception from one file leaves the loop, so the inputs after it aren't processed.
        processFile(inputs[i], mode, thresholdDB, minSilence, context, result.outputs);
        context.progress().setCompletedUnitCount(i + 1);
    }
    // Counts clips, not inputs, since splitting can make several from one file: "Produced 1 clip."
    // or "Produced 3 clips."
    const qsizetype n = result.outputs.size();
    result.summary = QStringLiteral("Produced ") + QString::number(n) + QStringLiteral(" clip") +
                     (n == 1 ? QString() : QStringLiteral("s")) + u'.';
    return result;
}

}  // namespace zintu
