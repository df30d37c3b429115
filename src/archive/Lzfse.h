#pragma once

#include <QByteArray>

#include <optional>

namespace zintu {

// LZFSE streams as the other platform's compression writes them: a run of blocks, each opened by
// a four-byte magic ("bvx-" stored, "bvx1" and "bvx2" entropy-coded with plain or packed tables,
// "bvxn" LZVN) and closed by "bvx$". A match may reach back into earlier blocks of the same stream.

// The decoded bytes, or none when the stream is damaged, ends early, or would pass `limit` bytes.
std::optional<QByteArray> lzfseDecode(const char* data, qint64 size, qint64 limit);
inline std::optional<QByteArray> lzfseDecode(const QByteArray& data, qint64 limit) {
    return lzfseDecode(data.constData(), data.size(), limit);
}

// The body of an LZVN block alone: exactly `rawSize` bytes, ending in its end-of-stream opcode.
std::optional<QByteArray> lzvnDecode(const char* data, qint64 size, qint64 rawSize);

// An LZFSE stream of LZVN blocks (a greedy match search), which every reader of the format opens.
// Incompressible data comes out larger than it went in: callers keep the smaller of the two.
QByteArray lzfseEncode(const char* data, qint64 size);

}  // namespace zintu
