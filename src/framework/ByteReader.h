#pragma once

// Fields read one after another from bytes this program wrote itself (its models, its caches), in
// this machine's byte order. A read past the end reads zeros and leaves the reader not ok, so that
// a file cut short is told apart once, after its fields are read.

#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zintu {

class ByteReader {
public:
    explicit ByteReader(QByteArrayView bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }
    qsizetype left() const { return m_bytes.size() - m_at; }

    template <typename T>
    T take() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (qsizetype(sizeof(T)) > left()) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_bytes.data() + m_at, sizeof(T));
        m_at += qsizetype(sizeof(T));
        return value;
    }
    QByteArrayView bytes(qsizetype n) {
        if (n < 0 || n > left()) {
            m_ok = false;
            m_at = m_bytes.size();
            return {};
        }
        m_at += n;
        return m_bytes.sliced(m_at - n, n);
    }
    // `count` values of T where they stand, which must be aligned for T; empty and not ok where
    // they are not there.
    template <typename T>
    const T* array(qsizetype count) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (count < 0 || count > left() / qsizetype(sizeof(T)) ||
            reinterpret_cast<uintptr_t>(m_bytes.data() + m_at) % alignof(T) != 0) {
            m_ok = false;
            m_at = m_bytes.size();
            return nullptr;
        }
        const T* values = reinterpret_cast<const T*>(m_bytes.data() + m_at);
        m_at += count * qsizetype(sizeof(T));
        return values;
    }
    // On to the next multiple of `alignment` from the bytes' start.
    void align(qsizetype alignment) {
        const qsizetype to = (m_at + alignment - 1) / alignment * alignment;
        if (to > m_bytes.size()) {
            m_ok = false;
            m_at = m_bytes.size();
        } else {
            m_at = to;
        }
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

}  // namespace zintu
