/*
 * Turns the bytes of legacy charsets into UTF-16. A charset of one byte a character becomes a
 * 256-entry table, filled from ICU, from the C library's iconv or from a constant array, and kept
 * in a process-wide map behind a mutex. Charsets of several bytes go through a stateful reader,
 * which asks ICU's converter or, for Johab, looks up a pair table built once. The validator drives
 * that reader into a buffer it throws away and keeps only the verdict. Pieces must arrive in text
 * order, the final one with `last` set, or a character left unfinished at the end goes unnoticed.
 */
#include "textcodec/CharsetTables.h"

#include <unicode/ucnv.h>

#include <iconv.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zintu::textcodec {

namespace {

// ISO-8859-16, which Romanian text was written in and the ICU of the distribution leaves out: ASCII
// and the C1 controls, then the letters of South-Eastern Europe.
std::shared_ptr<const std::array<char16_t, 256>> latin10Table(std::array<bool, 256>* mapped) {
    // Indexed by the byte less 0xA0: byte 0xA4 takes entry 4, U+20AC.
    static constexpr char16_t kHigh[96] = {
        0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
        0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
        0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
        0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
        0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
        0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
        0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
        0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};
    auto table = std::make_shared<std::array<char16_t, 256>>();
    for (int b = 0; b < 256; ++b) {
        (*table)[size_t(b)] = b < 0xA0 ? char16_t(b) : kHigh[b - 0xA0];
        (*mapped)[size_t(b)] = true;
    }
    return table;
}

// Pages people wrote in that ICU of the distribution leaves out and the C library reads: Armenian,
// Georgian and Kazakh. Their tables are read from the C library's converter.
bool cLibraryPage(const QByteArray& name) {
    return name == "ARMSCII-8" || name == "GEORGIAN-PS" || name == "RK1048";
}

// The one UTF-16 unit the C library's `converter` (to UTF-16LE) reads `size` bytes as, from its
// initial state; none where it reads them as nothing, as more than one unit, or not at all.
std::optional<char16_t> oneUnit(iconv_t converter, const char* bytes, size_t size) {
    // iconv wants a pointer to non-const input, hence the copy; `size` must not exceed 4.
    char in[4];
    std::copy_n(bytes, size, in);
    char out[8];
    char* from = in;
    char* to = out;
    size_t fromLeft = size, toLeft = sizeof out;
    // Null buffers put the converter back in its initial state, so that nothing left by an
    // earlier, perhaps failed, conversion colours this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // One unit is exactly two bytes of output: a surrogate pair or two characters would give four,
    // and a byte that yields nothing gives none.
    if (iconv(converter, &from, &fromLeft, &to, &toLeft) == size_t(-1) || to - out != 2) return std::nullopt;
    // Low byte first: 0x31 0x05 gives 0x0531. The casts to uchar keep a byte from 0x80 up from
    // being sign-extended.
    return char16_t(uchar(out[0]) | uchar(out[1]) << 8);
}

// A byte the converter does not read still gets an entry, U+FFFD, so `mapped` is what tells it
// from a byte that reads as a character. Null where the C library has no such converter.
std::shared_ptr<const std::array<char16_t, 256>> cLibraryTable(const QByteArray& name,
                                                               std::array<bool, 256>* mapped) {
    const iconv_t converter = iconv_open("UTF-16LE", name.constData());
    if (converter == iconv_t(-1)) return nullptr;
    auto table = std::make_shared<std::array<char16_t, 256>>();
    for (int b = 0; b < 256; ++b) {
        const char in = char(b);
        const std::optional<char16_t> unit = oneUnit(converter, &in, 1);
        (*mapped)[size_t(b)] = unit.has_value();
        (*table)[size_t(b)] = unit.value_or(u'\uFFFD');
    }
    iconv_close(converter);
    return table;
}

// The UTF-16 unit of each byte of a single-byte charset that ICU knows, or none for a charset
// that is not single-byte or maps some byte to nothing.
std::shared_ptr<const std::array<char16_t, 256>> singleByteTable(const QByteArray& name,
                                                                 std::array<bool, 256>* mapped) {
    UErrorCode status = U_ZERO_ERROR;
    if (cLibraryPage(name)) return cLibraryTable(name, mapped);
    UConverter* converter = ucnv_open(name.constData(), &status);
    // The built-in table serves only where ICU cannot open the name, which must be spelled exactly
    // so.
    if (U_FAILURE(status)) return name == "ISO-8859-16" ? latin10Table(mapped) : nullptr;
    std::shared_ptr<std::array<char16_t, 256>> table;
    if (ucnv_getMaxCharSize(converter) == 1 && ucnv_getMinCharSize(converter) == 1) {
        // By default ICU substitutes U+FFFD for a byte it cannot map and reports success; stopping
        // instead turns such a byte into an error, which the loop records as not mapped.
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        table = std::make_shared<std::array<char16_t, 256>>();
        for (int b = 0; b < 256 && U_SUCCESS(status); ++b) {
            const char byte = char(b);
            UChar out[4];
            // A status of its own for each byte: ICU functions do nothing when handed a failed
            // one, so a shared status would make every byte after the first unmapped one look
            // unmapped too.
            UErrorCode one = U_ZERO_ERROR;
            ucnv_reset(converter);
            const int32_t n = ucnv_toUChars(converter, out, 4, &byte, 1, &one);
            (*mapped)[size_t(b)] = U_SUCCESS(one) && n == 1;
            (*table)[size_t(b)] = (*mapped)[size_t(b)] ? out[0] : u'\uFFFD';
        }
    }
    ucnv_close(converter);
    return table;
}

}  // namespace

// The returned pointer stays good after the lock is released, since entries are never erased and
// an unordered_map does not move its elements when it grows. A name that gave no table is kept as
// well, so it is not tried again.
const SingleByteCharset* singleByteCharset(const QByteArray& name) {
    static std::mutex lock;
    static std::unordered_map<std::string, SingleByteCharset> known;
    const std::lock_guard guard(lock);
    auto found = known.find(name.toStdString());
    if (found == known.end()) {
        SingleByteCharset entry;
        entry.table = singleByteTable(name, &entry.mapped);
        found = known.emplace(name.toStdString(), std::move(entry)).first;
    }
    return found->second.table ? &found->second : nullptr;
}

// Looks only at whether the bytes below 0x80 are mapped, not at what they map to.
bool readsAscii(const SingleByteCharset& set) {
    return std::all_of(set.mapped.begin(), set.mapped.begin() + 0x80, [](bool m) { return m; });
}

namespace {

// Johab's characters of two bytes, as the C library reads them; null where it has no converter.
const std::array<char16_t, 128 * 256>* johabPairs() {
    static const std::unique_ptr<std::array<char16_t, 128 * 256>> pairs = [] {
        std::unique_ptr<std::array<char16_t, 128 * 256>> table;
        const iconv_t converter = iconv_open("UTF-16LE", "JOHAB");
        if (converter == iconv_t(-1)) return table;
        table = std::make_unique<std::array<char16_t, 128 * 256>>();
        table->fill(0);
        // Trail bytes below 0x30 are not asked for and keep 0, which the reader takes as illegal.
        // Lead 0x88 with trail 0x61 lands at 8 * 256 + 97 = 2145.
        for (int lead = 0x80; lead < 0x100; ++lead)
            for (int trail = 0x30; trail < 0x100; ++trail) {
                const char in[2] = {char(lead), char(trail)};
                (*table)[size_t((lead - 0x80) * 256 + trail)] = oneUnit(converter, in, 2).value_or(0);
            }
        iconv_close(converter);
        return table;
    }();
    return pairs.get();
}

}  // namespace

MultiByteReader::MultiByteReader(const QByteArray& name) {
    if (name.compare("JOHAB", Qt::CaseInsensitive) == 0) {
        m_pairs = johabPairs();
        m_name = "JOHAB";
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    m_icu = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        m_icu = nullptr;
        return;
    }
    ucnv_setToUCallBack(m_icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    m_name = ucnv_getName(m_icu, &status);
    // One check covers both calls above, as ICU passes a failed status through untouched.
    if (U_FAILURE(status)) {
        ucnv_close(m_icu);
        m_icu = nullptr;
    }
}

MultiByteReader::~MultiByteReader() {
    if (m_icu) ucnv_close(m_icu);
}

MultiByteReader::Outcome MultiByteReader::read(char16_t*& target, char16_t* limit, const char*& source,
                                               const char* sourceEnd, bool last) {
    if (m_icu) {
        UErrorCode status = U_ZERO_ERROR;
        // The converter itself holds a character split between pieces, and any output that did not
        // fit, until the next call.
        ucnv_toUnicode(m_icu, &target, limit, &source, sourceEnd, nullptr, last, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) return Outcome::targetFull;
        if (status == U_TRUNCATED_CHAR_FOUND) return Outcome::truncated;
        return U_FAILURE(status) ? Outcome::illegal : Outcome::done;
    }
    if (!m_pairs) return Outcome::illegal;
    while (source < sourceEnd) {
        const auto byte = static_cast<unsigned char>(*source);
        // A lead byte writes nothing, so it is taken even when the target is full. Once one is
        // held, the next byte is its trail whatever its value, ASCII range included.
        if (m_lead < 0 && byte >= 0x80) {
            m_lead = byte;
            ++source;
            continue;
        }
        // Tested before the byte is consumed: the next call, given a fresh target, meets the same
        // byte with the lead still held.
        if (target == limit) return Outcome::targetFull;
        if (m_lead < 0) {
            *target++ = char16_t(byte);
        } else {
            const char16_t c = (*m_pairs)[size_t((m_lead - 0x80) * 256 + byte)];
            // `source` stays on the trail byte and the lead stays held.
            if (c == 0) return Outcome::illegal;
            *target++ = c;
            m_lead = -1;
        }
        ++source;
    }
    return last && m_lead >= 0 ? Outcome::truncated : Outcome::done;
}

// Once a piece has failed, or if the charset never opened, later pieces are ignored and the
// verdict stays false.
void MultiByteValidator::feed(QByteArrayView bytes, bool last) {
    if (!m_valid) return;
    const char* source = bytes.data();
    const char* const sourceEnd = source + bytes.size();
    char16_t scratch[4096];
    for (;;) {
        char16_t* target = scratch;
        const MultiByteReader::Outcome outcome =
            m_reader.read(target, scratch + std::size(scratch), source, sourceEnd, last);
        // The text is dropped and the buffer reused from its start, while `source` keeps its
        // advance: 10000 ASCII bytes read as Johab take three rounds, of 4096, 4096 and 1808.
        if (outcome == MultiByteReader::Outcome::targetFull) continue;
        if (outcome != MultiByteReader::Outcome::done) m_valid = false;
        return;
    }
}

}  // namespace zintu::textcodec
