#pragma once

#include <QString>

#include <algorithm>

namespace zintu {

// What the sound of one file may be made into, held to the bytes it came from, as an archive is
// held to its size (ExpansionBudget). Every reader that decodes sound counts each decoded frame
// here, as the samples it becomes (every channel; more when it is resampled up or spread over more
// channels), against the bytes of the stream's packets read so far: kRatio samples a byte, plus
// kAllowance, plus one sample for each byte of the whole file (what a plain PCM file of its size
// would make). A packet is carried by more than its own bytes (Ogg's lacing and pages, Matroska's
// block headers, MP4's tables), and silence in Vorbis or Opus is a byte or three a packet: each
// packet counts kPacketBytes more, which measures those as the file holds them and gives a FLAC
// frame of 15 bytes a quarter more.
//
// No codec gives more than about 130 samples a byte for sound that is not digital silence (Opus at
// its lowest rate, in stereo). Digital silence as encoders write it stays under kRatio at the
// usual rates and channel counts (FLAC, Vorbis, Opus, AAC, ALAC and WavPack give 145 to 900 a byte
// so counted, at 44.1 to 96 kHz and up to 7.1 channels; the reference FLAC encoder about 320 to
// 350 at any rate), so it runs at any length. Denser silence (ffmpeg's FLAC at 192 kHz, blocks of
// 16,384 samples: 1,370 a byte) runs as far as the allowance and the file's size carry its
// excess. A FLAC frame of one constant value gives 65,535 samples for 15 bytes: hours of sound
// claimed by a few kilobytes stop after a little more than kAllowance samples, as they are read.
class SoundBudget {
public:
    static constexpr qint64 kRatio = 1000;
    static constexpr qint64 kAllowance = qint64(1) << 21;  // 24 s of 44.1 kHz stereo
    static constexpr qint64 kPacketBytes = 8;
    // The lowest rate a writer here brings sound up to (the AAC encoder's): a reader that does not
    // know where its sound goes counts it as made at that rate at least.
    static constexpr int kLowestEncodedRate = 7350;

    // `fileBytes`: the size of the whole file (0 when it cannot be told).
    SoundBudget(QString path, qint64 fileBytes)
        : m_path(std::move(path)), m_fileBytes(std::max<qint64>(fileBytes, 0)) {}

    // Plain samples read.
    void addBytes(qint64 bytes) { m_bytes += std::max<qint64>(bytes, 0); }
    // A packet of the sound read, of `bytes`.
    void addPacket(qint64 bytes) { addBytes(bytes + kPacketBytes); }
    // `frames` frames of `channels` channels at `rate`, made into `madeRate` and `madeChannels`
    // (each no fewer than the frames' own). Throws OperationError unsupportedInput "The sound in
    // <name> expands too much to process safely." once what they make passes the budget.
    void spend(qint64 frames, int channels, int rate, int madeRate, int madeChannels);

private:
    QString m_path;
    qint64 m_fileBytes = 0;
    qint64 m_bytes = 0;
    qint64 m_spent = 0;
};

}  // namespace zintu
