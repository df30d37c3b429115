#pragma once

// Sound that no encoder writes, made byte by byte.

#include <QByteArray>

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

}  // namespace zintu::testing
