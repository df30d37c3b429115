#pragma once

#include "media/AudioBuffer.h"

#include <QString>

#include <memory>

namespace zintu {

class OperationContext;
class SoundBudget;

// Decodes the first audio stream of a media file, block by block, into planar float at the
// rate and channel count the caller asks for (mono is the mean of all channels, a mono source
// is copied to every channel). Plain PCM WAV and AIFF at their own rate and channel count are
// read straight from the file, to the same values. Memory stays bounded by a block whatever the
// file's length or its header's claims.
class AudioPCMReader {
public:
    // `sampleRate` or `channels` 0: the stream's own. Throws OperationError: readFailed when the
    // file cannot be opened as media, unsupportedInput "No audio track found in x." when it has
    // no audio; CancellationError.
    static std::unique_ptr<AudioPCMReader> open(const QString& path, int sampleRate = 0, int channels = 0,
                                                const OperationContext* context = nullptr);
    ~AudioPCMReader();

    int sampleRate() const;
    int channelCount() const;
    // The stream's own.
    int sourceSampleRate() const;
    int sourceChannelCount() const;

    // The next block (replacing `block`'s contents); false at the end, and again on every later
    // call. A last frame the file ends inside is left out. Throws readFailed (naming the file)
    // when reading fails before the end or more than 1 % of the packets cannot be decoded,
    // CancellationError when the run is cancelled.
    bool next(AudioBuffer& block);
    // Reads the rest of the stream for the largest absolute sample value next() would have
    // delivered (NaN does not count), converting no more than that needs; the frames count in
    // framesDelivered(). Throws as next() does.
    float readPeak();
    qint64 framesDelivered() const;
    // What the sound read is held to: a writer that brings the blocks up to a higher rate counts
    // what it adds there (AudioFileWriter::countResamplingIn).
    std::shared_ptr<SoundBudget> soundBudget() const;

    // While reading, the context's progress (this file's share) goes from `from` to `to`
    // thousandths by the position in the file.
    void reportProgress(int fromPermille, int toPermille);

    struct State;  // opaque

private:
    explicit AudioPCMReader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// A whole file in memory, for files known to be small (tests, short effects): refuses more
// than 64 MiB of samples with unsupportedInput. Throws readFailed "Empty or unreadable audio"
// for a file without frames.
AudioBuffer readAudioFile(const QString& path, const OperationContext* context = nullptr);

}  // namespace zintu
