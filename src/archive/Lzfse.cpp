/*
 * Decodes LZFSE data in memory and encodes it using LZVN blocks alone. The decoder walks from
 * block to block by their four-byte marks: stored bytes are copied, LZVN bodies are run opcode by
 * opcode, and entropy-coded blocks have their header parsed, their state tables built and their
 * two bit streams read backwards. The blocks append to one output, so a match can reach into what
 * earlier blocks produced. Damaged input or output past the limit yields no result. The encoder
 * finds matches through a hash table and writes opcodes that it checks against the decoder's own
 * classification.
 */
#include "archive/Lzfse.h"

#include <QtEndian>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zintu {

namespace {

// Puts the first character in the low byte, the way load32() reads a block's first four bytes, so
// the two compare directly.
constexpr quint32 magicOf(const char (&text)[5]) {
    return quint32(quint8(text[0])) | quint32(quint8(text[1])) << 8 | quint32(quint8(text[2])) << 16 |
           quint32(quint8(text[3])) << 24;
}
constexpr quint32 kEndOfStream = magicOf("bvx$");
constexpr quint32 kStored = magicOf("bvx-");
constexpr quint32 kPlainTables = magicOf("bvx1");
constexpr quint32 kPackedTables = magicOf("bvx2");
constexpr quint32 kLzvn = magicOf("bvxn");

// The header of a block with plain tables, as the format lays it out: seven counts, the literal
// stream's bit count and four states, the L/M/D stream's bit count and three states, then the
// four frequency tables; 770 bytes, padded to 772.
constexpr qint64 kPlainHeaderSize = 772;
// The mark, the raw size and three 64-bit words of packed fields: 4 + 4 + 24 bytes. The
// variable-length frequency tables follow.
constexpr qint64 kPackedFixedSize = 32;

constexpr int kLSymbols = 20, kMSymbols = 20, kDSymbols = 64, kLiteralSymbols = 256;
// State counts are powers of two; spreadStates() relies on that when it derives bit counts from
// leading zeros.
constexpr int kLStates = 64, kMStates = 64, kDStates = 256, kLiteralStates = 1024;
constexpr quint32 kMaxMatches = 10000;
// A block that claims more is refused before its tables are built, which caps its literal buffer
// at 40,000 bytes.
constexpr quint32 kMaxLiterals = 4 * kMaxMatches;

// Each L, M and D symbol stands for a base value and a count of extra bits read after it.
constexpr std::array<quint8, kLSymbols> kLExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
// The ranges join without gaps: symbol 17 covers 20 to 27 with 3 extra bits, symbol 18 covers 28
// to 59 with 5, and symbol 19 starts at 60.
constexpr std::array<qint32, kLSymbols> kLBase{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                               10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<quint8, kMSymbols> kMExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
// Symbol 19 reaches furthest, to 312 + 2047 = 2359, so a longer match needs further triples.
constexpr std::array<qint32, kMSymbols> kMBase{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                               10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
constexpr std::array<quint8, kDSymbols> kDExtraBits = [] {
    std::array<quint8, kDSymbols> bits{};
    for (int i = 0; i < kDSymbols; ++i) bits[size_t(i)] = quint8(i / 4);
    return bits;
}();
// The bases run 0, 1, 2, 3, then 4, 6, 8, 10 with one extra bit, then 12, 16, 20, 24 with two. The
// last symbol ends at 262139. Distance 0 means repeating the previous one.
constexpr std::array<qint32, kDSymbols> kDBase = [] {
    // Each group of four symbols covers four runs of 2^bits values, one after the other.
    std::array<qint32, kDSymbols> base{};
    qint32 next = 0;
    for (int i = 0; i < kDSymbols; ++i) {
        base[size_t(i)] = next;
        next += qint32(1) << kDExtraBits[size_t(i)];
    }
    return base;
}();

// Copied out with memcpy because the fields can lie at unaligned addresses. The callers check that
// enough bytes are there.
quint32 load32(const char* p) {
    quint32 value;
    std::memcpy(&value, p, 4);
    return qFromLittleEndian(value);
}
quint16 load16(const char* p) {
    quint16 value;
    std::memcpy(&value, p, 2);
    return qFromLittleEndian(value);
}
quint64 load64(const char* p) {
    quint64 value;
    std::memcpy(&value, p, 8);
    return qFromLittleEndian(value);
}

// Bits read from the end of a payload towards its start, as the encoder wrote them.
class BackwardBits {
public:
    // `end` is where the payload ends; reads never go before `floor`. `extra` (-7 … 0) is how
    // many bits of the last byte are padding, as the block header tells.
    bool init(const char* data, qint64 floor, qint64 end, qint32 extra) {
        m_data = data;
        m_floor = floor;
        // With padding, eight bytes are loaded and the padding is taken off the count: extra = -3
        // leaves 61 bits. Without it only seven bytes are taken, because a full 64 bits would
        // break the shifts, which need a count below 64.
        if (extra != 0) {
            if (end - 8 < floor) return false;
            m_pos = end - 8;
            m_accum = load64(data + m_pos);
            m_count = extra + 64;
        } else {
            if (end - 7 < floor) return false;
            m_pos = end - 7;
            m_accum = 0;
            for (int i = 0; i < 7; ++i) m_accum |= quint64(quint8(data[m_pos + i])) << (8 * i);
            m_count = 56;
        }
        // The padding bits must be zero. The range is tested first, so that the shift is defined
        // for whatever count the header led to.
        return m_count >= 56 && m_count < 64 && (m_accum >> m_count) == 0;
    }
    // Tops the accumulator up to 56 … 63 bits.
    bool refill() {
        // Whole bytes only: with 45 bits left, (63 - 45) & ~7 = 16, so two bytes come in and the
        // count becomes 61. At 56 or more nothing is loaded.
        const qint32 bits = (63 - m_count) & ~7;
        const qint64 bytes = bits / 8;
        if (m_pos - bytes < m_floor) return false;
        m_pos -= bytes;
        quint64 incoming = 0;
        for (qint64 i = 0; i < bytes; ++i) incoming |= quint64(quint8(m_data[m_pos + i])) << (8 * i);
        // Bytes nearer the start of the payload are read later, so they enter below the bits still
        // waiting.
        if (bits > 0) m_accum = (m_accum << bits) | incoming;
        m_count += bits;
        return true;
    }
    // The next `n` bits, highest first; false when fewer are there.
    bool pull(qint32 n, quint64& value) {
        if (n < 0 || n > m_count) return false;
        m_count -= n;
        value = m_accum >> m_count;
        // Clears the bits just handed out. An empty accumulator is a case of its own, since a
        // shift by 64 is undefined.
        m_accum &= m_count == 0 ? 0 : (~quint64(0) >> (64 - m_count));
        return true;
    }
    qint64 position() const { return m_pos; }

private:
    const char* m_data = nullptr;
    qint64 m_floor = 0;
    qint64 m_pos = 0;
    quint64 m_accum = 0;
    qint32 m_count = 0;
};

// What one decoder state does: it emits the symbol, reads this many bits and adds them to delta to
// get the next state.
struct SymbolEntry {
    qint8 bits = 0;
    quint8 symbol = 0;
    qint16 delta = 0;
};

// As SymbolEntry, but the bits for the next state and the extra bits of the value are pulled in
// one go. totalBits counts both, valueBits just the low part that is added to base.
struct ValueEntry {
    quint8 totalBits = 0;
    quint8 valueBits = 0;
    qint16 delta = 0;
    qint32 base = 0;
};

// The states of every symbol, in symbol order: a symbol of frequency f owns f consecutive states,
// the first ones reading one bit more than the rest. False when the frequencies overflow the states.
template <class Fill>
bool spreadStates(int states, const quint16* freq, int symbols, Fill&& fill) {
    int used = 0;
    const int stateZeros = std::countl_zero(quint32(states));
    for (int symbol = 0; symbol < symbols; ++symbol) {
        const int f = freq[symbol];
        if (f == 0) continue;
        used += f;
        if (used > states) return false;
        // For 64 states and f = 3, k is 5 and j0 is 1. The first state reads 5 bits and leads to
        // 32 to 63; the other two read 4 bits and lead to 0 to 15 and 16 to 31. Together they
        // reach each state exactly once. When f equals the state count, k is 0 and j0 covers the
        // whole run, so k - 1 is not used.
        const int k = std::countl_zero(quint32(f)) - stateZeros;
        const int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j) {
            if (j < j0)
                fill(symbol, k, ((f + j) << k) - states);
            else
                fill(symbol, k - 1, (j - j0) << (k - 1));
        }
    }
    return true;
}

bool buildSymbolTable(int states, const quint16* freq, int symbols, std::vector<SymbolEntry>& table) {
    // States that no symbol owns, when the frequencies add up to less, keep the zero entry: symbol
    // 0, no bits read, next state 0.
    table.assign(size_t(states), {});
    size_t at = 0;
    return spreadStates(states, freq, symbols, [&](int symbol, int bits, int delta) {
        table[at++] = {qint8(bits), quint8(symbol), qint16(delta)};
    });
}

bool buildValueTable(int states, const quint16* freq, int symbols, const quint8* extraBits,
                     const qint32* base, std::vector<ValueEntry>& table) {
    table.assign(size_t(states), {});
    size_t at = 0;
    return spreadStates(states, freq, symbols, [&](int symbol, int bits, int delta) {
        table[at++] = {quint8(bits + extraBits[symbol]), extraBits[symbol], qint16(delta), base[symbol]};
    });
}

// Both header forms are read into this one, so decodeEntropyBlock() need not know which it was.
// The readers check sizes, while the states and frequencies are checked by the decoder before use.
struct BlockHeader {
    quint32 rawBytes = 0;
    quint32 literalCount = 0;
    quint32 matchCount = 0;
    quint32 literalPayload = 0;
    quint32 lmdPayload = 0;
    qint32 literalBits = 0;
    std::array<quint16, 4> literalState{};
    qint32 lmdBits = 0;
    quint16 lState = 0, mState = 0, dState = 0;
    // L, M, D and literal frequencies, one after the other.
    std::array<quint16, kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols> freq{};
    qint64 headerSize = 0;
};

// A frequency in the packed tables: a prefix code of 2, 3, 5, 8 or 14 bits, read low bit first.
int packedFrequency(quint32 bits, int& length) {
    static constexpr std::array<qint8, 32> lengths{2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                                   2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
    static constexpr std::array<qint8, 32> values{0, 2, 1, 4, 0, 3, 1, -1, 0, 2, 1, 5, 0, 3, 1, -1,
                                                  0, 2, 1, 6, 0, 3, 1, -1, 0, 2, 1, 7, 0, 3, 1, -1};
    // The table is indexed by five bits, so a shorter code appears once for each setting of the
    // bits above it. The -1 entries are not returned, as their lengths are handled first.
    const quint32 low = bits & 31;
    length = lengths[low];
    // The longer codes hold their value from bit 4 up: four bits give 8 to 23, ten bits give 24 to
    // 1047.
    if (length == 8) return 8 + int((bits >> 4) & 0xf);
    if (length == 14) return 24 + int((bits >> 4) & 0x3ff);
    return values[low];
}

bool readPackedHeader(const char* p, qint64 available, BlockHeader& h) {
    if (available < kPackedFixedSize) return false;
    h.rawBytes = load32(p + 4);
    const quint64 v0 = load64(p + 8), v1 = load64(p + 16), v2 = load64(p + 24);
    const auto field = [](quint64 v, int offset, int bits) {
        return quint32((v >> offset) & ((1ull << bits) - 1));
    };
    h.literalCount = field(v0, 0, 20);
    h.literalPayload = field(v0, 20, 20);
    h.matchCount = field(v0, 40, 20);
    // Stored as 0 to 7 and shifted to -7 to 0, the form BackwardBits::init() takes: a stored 4
    // means 3 bits of padding.
    h.literalBits = qint32(field(v0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i) h.literalState[size_t(i)] = quint16(field(v1, 10 * i, 10));
    h.lmdPayload = field(v1, 40, 20);
    h.lmdBits = qint32(field(v1, 60, 3)) - 7;
    h.headerSize = qint64(quint32(v2));
    h.lState = quint16(field(v2, 32, 10));
    h.mState = quint16(field(v2, 42, 10));
    h.dState = quint16(field(v2, 52, 10));
    // Must precede the pointers below, which are built from this size.
    if (h.headerSize < kPackedFixedSize || h.headerSize > available) return false;
    const char* src = p + kPackedFixedSize;
    const char* end = p + h.headerSize;
    if (src == end) return true;  // tables left out: all zero
    quint32 accum = 0;
    int accumBits = 0;
    for (quint16& value : h.freq) {
        // Fills up to at least 25 bits while bytes remain, enough for the longest code of 14. Near
        // the end there may be fewer, which the length check after the lookup catches.
        while (src < end && accumBits + 8 <= 32) {
            accum |= quint32(quint8(*src++)) << accumBits;
            accumBits += 8;
        }
        int length = 0;
        value = quint16(packedFrequency(accum, length));
        if (length > accumBits) return false;
        accum >>= length;
        accumBits -= length;
    }
    // The tables have to use up the header exactly. Fewer than eight bits may be left as padding;
    // an unused byte means the header is wrong.
    return accumBits < 8 && src == end;
}

bool readPlainHeader(const char* p, qint64 available, BlockHeader& h) {
    if (available < kPlainHeaderSize) return false;
    h.rawBytes = load32(p + 4);
    h.literalCount = load32(p + 12);
    h.matchCount = load32(p + 16);
    h.literalPayload = load32(p + 20);
    h.lmdPayload = load32(p + 24);
    h.literalBits = qint32(load32(p + 28));
    for (int i = 0; i < 4; ++i) h.literalState[size_t(i)] = load16(p + 32 + 2 * i);
    h.lmdBits = qint32(load32(p + 40));
    h.lState = load16(p + 44);
    h.mState = load16(p + 46);
    h.dState = load16(p + 48);
    // There are 20 + 20 + 64 + 256 = 360 frequencies of two bytes from offset 50, which ends at
    // 770.
    for (size_t i = 0; i < h.freq.size(); ++i) h.freq[i] = load16(p + 50 + 2 * qint64(i));
    h.headerSize = kPlainHeaderSize;
    return true;
}

// A smaller sum passes, which also lets through tables left out of a packed header.
bool sumsFit(const quint16* freq, int symbols, int states) {
    int sum = 0;
    for (int i = 0; i < symbols; ++i) sum += freq[i];
    return sum <= states;
}

// One entropy-coded block: its literals first, then the literal/match/distance triples that
// place them and copy from what came before.
bool decodeEntropyBlock(const char* data, qint64 size, qint64& pos, const BlockHeader& h, QByteArray& out,
                        qint64 limit) {
    if (h.literalCount > kMaxLiterals || h.matchCount > kMaxMatches) return false;
    // States index the tables directly, and a field can hold more than its table has: ten bits are
    // stored for the 64 L states, for example.
    for (quint16 state : h.literalState) {
        if (state >= kLiteralStates) return false;
    }
    if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates) return false;
    const quint16* lFreq = h.freq.data();
    const quint16* mFreq = lFreq + kLSymbols;
    const quint16* dFreq = mFreq + kMSymbols;
    const quint16* literalFreq = dFreq + kDSymbols;
    if (!sumsFit(lFreq, kLSymbols, kLStates) || !sumsFit(mFreq, kMSymbols, kMStates) ||
        !sumsFit(dFreq, kDSymbols, kDStates) || !sumsFit(literalFreq, kLiteralSymbols, kLiteralStates))
        return false;
    // pos still points at the block's mark here, and headerSize counts from there.
    const qint64 payloadStart = pos + h.headerSize;
    if (payloadStart + qint64(h.literalPayload) + qint64(h.lmdPayload) > size) return false;

    std::vector<SymbolEntry> literalTable;
    std::vector<ValueEntry> lTable, mTable, dTable;
    if (!buildSymbolTable(kLiteralStates, literalFreq, kLiteralSymbols, literalTable) ||
        !buildValueTable(kLStates, lFreq, kLSymbols, kLExtraBits.data(), kLBase.data(), lTable) ||
        !buildValueTable(kMStates, mFreq, kMSymbols, kMExtraBits.data(), kMBase.data(), mTable) ||
        !buildValueTable(kDStates, dFreq, kDSymbols, kDExtraBits.data(), kDBase.data(), dTable))
        return false;

    // Literals: four interleaved streams, read backwards from the end of their payload.
    std::vector<quint8> literals((h.literalCount + 3) & ~3u);
    {
        BackwardBits in;
        // The floor is the start of the whole input, not of the payload: a payload shorter than
        // eight bytes still fills the first load, with header bytes below it.
        if (!in.init(data, 0, payloadStart + h.literalPayload, h.literalBits)) return false;
        std::array<quint16, 4> state = h.literalState;
        // Each round takes one literal from each of the four states. The count is rounded up to a
        // multiple of four, so 5 literals decode as 8, and the surplus is kept from being placed
        // by the check against literalCount below.
        for (size_t i = 0; i < literals.size(); i += 4) {
            // One refill lasts for four symbols: with 1024 states each reads at most 10 bits, 40
            // in all, and at least 56 are there.
            if (!in.refill()) return false;
            for (size_t s = 0; s < 4; ++s) {
                const SymbolEntry& e = literalTable[state[s]];
                quint64 bits = 0;
                if (!in.pull(e.bits, bits)) return false;
                literals[i + s] = e.symbol;
                const qint64 next = qint64(e.delta) + qint64(bits);
                if (next < 0 || next >= kLiteralStates) return false;
                state[s] = quint16(next);
            }
        }
    }

    const qint64 lmdStart = payloadStart + h.literalPayload;
    BackwardBits in;
    // Here the floor is the payload's own start, so a payload of fewer than seven bytes is
    // refused.
    if (!in.init(data, lmdStart, lmdStart + h.lmdPayload, h.lmdBits)) return false;
    quint16 lState = h.lState, mState = h.mState, dState = h.dState;
    const auto decodeValue = [&](const std::vector<ValueEntry>& table, quint16& state, qint32& value) {
        const ValueEntry& e = table[state];
        quint64 bits = 0;
        if (!in.pull(e.totalBits, bits)) return false;
        // The state's bits lie above the value's. With base 20, 3 value bits and 2 state bits, a
        // pulled 10110 adds 2 to delta and gives the value 20 + 6 = 26.
        const qint64 next = qint64(e.delta) + qint64(bits >> e.valueBits);
        if (next < 0 || next >= qint64(table.size())) return false;
        state = quint16(next);
        value = e.base + qint32(bits & ((quint64(1) << e.valueBits) - 1));
        return true;
    };
    const qint64 blockStart = out.size();
    size_t literal = 0;
    qint64 distance = -1;  // no distance to repeat before the first match
    for (quint32 m = 0; m < h.matchCount; ++m) {
        qint32 l = 0, length = 0, d = 0;
        // The order L, M, D is fixed by the stream. One refill covers the three: at most 6 + 8, 6
        // + 11 and 8 + 15 bits, 54 in all.
        if (!in.refill() || !decodeValue(lTable, lState, l) || !decodeValue(mTable, mState, length) ||
            !decodeValue(dTable, dState, d))
            return false;
        if (d != 0) distance = d;
        if (literal + size_t(l) > h.literalCount) return false;
        // The literals of this triple count too, because they are appended before the match is
        // copied.
        if (distance <= 0 || distance > out.size() + l) return false;
        if (out.size() + l + length > limit) return false;
        out.append(reinterpret_cast<const char*>(literals.data() + literal), l);
        literal += size_t(l);
        qint64 from = out.size() - distance;
        out.resize(out.size() + length);
        // Fetched after the resize, which may move the buffer. The copy goes byte by byte in
        // ascending order since source and target can overlap: distance 1 repeats the last byte.
        char* bytes = out.data();
        for (qint64 i = 0; i < length; ++i) bytes[from + i + distance] = bytes[from + i];
    }
    if (out.size() - blockStart != qint64(h.rawBytes)) return false;
    // Moved on at the very end, to the mark of the next block.
    pos = lmdStart + h.lmdPayload;
    return true;
}

// The opcode kinds of LZVN. They differ in where literal count, match length and distance are
// kept, and in how many bytes the opcode takes.
enum class Op : quint8 {
    smallDistance,
    mediumDistance,
    largeDistance,
    previousDistance,
    smallMatch,
    largeMatch,
    smallLiteral,
    largeLiteral,
    nop,
    end,
    undefined
};

// The order of the tests matters: the ranges taken out first would otherwise fall into the
// low-three-bits rule. LzvnWriter asks this same function, so a change here also changes which
// opcodes it writes.
constexpr Op classify(quint8 op) {
    if (op >= 0xF0) return op == 0xF0 ? Op::largeMatch : Op::smallMatch;
    if (op >= 0xE0) return op == 0xE0 ? Op::largeLiteral : Op::smallLiteral;
    if (op >= 0xD0) return Op::undefined;
    if (op >= 0xA0 && op < 0xC0) return Op::mediumDistance;
    if (op >= 0x70 && op < 0x80) return Op::undefined;
    switch (op & 7) {
        case 7:
            return Op::largeDistance;
        case 6:
            if (op == 0x06) return Op::end;
            if (op == 0x0E || op == 0x16) return Op::nop;
            // Below 0x40 the literal count is 0, and repeating a distance without literals is left
            // to the match-only opcodes.
            return op < 0x40 ? Op::undefined : Op::previousDistance;
        default:
            return Op::smallDistance;
    }
}

// Appends an LZVN body to `out`, which may already hold earlier output that matches can reach.
bool lzvnAppend(const char* src, qint64 n, QByteArray& out, qint64 rawSize, qint64& previousDistance) {
    const qint64 start = out.size();
    // rawSize is both a ceiling for each step and the exact size the end opcode demands.
    const qint64 limit = start + rawSize;
    qint64 i = 0;
    qint64 d = previousDistance;
    const auto byteAt = [&](qint64 at) { return quint8(src[at]); };
    for (;;) {
        if (i >= n) return false;
        const quint8 op = byteAt(i);
        qint64 literal = 0, match = 0, opLength = 0;
        switch (classify(op)) {
            case Op::smallDistance:
                literal = op >> 6;
                match = ((op >> 3) & 7) + 3;
                opLength = 2;
                // Also refuses a body that stops right after the literals, because at least an end
                // opcode must follow. It covers the distance byte read next as well.
                if (i + opLength + literal >= n) return false;
                // Opcode 0x4D followed by 0x10 means 1 literal, a match of 4 and distance 5 * 256
                // + 16 = 1296.
                d = qint64(op & 7) << 8 | byteAt(i + 1);
                break;
            case Op::mediumDistance: {
                literal = (op >> 3) & 3;
                opLength = 3;
                if (i + opLength + literal >= n) return false;
                // Two low bits finish the match length and the upper 14 are the distance. Opcode
                // 0xA9 with 0x0192 gives 1 literal, a match of (4 + 2) + 3 = 9 and distance 100.
                const quint16 rest = quint16(byteAt(i + 1) | byteAt(i + 2) << 8);
                match = (qint64(op & 7) << 2 | (rest & 3)) + 3;
                d = rest >> 2;
                break;
            }
            case Op::largeDistance:
                literal = op >> 6;
                match = ((op >> 3) & 7) + 3;
                opLength = 3;
                if (i + opLength + literal >= n) return false;
                d = byteAt(i + 1) | byteAt(i + 2) << 8;
                break;
            // Leaves d as it was, as do the match-only opcodes.
            case Op::previousDistance:
                literal = op >> 6;
                match = ((op >> 3) & 7) + 3;
                opLength = 1;
                if (i + opLength + literal >= n) return false;
                break;
            case Op::smallMatch:
                match = op & 15;
                opLength = 1;
                if (i + opLength >= n) return false;
                break;
            case Op::largeMatch:
                opLength = 2;
                if (i + opLength >= n) return false;
                match = byteAt(i + 1) + 16;
                break;
            case Op::smallLiteral:
                literal = op & 15;
                opLength = 1;
                if (i + opLength + literal >= n) return false;
                break;
            case Op::largeLiteral:
                opLength = 2;
                if (i + opLength >= n) return false;
                literal = byteAt(i + 1) + 16;
                if (i + opLength + literal >= n) return false;
                break;
            case Op::nop:
                if (i + 1 >= n) return false;
                ++i;
                continue;
            case Op::end:
                // The end opcode takes eight bytes, must close the body exactly and must find the
                // output complete.
                if (i + 8 > n) return false;
                previousDistance = d;
                return i + 8 == n && out.size() == limit;
            case Op::undefined:
                return false;
        }
        i += opLength;
        if (out.size() + literal + match > limit) return false;
        out.append(src + i, literal);
        i += literal;
        if (match > 0) {
            // Checked after the literals went out, so the match may reach into them. A match
            // before any distance was set is refused here, as d is then 0.
            if (d <= 0 || d > out.size()) return false;
            const qint64 from = out.size() - d;
            out.resize(out.size() + match);
            char* bytes = out.data();
            for (qint64 k = 0; k < match; ++k) bytes[from + d + k] = bytes[from + k];
        }
    }
}

}  // namespace

std::optional<QByteArray> lzvnDecode(const char* data, qint64 size, qint64 rawSize) {
    QByteArray out;
    // Zero stands for no distance yet.
    qint64 distance = 0;
    if (!lzvnAppend(data, size, out, rawSize, distance)) return std::nullopt;
    return out;
}

// Blocks follow one another until the end mark; what comes after it is not looked at, and input
// that stops without one gives no result. The 32-bit sizes are widened to qint64 before they are
// compared, so the sums cannot wrap.
std::optional<QByteArray> lzfseDecode(const char* data, qint64 size, qint64 limit) {
    QByteArray out;
    qint64 pos = 0;
    for (;;) {
        if (size - pos < 4) return std::nullopt;
        const quint32 magic = load32(data + pos);
        if (magic == kEndOfStream) return out;
        if (magic == kStored) {
            if (size - pos < 8) return std::nullopt;
            const qint64 count = load32(data + pos + 4);
            pos += 8;
            if (count > size - pos || out.size() + count > limit) return std::nullopt;
            out.append(data + pos, count);
            pos += count;
        } else if (magic == kLzvn) {
            if (size - pos < 12) return std::nullopt;
            const qint64 raw = load32(data + pos + 4);
            const qint64 payload = load32(data + pos + 8);
            pos += 12;
            if (payload > size - pos || out.size() + raw > limit) return std::nullopt;
            // The repeated distance does not carry over from one block to the next, though the
            // output does.
            qint64 distance = 0;
            if (!lzvnAppend(data + pos, payload, out, raw, distance)) return std::nullopt;
            pos += payload;
        } else if (magic == kPlainTables || magic == kPackedTables) {
            BlockHeader header;
            const bool read = magic == kPackedTables ? readPackedHeader(data + pos, size - pos, header)
                                                     : readPlainHeader(data + pos, size - pos, header);
            if (!read || !decodeEntropyBlock(data, size, pos, header, out, limit)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
}

namespace {

// The LZVN opcodes, written as the decoder above reads them. A literal run longer than the three
// bytes an opcode with a match carries goes out on its own first; a match longer than its opcode
// takes continues with match-only opcodes at the same distance.
class LzvnWriter {
public:
    explicit LzvnWriter(QByteArray& out) : m_out(out) {}

    void literals(const char* bytes, qint64 count) {
        while (count > 0) {
            // 271 is 16 + 255, the most the two-byte form holds. A run of 300 goes out as 271 and
            // 29, with length bytes 255 and 13.
            const qint64 take = std::min<qint64>(count, 271);
            if (take < 16) {
                m_out.append(char(0xE0 | take));
            } else {
                m_out.append(char(0xE0));
                m_out.append(char(take - 16));
            }
            m_out.append(bytes, take);
            bytes += take;
            count -= take;
        }
    }

    // Up to three literals before a match of `length` at `distance`.
    void match(const char* literal, qint64 literalCount, qint64 length, qint64 distance) {
        // How much of the match the opcode itself covers; 0 while no form has been found. The
        // forms are tried from one byte to three. Callers pass at most three literals, a length of
        // at least 3 and a distance from 1 to 0xffff.
        qint64 first = 0;
        if (distance == m_previous) {
            first = fitting(
                std::min<qint64>(length, 10),
                [&](qint64 m) { return quint8(literalCount << 6 | (m - 3) << 3 | 6); }, Op::previousDistance);
            if (first > 0) m_out.append(char(literalCount << 6 | (first - 3) << 3 | 6));
        }
        // The distance's high part shares the opcode's low three bits, where 6 and 7 mark other
        // kinds, so it can be 5 at most.
        if (first == 0 && distance < 0x600) {
            first = fitting(
                std::min<qint64>(length, 10),
                [&](qint64 m) { return quint8(literalCount << 6 | (m - 3) << 3 | distance >> 8); },
                Op::smallDistance);
            if (first > 0) {
                m_out.append(char(literalCount << 6 | (first - 3) << 3 | distance >> 8));
                m_out.append(char(distance & 0xff));
            }
        }
        if (first == 0 && distance < 0x4000) {
            // Five bits of length give 3 to 34, and 14 bits hold the distance. Each literal count
            // up to three stays within 0xA0 to 0xBF, so no fitting is needed.
            first = std::min<qint64>(length, 34);
            const qint64 m = first - 3;
            m_out.append(char(0xA0 | literalCount << 3 | m >> 2));
            const quint16 rest = quint16(distance << 2 | (m & 3));
            m_out.append(char(rest & 0xff));
            m_out.append(char(rest >> 8));
        }
        if (first == 0) {
            // This finds a form for each literal count, since length 3 gives 0x07, 0x47, 0x87 or
            // 0xC7, which all read back as largeDistance.
            first = fitting(
                std::min<qint64>(length, 10),
                [&](qint64 m) { return quint8(literalCount << 6 | (m - 3) << 3 | 7); }, Op::largeDistance);
            m_out.append(char(literalCount << 6 | (first - 3) << 3 | 7));
            m_out.append(char(distance & 0xff));
            m_out.append(char(distance >> 8));
        }
        m_out.append(literal, literalCount);
        // Kept in step with the decoder's d, which the opcodes below and the next previousDistance
        // depend on.
        m_previous = distance;
        // A match of 300 at distance 100 without literals puts 10 in its first opcode, then 271
        // and 19 here.
        for (qint64 left = length - first; left > 0;) {
            const qint64 take = std::min<qint64>(left, 271);
            if (take < 16) {
                m_out.append(char(0xF0 | take));
            } else {
                m_out.append(char(0xF0));
                m_out.append(char(take - 16));
            }
            left -= take;
        }
    }

    // The length is passed because the zeros would otherwise end the string.
    void end() { m_out.append("\x06\0\0\0\0\0\0\0", 8); }

private:
    // The longest match length up to `longest` (at least 3) whose opcode byte reads back as `kind`;
    // 0 when none does.
    template <class OpByte>
    static qint64 fitting(qint64 longest, OpByte&& opByte, Op kind) {
        // With one literal and length 10, the opcodes for 10 and 9 fall into the undefined range
        // from 0x70, so 8 is taken and the remaining 2 follow as a match-only opcode.
        for (qint64 m = longest; m >= 3; --m) {
            if (classify(opByte(m)) == kind) return m;
        }
        return 0;
    }

    QByteArray& m_out;
    qint64 m_previous = 0;
};

quint32 hashOf(const char* p) {
    quint32 value;
    std::memcpy(&value, p, 4);
    // The result indexes the encoder's table of 1 << 14 entries; the shift and that size must
    // change together. Equal hashes prove nothing, so the caller compares the bytes.
    return (value * 2654435761u) >> 18;  // 14 bits
}

}  // namespace

// Greedy: it takes the latest earlier position with the same hash and does not look for a longer
// match. Empty input gives just the end mark.
QByteArray lzfseEncode(const char* data, qint64 size) {
    QByteArray out;
    for (qint64 start = 0; start < size;) {
        // Positions are kept as qint32 in the table and the size goes into a 32-bit field, so
        // longer input is split into blocks. The table starts afresh with each one.
        const qint64 count = std::min<qint64>(size - start, 0x7fffffff);
        const char* block = data + start;
        QByteArray body;
        body.reserve(count / 2 + 16);
        LzvnWriter writer(body);
        std::vector<qint32> table(1 << 14, -1);
        qint64 literalStart = 0;
        qint64 i = 0;
        while (i + 4 <= count) {
            const quint32 h = hashOf(block + i);
            const qint64 candidate = table[h];
            table[h] = qint32(i);
            const qint64 distance = i - candidate;
            // A negative candidate must be ruled out before the bytes are compared. Distances
            // beyond 16 bits do not fit the largest opcode form.
            if (candidate < 0 || distance > 0xffff || std::memcmp(block + candidate, block + i, 4) != 0) {
                ++i;
                continue;
            }
            // The match may run into its own output: in eight equal bytes, position 1 matches
            // position 0 at distance 1 for a length of 7.
            qint64 length = 4;
            while (i + length < count && block[candidate + length] == block[i + length]) ++length;
            const qint64 pending = i - literalStart;
            // Up to three literals travel inside the match opcode. Of 20 pending ones, 17 go out
            // first and 3 are attached.
            const qint64 attached = std::min<qint64>(pending, 3);
            writer.literals(block + literalStart, pending - attached);
            writer.match(block + i - attached, attached, length, distance);
            // Positions inside the match are not entered into the table, which saves time and may
            // miss some later matches.
            i += length;
            literalStart = i;
        }
        // The tail that no match covered, including the last bytes too few to hash.
        writer.literals(block + literalStart, count - literalStart);
        writer.end();
        out += "bvxn";
        const quint32 header[2] = {qToLittleEndian(quint32(count)), qToLittleEndian(quint32(body.size()))};
        out.append(reinterpret_cast<const char*>(header), 8);
        out += body;
        start += count;
    }
    out += "bvx$";
    return out;
}

}  // namespace zintu
