#include "archive/ByteReader.h"

#include <limits>
#include <stdexcept>

namespace zintu {

namespace {
constexpr int kBufferSize = 65536;

template <class T>
void appendLE(QByteArray& data, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) data.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}  // namespace

quint8 ByteReader::readUInt8() {
    if (offset < 0 || offset >= data.size()) throw OutOfBounds();
    return static_cast<quint8>(data.at(offset++));
}

quint16 ByteReader::readUInt16LE() {
    quint16 value = readUInt8();
    value |= static_cast<quint16>(readUInt8()) << 8;
    return value;
}

quint32 ByteReader::readUInt32LE() {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<quint32>(readUInt8()) << (8 * i);
    return value;
}

quint64 ByteReader::readUInt64LE() {
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<quint64>(readUInt8()) << (8 * i);
    return value;
}

QByteArray ByteReader::readBytes(qint64 count) {
    if (count < 0 || offset < 0 || count > data.size() - offset) throw OutOfBounds();
    QByteArray out = data.mid(offset, count);
    offset += count;
    return out;
}

void ByteReader::skip(qint64 count) {
    if (count < 0 || offset < 0 || count > data.size() - offset) throw OutOfBounds();
    offset += count;
}

void appendUInt16LE(QByteArray& data, quint16 value) { appendLE(data, value); }
void appendUInt32LE(QByteArray& data, quint32 value) { appendLE(data, value); }
void appendUInt64LE(QByteArray& data, quint64 value) { appendLE(data, value); }

void crc32Update(const char* bytes, qint64 count, quint32& crc) {
    // zlib's crc32 inverts on the way in and out; undo both so that callers see the plain register.
    uLong value = static_cast<uLong>(crc ^ 0xFFFFFFFFu);
    while (count > 0) {
        const uInt slice = static_cast<uInt>(std::min<qint64>(count, 1 << 30));
        value = ::crc32(value, reinterpret_cast<const Bytef*>(bytes), slice);
        bytes += slice;
        count -= slice;
    }
    crc = static_cast<quint32>(value) ^ 0xFFFFFFFFu;
}

quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    crc32Update(bytes, crc);
    return crc ^ 0xFFFFFFFFu;
}

DeflateStream::DeflateStream() : m_buffer(kBufferSize, Qt::Uninitialized) {
    // Level 6, the level zip uses by default: the usual balance of speed and size.
    if (deflateInit2(&m_stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
}

DeflateStream::~DeflateStream() { deflateEnd(&m_stream); }

void DeflateStream::reset() { deflateReset(&m_stream); }

InflateStream::InflateStream() : m_buffer(kBufferSize, Qt::Uninitialized) {
    if (inflateInit2(&m_stream, -15) != Z_OK) throw std::bad_alloc();
}

InflateStream::~InflateStream() { inflateEnd(&m_stream); }

std::optional<DeflateResult> rawDeflate(const QByteArray& input, DeflateDirection direction, qint64 limit) {
    DeflateResult result;
    bool overLimit = false;
    auto sink = [&](const char* bytes, qint64 count) {
        result.output.append(bytes, count);
        if (result.output.size() > limit) overLimit = true;
        return !overLimit;
    };
    try {
        if (direction == DeflateDirection::compress) {
            DeflateStream stream;
            stream.feed(input.constData(), input.size(), sink);
            stream.finish(sink);
            if (overLimit) return std::nullopt;
            result.consumed = input.size();
        } else {
            InflateStream stream;
            if (!stream.feed(input.constData(), input.size(), sink) || !stream.done()) return std::nullopt;
            result.consumed = stream.consumed();
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return result;
}

}  // namespace zintu
