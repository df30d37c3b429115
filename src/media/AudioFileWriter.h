#pragma once

#include "media/AudioBuffer.h"
#include "media/AudioOutputFormat.h"

#include <memory>
#include <optional>

namespace zintu {

class OutputWriter;
class SoundBudget;

// Encodes planar float blocks into one of the five formats, streaming into an OutputWriter's
// temporary: M4A is AAC in an M4A container (the encoder's priming recorded in the edit list),
// WAV 16-bit little-endian (RF64 past 4 GiB), AIFF 16-bit big-endian, FLAC at 16 bits, CAF
// 24-bit. Samples beyond full scale are clamped on the way to integers. Sound at a rate the
// format can't carry (AAC's table, FLAC's headers) is resampled to the nearest it can
// (av::encodableRate), a slice at a time, so that memory stays flat however far it is brought up;
// what that makes counts against the sound's budget (countResamplingIn). Every byte is written
// through the writer's file and checked; nothing carries the output's name until the caller
// commits the writer after finish().
class AudioFileWriter {
public:
    // `bitRate` in bits per second, for M4A only; an encoder that refuses it for this rate and
    // channel count uses its own default. Throws OperationError unsupportedInput for more
    // channels than the format holds, writeFailed (naming the output) when the encoder refuses
    // the settings or a write fails.
    AudioFileWriter(OutputWriter& output, AudioOutputFormat format, int sampleRate, int channels,
                    std::optional<int> bitRate = std::nullopt);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The rate a file of `format` carries sound of `rate` at.
    static int encodedRate(AudioOutputFormat format, int rate);

    // The budget of a reader whose blocks this writer gets (AudioPCMReader::soundBudget), given
    // before that reader reads: where the format brings the blocks up to a higher rate, every
    // frame the reader reads counts there as made at that rate (SoundBudget::makeAtLeast), as it
    // is read, and not only once it reaches the writer. Until one is given, what resampling up
    // adds counts against a budget of the writer's own, which holds nothing but the allowance.
    void countResamplingIn(const std::shared_ptr<SoundBudget>& budget);

    // `block` must have the writer's channel count. Throws writeFailed; OperationError
    // unsupportedInput past the sound's budget.
    void write(const AudioBuffer& block);
    void write(const float* const* planes, qint64 frames);
    // Drains the encoder and completes the file. Throws writeFailed.
    void finish();
    qint64 framesWritten() const;

    struct State;  // opaque

private:
    std::unique_ptr<State> m_state;
};

// One buffer as a whole file (for short buffers): an AudioFileWriter written once and finished.
void writeAudioFile(const AudioBuffer& buffer, OutputWriter& output, AudioOutputFormat format,
                    std::optional<int> bitRate = std::nullopt);

}  // namespace zintu
