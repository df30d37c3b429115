#pragma once

#include <QString>

#include <algorithm>

namespace zintu {

// What the sound of one file may be made into, held to the bytes it came from, as an archive is
// held to its size (ExpansionBudget). Every reader that decodes sound counts each decoded frame
// here, as the samples it becomes (every channel; more when it is resampled up or spread over more
// channels), against the bytes of sound read so far: kRatio samples a byte, plus kAllowance.
// Neither the file's size nor the packets' number buys anything: a file left with a hole of
// 100 GB, or a stream of packets that hold nothing, is held to the bytes it really gave. What
// counts is read (MediaInput::readPacket): a packet's own bytes, and the bytes that carried it
// (Ogg's lacing and pages, Matroska's block headers), as far as the file held them, never more
// than kFramingBytes nor more than the packet's own. Sound is counted at the rate it is written
// at: a writer that brings it up to a rate its format needs (AAC's lowest, 7350 Hz) says so
// before it is read (makeAtLeast), and sound kept at its own rate of a few hertz costs what it
// holds.
//
// No codec gives more than about 130 samples a byte for sound that is not digital silence (Opus at
// its lowest rate, in stereo). Digital silence as encoders write it, so counted, stays under
// kRatio at the usual rates and channel counts, and runs at any length: ffmpeg's FLAC 620 to 1,120
// samples a byte from 44.1 kHz stereo to 96 kHz and 7.1 channels, Vorbis in mono and stereo 520
// to 1,030, Opus 210 to 550, AAC, ALAC and MP3 under 340, WavPack at 96 and 192 kHz 1,170.
// Denser silence (FLAC at 192 kHz, 1,600; Vorbis in 5.1 or 7.1, 1,540 to 2,500) runs as far as
// the allowance and the bytes before it carry its excess. A FLAC frame of one constant value gives
// 65,535 samples for 15 bytes, Opus packets of two bytes that each stand for 120 ms of lost sound
// 5,760: hours of sound claimed by a few kilobytes stop after a little more than kAllowance
// samples, as they are read.
class SoundBudget {
public:
    static constexpr qint64 kRatio = 1250;
    static constexpr qint64 kAllowance = qint64(1) << 21;  // 24 s of 44.1 kHz stereo
    static constexpr qint64 kFramingBytes = 8;

    explicit SoundBudget(QString path) : m_path(std::move(path)) {}

    // Bytes of sound read from the file.
    void addBytes(qint64 bytes) { m_bytes += std::max<qint64>(bytes, 0); }
    // The sound goes to a writer that brings it up to `rate` (AAC's lowest, 7350 Hz): every
    // frame spent from here on counts as made at that rate at least.
    void makeAtLeast(int rate) { m_lowestMadeRate = std::max(m_lowestMadeRate, rate); }
    // `frames` frames of `channels` channels at `rate`, made into `madeRate` and `madeChannels`
    // (each no fewer than the frames' own). Throws OperationError unsupportedInput "The sound in
    // <name> expands too much to process safely." once what they make passes the budget.
    void spend(qint64 frames, int channels, int rate, int madeRate, int madeChannels);
    // `frames` frames of `channels` channels, counted already at `rate`, brought up to `madeRate`
    // by a writer that was told of no budget of a reader: the samples that adds. Throws as spend()
    // does.
    void spendResampled(qint64 frames, int channels, int rate, int madeRate);

private:
    void charge(__int128 samples);

    QString m_path;
    qint64 m_bytes = 0;
    qint64 m_spent = 0;
    int m_lowestMadeRate = 0;
};

}  // namespace zintu
