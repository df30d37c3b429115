#pragma once

// Sound that no encoder writes, made byte by byte.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>

namespace zintu::testing {

// A mono 16-bit FLAC of `frames` (fewer than 65,536) frames of 65,535 samples at `rate`, each
// frame a constant subframe of `value` (0: digital silence): 15 bytes or so for every 65,535
// samples. Its header declares the length the frames hold, or none (0) when `declared` is false.
inline QByteArray constantFlac(int rate, int frames, bool declared = true, qint16 value = 0) {
    constexpr quint32 kBlock = 65535;
    const auto crc8 = [](const QByteArray& data) {
        quint8 c = 0;
        for (char b : data) {
            c ^= quint8(b);
            for (int i = 0; i < 8; ++i) c = (c & 0x80) ? quint8((c << 1) ^ 0x07) : quint8(c << 1);
        }
        return char(c);
    };
    const auto crc16 = [](const QByteArray& data) {
        quint16 c = 0;
        for (char b : data) {
            c ^= quint16(quint8(b)) << 8;
            for (int i = 0; i < 8; ++i) c = (c & 0x8000) ? quint16((c << 1) ^ 0x8005) : quint16(c << 1);
        }
        return c;
    };
    const auto bigEndian = [](QByteArray& out, quint64 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.append(char((value >> (8 * i)) & 0xff));
    };
    QByteArray out("fLaC");
    // STREAMINFO, the last metadata block: block sizes, frame sizes unknown, then rate (20 bits),
    // channels - 1 (3), bits - 1 (5) and total samples (36), and an MD5 left unknown.
    out.append(char(0x80));
    bigEndian(out, 34, 3);
    bigEndian(out, kBlock, 2);
    bigEndian(out, kBlock, 2);
    bigEndian(out, 0, 6);
    const quint64 total = declared ? quint64(kBlock) * quint64(frames) : 0;
    bigEndian(out, quint64(rate) << 44 | quint64(15) << 36 | total, 8);
    out.append(QByteArray(16, '\0'));
    for (int n = 0; n < frames; ++n) {
        // Fixed block size, its size in 16 bits after the number, the rate from STREAMINFO, mono,
        // 16 bits; the frame number coded as UTF-8 codes a character.
        QByteArray frame("\xFF\xF8\x70\x08", 4);
        if (n < 0x80) {
            frame.append(char(n));
        } else if (n < 0x800) {
            frame.append(char(0xC0 | n >> 6));
            frame.append(char(0x80 | (n & 0x3F)));
        } else {
            frame.append(char(0xE0 | n >> 12));
            frame.append(char(0x80 | (n >> 6 & 0x3F)));
            frame.append(char(0x80 | (n & 0x3F)));
        }
        bigEndian(frame, kBlock - 1, 2);
        frame.append(crc8(frame));
        frame.append(char(0x00));  // a constant subframe, no wasted bits
        bigEndian(frame, quint16(value), 2);
        bigEndian(frame, crc16(frame), 2);
        out.append(frame);
    }
    return out;
}

// The CRC an Ogg page carries: polynomial 0x04C11DB7, not reflected, taken over the page with its
// own four bytes zero.
inline quint32 oggCrc(const QByteArray& page) {
    quint32 crc = 0;
    for (char b : page) {
        crc ^= quint32(quint8(b)) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Sets the CRC of the Ogg page that starts at `at` in `file` and is `length` bytes long.
inline void sealOggPage(QByteArray& file, qsizetype at, qsizetype length) {
    for (int i = 0; i < 4; ++i) file[at + 22 + i] = '\0';
    const quint32 crc = oggCrc(file.mid(at, length));
    for (int i = 0; i < 4; ++i) file[at + 22 + i] = char((crc >> (8 * i)) & 0xff);
}

// One Ogg page of stream 1 holding `packets` whole (each under 255 bytes, at most 255 of them):
// `flags` 2 for the first page, 4 for the last; `granule` the position its last packet ends at.
inline QByteArray oggPage(const QList<QByteArray>& packets, quint32 sequence, qint64 granule, char flags) {
    const auto little = [](QByteArray& out, quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
    };
    QByteArray page("OggS");
    page.append('\0');
    page.append(flags);
    little(page, quint64(granule), 8);
    little(page, 1, 4);
    little(page, sequence, 4);
    little(page, 0, 4);
    page.append(char(packets.size()));
    for (const QByteArray& p : packets) page.append(char(p.size()));
    for (const QByteArray& p : packets) page.append(p);
    sealOggPage(page, 0, page.size());
    return page;
}

// A mono Ogg Opus stream of `packets` packets of two bytes each: a table of contents and a count of
// six 20 ms frames of no bytes, 120 ms of lost sound that the decoder makes up. The file holds
// about three bytes a packet, 5,760 samples.
inline QByteArray lostOpus(int packets) {
    QByteArray head("OpusHead");
    head.append(char(1));                            // version
    head.append(char(1));                            // one channel
    head.append(QByteArray(2, '\0'));                // no pre-skip
    head.append(QByteArray("\x80\xbb\x00\x00", 4));  // made at 48 kHz
    head.append(QByteArray(3, '\0'));                // no gain, mapping family 0
    QByteArray tags("OpusTags");
    tags.append(QByteArray("\x04\x00\x00\x00test\x00\x00\x00\x00", 12));
    QByteArray out = oggPage({head}, 0, 0, 2) + oggPage({tags}, 1, 0, 0);
    const QByteArray lost("\xfb\x06", 2);  // CELT, 20 ms frames, code 3: six frames of equal size
    quint32 sequence = 2;
    qint64 granule = 0;
    for (int done = 0; done < packets;) {
        const int n = std::min(255, packets - done);
        done += n;
        granule += qint64(n) * 5760;
        out += oggPage(QList<QByteArray>(n, lost), sequence++, granule, done == packets ? 4 : 0);
    }
    return out;
}

// `ogg`, a Vorbis file, with its long blocks made 2^`exponent` samples (8,192 at most) in the
// identification header: every long packet then stands for four times the sound at 8,192 where
// the encoder wrote 2,048, in the same bytes.
inline QByteArray withLongBlocks(QByteArray ogg, int exponent = 13) {
    const qsizetype id = ogg.indexOf(QByteArray("\x01vorbis", 7));
    if (id < 0 || ogg.left(4) != "OggS") return {};
    ogg[id + 28] = char((exponent << 4) | (quint8(ogg[id + 28]) & 0x0f));
    // The first page holds the identification header alone.
    const int segments = quint8(ogg[26]);
    qsizetype length = 27 + segments;
    for (int i = 0; i < segments; ++i) length += quint8(ogg[27 + i]);
    sealOggPage(ogg, 0, length);
    return ogg;
}

// Makes the Matroska file at `path` go on past its clusters into a Void element of `holeBytes`
// that is a hole in the file (nothing on disk): its segment's size is made unknown, so that the
// element lies inside it. False when the file is not one ffmpeg writes.
inline bool appendMatroskaHole(const QString& path, qint64 holeBytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = f.readAll();
    const qsizetype segment = bytes.indexOf(QByteArray("\x18\x53\x80\x67", 4));
    if (segment < 0 || bytes.at(segment + 4) != '\x01') return false;
    bytes.replace(segment + 4, 8, QByteArray("\x01\xff\xff\xff\xff\xff\xff\xff", 8));
    bytes.append(QByteArray("\xec\x01", 2));
    for (int i = 6; i >= 0; --i) bytes.append(char((holeBytes >> (8 * i)) & 0xff));
    return f.seek(0) && f.write(bytes) == bytes.size() && f.resize(bytes.size() + holeBytes);
}

}  // namespace zintu::testing
