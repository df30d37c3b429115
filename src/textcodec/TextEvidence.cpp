#include "textcodec/TextEvidence.h"

#include "textcodec/CharsetChoice.h"
#include "textcodec/CharsetModel.h"
#include "textcodec/CharsetTables.h"
#include "textcodec/RegularFile.h"

#include <QRegularExpression>

#include <uchardet/uchardet.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace zintu::textcodec {

namespace {

// How much of the start is kept: marks, declarations and the NULs of UTF-16 show there.
constexpr qsizetype kHeadBytes = kPiece;
// What the first piece with bytes outside ASCII lends the sample, at most: enough of those bytes
// for the readings to tell charsets apart.
constexpr qsizetype kFirstBeyond = 3000, kFirstBytes = 64 * 1024;
// What each later piece lends, at most, and all of them together before every second one's is let
// go: the rest of a long text is sampled all along it, not read whole.
constexpr qsizetype kLaterBeyond = 300, kLaterBytes = 8 * 1024;
constexpr qsizetype kLaterBudgetBeyond = 3000, kLaterBudgetBytes = 64 * 1024;
// Bytes outside ASCII enough for the language of their reading to be told.
constexpr qsizetype kEnoughToTell = 24;
// What of the end of a piece is kept as the start of a line the next piece goes on with.
constexpr qsizetype kTailBytes = 256;
// The lines before its first byte outside ASCII that the first piece with any lends the sample.
constexpr int kLinesBefore = 8;
constexpr qsizetype kBytesBefore = 2048;
// A line longer than this lends the stretch around its first byte outside ASCII.
constexpr qsizetype kLongestStretch = 4096;

bool isHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// A byte that no charset the decoder reads has inside a character (no trail byte of Shift_JIS,
// GBK, Big5 or UHC, nor the digits inside GB18030's four-byte forms): a stretch cut next to one
// starts and ends between characters.
bool boundary(char c) { return static_cast<unsigned char>(c) < 0x30; }

// Where the next byte outside ASCII is at or after `from`; -1 when there is none.
qsizetype nextHigh(QByteArrayView bytes, qsizetype from) {
    qsizetype i = from;
    for (; bytes.size() - i >= 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & kHighBits) break;
    }
    for (; i < bytes.size(); ++i)
        if (isHigh(bytes[i])) return i;
    return -1;
}

// A byte that a line of 8-bit text appended to UTF-16 may hold: printable ASCII, a tab or line
// break, or any byte outside ASCII.
bool textByte(unsigned char b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace

// How the bytes read as UTF-16 in one byte order: whether the units pair, how many of them hold a
// NUL (most do in text of Latin letters, and of Cyrillic, Greek, Hebrew, Arabic or Thai the spaces,
// digits and line breaks do), and the run of units at the end that holds none. Where that run is
// bytes of 8-bit text after text whose units are seldom two such bytes (as CJK's are), it is a line
// that another program appended to the file: its bytes are kept, for their own encoding to be
// found as any 8-bit text's is.
struct TextEvidence::Utf16Shape {
    // `tails`: the order the text is likely in, which looks for an appended tail.
    Utf16Shape(bool little, bool tails) : little(little), tails(tails) {}

    void feed(QByteArrayView bytes) {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (!haveByte) {
                first = b;
                haveByte = true;
                continue;
            }
            haveByte = false;
            offset += 2;
            ++units;
            const char16_t unit = little ? char16_t(first | b << 8) : char16_t(first << 8 | b);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (expectLow && !low) ++lone;
            if (!expectLow && low) ++lone;
            expectLow = high;
            if (first == 0 || b == 0) {
                runStart = offset;
                runText = true;
                unitsBefore = units;
                wideBefore = wide;
                loneBefore = lone;
                dropRun();
                continue;
            }
            const bool text = textByte(first) && textByte(b);
            // The byte-order mark is made of two such bytes too.
            if (text && !(units == 1 && unit == 0xFEFF)) ++wide;
            runText = runText && text;
            lastByte = b;
            if (!runText) {
                dropRun();
            } else if (tails && mayBeTail()) {
                run.append(char(first)).append(char(b));
                if (run.size() >= kPiece) feedRun();
            }
        }
    }

    // The offset where the UTF-16 stops: where a run of 8-bit text follows text of other units (a
    // line that another program added to a UTF-16 file), else an odd last byte; -1 where it runs to
    // the end.
    qint64 brokenFrom(qint64 size) const {
        if (isTail(size)) return runStart;
        return haveByte ? size - 1 : -1;
    }
    // How the run at the end reads, where it is a tail: in its own encoding, or in none (as one
    // U+FFFD, whatever the caller does with what nothing reads) where nothing reads it as text.
    std::optional<TextEncoding> tailEncoding(qint64 size) {
        if (!isTail(size) || !tails) return std::nullopt;
        if (!tailChosen) {
            tailChosen = true;
            if (haveByte) run.append(char(first));
            feedRun();
            if (std::optional<TextEncoding> chosen = runEvidence->choose();
                chosen && chosen->kind != TextEncoding::Kind::utf16le &&
                chosen->kind != TextEncoding::Kind::utf16be && chosen->kind != TextEncoding::Kind::utf32le &&
                chosen->kind != TextEncoding::Kind::utf32be)
                tail = std::move(chosen);
            runEvidence.reset();
        }
        return tail;
    }
    // Surrogates without their other half, at the end too; before a tail, where there is one.
    qint64 loneSurrogates(qint64 size) const {
        if (isTail(size)) return loneBefore;
        return lone + (expectLow ? 1 : 0);
    }

private:
    // The text before the run holds few units of two bytes of 8-bit text: such units are no text's
    // of that kind, where in CJK they are most.
    bool mayBeTail() const { return unitsBefore >= 2 && wideBefore * 8 <= unitsBefore; }
    // Lines end with a line break: a run of an even length that does not is read as UTF-16 to
    // the end (the last line of a text in two scripts, say).
    bool isTail(qint64 size) const {
        const bool odd = haveByte;
        const bool textTail = runText && (!haveByte || textByte(first));
        const bool endsLine = !odd && (lastByte == '\n' || lastByte == '\r');
        return mayBeTail() && textTail && (odd || endsLine) && size - runStart >= 2;
    }
    void dropRun() {
        run.resize(0);
        runEvidence.reset();
    }
    void feedRun() {
        if (!runEvidence) runEvidence = std::make_unique<TextEvidence>(UnknownCharset::refuse);
        runEvidence->feed(run);
        run.resize(0);
    }

    bool little, tails;
    bool haveByte = false;
    unsigned char first = 0;
    qint64 offset = 0, units = 0, wide = 0, runStart = 0, lone = 0;
    qint64 unitsBefore = 0, wideBefore = 0, loneBefore = 0;  // at the run's start
    unsigned char lastByte = 0;                              // of the run
    bool runText = true, expectLow = false;
    // The run's bytes, while they may be a tail: the last piece of them, and what was fed before.
    QByteArray run;
    std::unique_ptr<TextEvidence> runEvidence;
    bool tailChosen = false;
    std::optional<TextEncoding> tail;
};

struct TextEvidence::Candidate {
    QByteArray name;
    const SingleByteCharset* single = nullptr;
    std::unique_ptr<MultiByteValidator> multi;
    // Fed every piece from the first with a byte outside ASCII, so that its check covers them all.
    bool streamed = false;
};

TextEvidence::TextEvidence(UnknownCharset unknown) : m_unknown(unknown) {}

TextEvidence::~TextEvidence() = default;

void TextEvidence::feed(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    const bool first = m_size == 0;
    if (m_head.size() < kHeadBytes)
        m_head.append(bytes.first(std::min<qsizetype>(bytes.size(), kHeadBytes - m_head.size())));
    if (first) {
        const QByteArrayView head(m_head);
        m_maybeUtf32 = head.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) ||
                       head.startsWith(QByteArrayView("\0\0\xFE\xFF", 4));
        // UTF-16 is chosen for a mark or NULs in every other byte, both of which the first piece
        // shows: other texts skip its checks.
        m_maybeUtf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || nulOrder() != 0;
        if (m_maybeUtf16) {
            // Only the order the mark or the NULs tell looks for a tail.
            const bool little =
                head.startsWith("\xFF\xFE") || (!head.startsWith("\xFE\xFF") && nulOrder() > 0);
            m_le = std::make_unique<Utf16Shape>(true, little);
            m_be = std::make_unique<Utf16Shape>(false, !little);
        }
        // The escape sequences that switch ISO-2022 to a double-byte set, by language.
        static const std::pair<const char*, const char*> kEscapes[] = {
            {"\x1B$B", "ISO-2022-JP"},  {"\x1B$@", "ISO-2022-JP"},  {"\x1B$(D", "ISO-2022-JP"},
            {"\x1B$)C", "ISO-2022-KR"}, {"\x1B$)A", "ISO-2022-CN"}, {"\x1B$)G", "ISO-2022-CN"}};
        if (head.contains('\x1B'))
            for (const auto& [escape, name] : kEscapes)
                if (!m_iso2022 && head.contains(escape))
                    m_iso2022 = std::make_unique<MultiByteValidator>(QByteArray(name));
    }
    if (m_iso2022 && m_iso2022->valid()) m_iso2022->feed(bytes, false);
    if (m_maybeUtf16) {
        m_le->feed(bytes);
        m_be->feed(bytes);
    }
    if (m_maybeUtf32) {
        m_le32.feed(bytes);
        m_be32.feed(bytes);
    }
    qsizetype beyond = 0;
    countAndCheck(bytes, &beyond);
    m_beyondAscii += beyond;
    gatherLines(bytes, beyond);
    // The charsets worth trying are found once the text shows bytes outside ASCII: every one that
    // the choice may end on must read every byte, so the charsets of several bytes a character are
    // checked as the rest comes.
    if (!m_started && m_beyondAscii > 0) startCandidates();
    for (const std::unique_ptr<Candidate>& candidate : m_candidates)
        if (candidate->multi && candidate->streamed && candidate->multi->valid())
            candidate->multi->feed(bytes, false);
    m_atLineStart = bytes.back() == '\n';
    // The end of the piece after its last line feed, a few bytes of it, from after a byte that ends
    // a character: the start of a line the next piece may go on with.
    if (!m_atLineStart) {
        qsizetype from = std::max<qsizetype>(bytes.lastIndexOf('\n') + 1, bytes.size() - kTailBytes);
        qsizetype after = from;
        if (from > 0 && bytes[from - 1] != '\n')
            while (after < bytes.size() && !boundary(bytes[after - 1])) ++after;
        // Without such a byte in it (a run of letters), from where it was cut.
        if (after < bytes.size()) from = after;
        m_lastTail = bytes.sliced(from).toByteArray();
    }
    m_size += bytes.size();
    ++m_piece;
}

// The UTF-8 check and the count of each byte value outside ASCII in one pass: runs of ASCII
// between characters are passed over 32 bytes at a time by both, and in the blocks around other
// bytes only those are counted, found eight at a time by their top bits.
void TextEvidence::countAndCheck(QByteArrayView bytes, qsizetype* beyondAscii) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    qsizetype beyond = 0;
    // A local, as stores to the counts could change any member for all the compiler knows.
    qint64* const counts = m_counts.data();
    const auto countWord = [&](const char* at) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        uint64_t high = word & kHighBits;
        if (high == 0) return;
        // Counted one by one: without the POPCNT instruction, which the build does not assume, a
        // word's count costs more than the two or three such bytes a word of text holds.
        do {
            // The lowest set bit is that of the first such byte on a little-endian machine, of the
            // last on a big-endian one.
            const int low = std::countr_zero(high) / 8;
            ++counts[static_cast<unsigned char>(
                at[std::endian::native == std::endian::little ? low : 7 - low])];
            ++beyond;
            high &= high - 1;
        } while (high != 0);
    };
    while (end - p >= 32 && !m_utf8.failed()) {
        if (m_utf8.between()) {
            while (end - p >= 32) {
                uint64_t words[4];
                std::memcpy(words, p, 32);
                if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
                p += 32;
            }
            if (end - p < 32) break;
        }
        m_utf8.feed(QByteArrayView(p, 32));
        for (int k = 0; k < 4; ++k, p += 8) countWord(p);
    }
    // Past the first byte that is not UTF-8 only the counting is left, and the last few bytes
    // are checked and counted on their own.
    if (!m_utf8.failed()) m_utf8.feed(QByteArrayView(p, end));
    for (; end - p >= 8; p += 8) countWord(p);
    for (; p < end; ++p) {
        if (const auto b = static_cast<unsigned char>(*p); b >= 0x80) {
            ++counts[b];
            ++beyond;
        }
    }
    *beyondAscii = beyond;
}

void TextEvidence::gatherLines(QByteArrayView bytes, qsizetype beyond) {
    if (beyond == 0) return;
    if (m_firstPiece < 0) m_firstPiece = m_piece;
    const bool firstPiece = m_piece == m_firstPiece;
    if (!firstPiece && (m_piece - m_firstPiece) % m_stride != 0) {
        m_sampleComplete = false;
        return;
    }
    if (firstPiece) {
        gatherFirst(bytes, beyond);
        while (m_samplePieces.size() < m_sample.size()) m_samplePieces.append(m_piece);
        return;
    }
    const qsizetype quotaBeyond = kLaterBeyond, quotaBytes = kLaterBytes;
    const qsizetype beyondBefore = m_sampleBeyond, bytesBefore = m_sampleBytes;
    qsizetype at = 0, taken = 0;
    // A piece that starts inside a line starts its stretches after a byte that ends a character.
    if (!m_atLineStart && m_size > 0) {
        while (at < bytes.size() && !boundary(bytes[at])) ++at;
        if (at < bytes.size()) ++at;
    }
    for (;;) {
        if (m_sampleBeyond - beyondBefore >= quotaBeyond || m_sampleBytes - bytesBefore >= quotaBytes) break;
        const qsizetype high = nextHigh(bytes, at);
        if (high < 0) break;
        qsizetype start = bytes.first(high).lastIndexOf('\n') + 1;
        start = std::max(start, at);
        qsizetype end = bytes.indexOf('\n', high);
        end = end < 0 ? bytes.size() : end + 1;
        bool windowed = false;
        if (end - start > kLongestStretch) {
            // The stretch around the byte, cut next to bytes that end a character.
            qsizetype from = std::max(start, high - kLongestStretch / 2);
            while (from > start && !boundary(bytes[from - 1])) --from;
            qsizetype to = std::min(end, high + kLongestStretch / 2);
            while (to < end && !boundary(bytes[to - 1])) ++to;
            windowed = from > start || to < end;
            start = from;
            end = to;
        }
        takeStretch(bytes.sliced(start, end - start), windowed);
        for (qsizetype i = start; i < end; ++i) taken += isHigh(bytes[i]);
        at = end;
    }
    if (taken < beyond) m_sampleComplete = false;
    while (m_samplePieces.size() < m_sample.size()) m_samplePieces.append(m_piece);
    m_laterBytes += m_sampleBytes - bytesBefore;
    m_laterBeyond += m_sampleBeyond - beyondBefore;
    if (m_laterBytes > kLaterBudgetBytes || m_laterBeyond > kLaterBudgetBeyond) thinLaterStretches();
}

// The first piece with bytes outside ASCII lends all of itself from the line of the first such
// byte, up to the budget, cut after a line where the budget ends within it: the lines between keep
// the words a language is told by.
void TextEvidence::gatherFirst(QByteArrayView bytes, qsizetype beyond) {
    const qsizetype high = nextHigh(bytes, 0);
    // With a few lines before it: where its bytes outside ASCII are few, the words around them
    // tell the language.
    qsizetype start = bytes.first(high).lastIndexOf('\n') + 1;
    for (int line = 0; line < kLinesBefore && start > 0 && high - start < kBytesBefore; ++line)
        start = bytes.first(start - 1).lastIndexOf('\n') + 1;
    if (high - start > kBytesBefore) {
        start = high - kBytesBefore;
        qsizetype after = start;
        while (after < high && !boundary(bytes[after])) ++after;
        // Without such a byte before it (a run of letters), from where it was cut.
        if (after < high) start = after;
    }
    // A line that began in the last piece: its end there, from a byte that ends a character.
    const QByteArray before = start == 0 && !m_atLineStart ? m_lastTail : QByteArray();
    QByteArrayView stretch = bytes.sliced(start, std::min(kFirstBytes, bytes.size() - start));
    qsizetype taken = 0, end = 0;
    for (; end < stretch.size() && taken < kFirstBeyond; ++end) taken += isHigh(stretch[end]);
    stretch.truncate(end);
    if (stretch.size() < bytes.size() - start) {
        if (const qsizetype line = stretch.lastIndexOf('\n'); line > 0) {
            stretch.truncate(line + 1);
        } else {
            qsizetype cut = stretch.size();
            while (cut > 0 && !boundary(stretch[cut - 1])) --cut;
            // Not back past the first byte outside ASCII: a run of thousands of them without such
            // a byte (binary bytes after a few words) would leave the sample only its ASCII, which
            // every charset reads as text.
            if (cut > high - start) stretch.truncate(cut);
        }
    }
    const QByteArray joined = before + stretch.toByteArray();
    takeStretch(before.isEmpty() ? stretch : QByteArrayView(joined), false);
    qsizetype inSample = 0;
    for (const char c : stretch) inSample += isHigh(c);
    if (inSample < beyond) m_sampleComplete = false;
}

void TextEvidence::takeStretch(QByteArrayView stretch, bool windowed) {
    if (windowed) m_sampleComplete = false;
    QByteArray line = stretch.toByteArray();
    if (!line.endsWith('\n')) line.append('\n');
    m_sampleBytes += line.size();
    for (const char c : stretch) m_sampleBeyond += isHigh(c);
    m_sample.append(std::move(line));
}

// Lets go of the stretches of every second later piece that lent some, and from now on takes
// stretches from half as many pieces: the sample stays spread over the whole text.
void TextEvidence::thinLaterStretches() {
    m_stride *= 2;
    QList<QByteArray> kept;
    QList<qint64> keptPieces;
    m_laterBytes = m_laterBeyond = 0;
    for (qsizetype i = 0; i < m_sample.size(); ++i) {
        const qint64 piece = m_samplePieces[i];
        if (piece != m_firstPiece && (piece - m_firstPiece) % m_stride != 0) continue;
        kept.append(m_sample[i]);
        keptPieces.append(piece);
        if (piece != m_firstPiece) {
            m_laterBytes += m_sample[i].size();
            for (const char c : m_sample[i]) m_laterBeyond += isHigh(c);
        }
    }
    m_sampleBytes = m_sampleBeyond = 0;
    for (const QByteArray& line : kept) {
        m_sampleBytes += line.size();
        for (const char c : line) m_sampleBeyond += isHigh(c);
    }
    m_sample = std::move(kept);
    m_samplePieces = std::move(keptPieces);
    m_sampleComplete = false;
}

QByteArray TextEvidence::joinedSample() const {
    QByteArray joined;
    joined.reserve(m_sampleBytes);
    for (const QByteArray& line : m_sample) joined.append(line);
    return joined;
}

// uchardet's answer for the sample, in capitals; "UTF-8" without asking where every byte so far
// was UTF-8.
QByteArray TextEvidence::detectorGuess() const {
    if (!m_utf8.failed()) return QByteArrayLiteral("UTF-8");
    uchardet_t detector = uchardet_new();
    QByteArray name;
    bool failed = false;
    for (const QByteArray& line : m_sample) {
        if (uchardet_handle_data(detector, line.constData(), size_t(line.size())) != 0) {
            failed = true;
            break;
        }
    }
    if (!failed) {
        uchardet_data_end(detector);
        name = QByteArray(uchardet_get_charset(detector)).toUpper();
    }
    uchardet_delete(detector);
    return name;
}

void TextEvidence::startCandidates() {
    m_started = true;
    m_guess = detectorGuess();
    m_guessedOn = m_sample.size();
    if (const QByteArray declared = charsets::converterName(declaredCharset()); !declared.isEmpty())
        addCandidate(declared, true);
    // Text that is UTF-8 so far needs none unless it turns out not to be, and then the whole
    // sample names them.
    if (m_guess == "UTF-8") return;
    for (const QByteArray& name : charsets::candidates(joinedSample(), m_guess)) addCandidate(name, true);
}

void TextEvidence::addCandidate(const QByteArray& name, bool streamed) {
    for (const std::unique_ptr<Candidate>& known : m_candidates)
        if (known->name == name) return;
    auto candidate = std::make_unique<Candidate>();
    candidate->name = name;
    candidate->streamed = streamed;
    candidate->single = singleByteCharset(name);
    if (candidate->single && !readsAscii(*candidate->single)) return;
    if (!candidate->single) {
        candidate->multi = std::make_unique<MultiByteValidator>(name);
        if (!candidate->multi->valid()) return;
        // Too late to see every byte: it stands where the sample holds every line that has one.
        if (!streamed) {
            if (!m_sampleComplete) return;
            for (const QByteArray& line : m_sample) {
                MultiByteValidator check(name);
                check.feed(line, true);
                if (!check.valid()) return;
            }
        }
    }
    m_candidates.push_back(std::move(candidate));
}

// The charset that an XML declaration or an HTML meta element at the start names; empty for none.
QByteArray TextEvidence::declaredCharset() const {
    const QByteArrayView head = QByteArrayView(m_head).first(std::min<qsizetype>(m_head.size(), 4096));
    static const QRegularExpression xml(
        QStringLiteral(R"(^\s*<\?xml\s[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])"));
    static const QRegularExpression meta(
        QStringLiteral(R"(<meta\s[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9._:-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // The markup is ASCII in every charset a declaration can name here.
    const QString text = QString::fromLatin1(head);
    if (const QRegularExpressionMatch match = xml.match(text); match.hasMatch())
        return match.captured(1).toLatin1();
    if (const QRegularExpressionMatch match = meta.match(text); match.hasMatch())
        return match.captured(1).toLatin1();
    return {};
}

// How many bytes of the text a single-byte charset does not read as text: bytes it leaves unread,
// and bytes it reads as C1 controls, which no text holds.
qint64 TextEvidence::strays(const SingleByteCharset& set) const {
    qint64 count = 0;
    for (int b = 0x80; b < 256; ++b) {
        if (m_counts[size_t(b)] == 0) continue;
        const char16_t c = (*set.table)[size_t(b)];
        if (!set.mapped[size_t(b)] || (c >= 0x80 && c <= 0x9F)) count += m_counts[size_t(b)];
    }
    return count;
}

// 1: NUL in most odd bytes of the head (little-endian text of Latin letters), -1: in most even
// bytes, 0: neither.
int TextEvidence::nulOrder() const {
    qsizetype even = 0, odd = 0;
    const qsizetype pairs = m_head.size() / 2;
    // Eight bytes at a time, four pairs of them: the NULs at even offsets are those in the word's
    // first, third, fifth and seventh bytes.
    constexpr bool little = std::endian::native == std::endian::little;
    constexpr uint64_t kFirsts = little ? 0x0080008000800080ull : 0x8000800080008000ull;
    qsizetype i = 0;
    for (; m_head.size() - i >= 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, m_head.constData() + i, 8);
        const uint64_t zeros = zeroBytes(word);
        even += highBytes(zeros & kFirsts);
        odd += highBytes(zeros & ~kFirsts);
    }
    for (; i + 1 < m_head.size(); i += 2) {
        if (m_head[i] == 0) ++even;
        if (m_head[i + 1] == 0) ++odd;
    }
    if (pairs == 0) return 0;
    if (odd * 4 >= pairs && odd > 4 * even) return 1;
    if (even * 4 >= pairs && even > 4 * odd) return -1;
    return 0;
}

// Whether NULs stand between letters (or bytes outside ASCII) in the head, as in no text in any
// charset of one byte a character or in UTF-8: in three places or more, and beside an eighth of
// its letters or more (UTF-16 read a byte at a time), not a stray NUL or two in a text.
bool TextEvidence::nulBetweenLetters() const {
    const auto letter = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x80 || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
    };
    qsizetype between = 0;
    for (qsizetype at = m_head.indexOf('\0'); at >= 0; at = m_head.indexOf('\0', at + 1))
        if (at > 0 && at + 1 < m_head.size() && letter(m_head[at - 1]) && letter(m_head[at + 1])) ++between;
    if (between < 3) return false;
    const qsizetype letters = std::count_if(m_head.begin(), m_head.end(), letter);
    return between * 8 >= letters;
}

std::optional<TextEncoding> TextEvidence::choose(qint64 wholeSize) {
    const bool headOnly = wholeSize > m_size;
    const qint64 size = headOnly ? wholeSize : m_size;
    if (!headOnly) {
        for (const std::unique_ptr<Candidate>& candidate : m_candidates)
            if (candidate->multi && candidate->streamed && candidate->multi->valid())
                candidate->multi->feed({}, true);
        if (m_iso2022 && m_iso2022->valid()) m_iso2022->feed({}, true);
    }
    const bool utf8 = headOnly ? !m_utf8.failed() : m_utf8.valid();
    const QByteArrayView head(m_head);
    TextEncoding encoding;
    // UTF-32's mark reads in UTF-16 as a mark and a NUL, and its text as text with a NUL after
    // every character: a file with that mark is UTF-32 or nothing.
    if (m_maybeUtf32) {
        const bool little = head.startsWith("\xFF");
        const Utf32Validator& units = little ? m_le32 : m_be32;
        if (size % 4 != 0 || (headOnly ? units.failed() : !units.valid())) return std::nullopt;
        encoding.kind = little ? TextEncoding::Kind::utf32le : TextEncoding::Kind::utf32be;
        encoding.markLength = 4;
        encoding.name = little ? "UTF-32LE" : "UTF-32BE";
        return encoding;
    }
    if (head.startsWith("\xEF\xBB\xBF") && utf8) {
        encoding.markLength = 3;
        return encoding;
    }
    // A byte-order mark decides: what follows is UTF-16, and where it stops being so, that is said.
    if (head.startsWith("\xFF\xFE")) return utf16(true, 2, headOnly ? -1 : size);
    if (head.startsWith("\xFE\xFF")) return utf16(false, 2, headOnly ? -1 : size);
    // Every other byte NUL is UTF-16 of Latin text, though it is valid UTF-8 too: no text meant
    // as UTF-8 holds NULs. Without a mark to say so, only where it is UTF-16 to the end: a NUL or
    // two in a short text of an odd length are no UTF-16.
    if (const int order = size > 0 && m_maybeUtf16 ? nulOrder() : 0; order != 0) {
        const Utf16Shape& shape = order > 0 ? *m_le : *m_be;
        const bool whole = size % 2 == 0 && (headOnly || shape.brokenFrom(size) < 0);
        if (whole && shape.loneSurrogates(size) == 0) return utf16(order > 0, 0, headOnly ? -1 : size);
    }
    // ISO-2022 is 7-bit, so valid UTF-8 too: its escape sequences tell it apart.
    if (m_iso2022 && m_iso2022->valid() && m_beyondAscii == 0) {
        encoding.kind = TextEncoding::Kind::multiByte;
        encoding.name = m_iso2022->name();
        return encoding;
    }
    // A NUL between letters is no text's in UTF-8 or in any legacy charset.
    if (nulBetweenLetters()) return std::nullopt;
    if (utf8) {
        // A byte or two outside ASCII may be well-formed UTF-8 by chance: where that reading is no
        // text (an Armenian letter inside a French word) and a legacy page reads the bytes as words
        // that a language written in it lists, the page is meant ("Ωmega" and "½kg" stay UTF-8,
        // though they read as no text either). Many such bytes are UTF-8 by intent.
        // Only on the whole of a file: the rest of one may hold more UTF-8 than its head, and only
        // where the sample holds every such byte: a character cut at its end is no UTF-8.
        if (!headOnly && m_beyondAscii > 0 && m_beyondAscii < kEnoughToTell && m_sampleComplete &&
            declaredCharset().isEmpty() && !charsets::readsAsText(QString::fromUtf8(joinedSample()))) {
            const std::optional<TextEncoding> page = legacy();
            for (const std::unique_ptr<Candidate>& candidate : m_candidates)
                if (page && !page->assumed && candidate->single && candidate->name == page->name &&
                    charsets::listsAWordOf(readingOf(*candidate), candidate->name))
                    return page;
        }
        return encoding;
    }
    if (std::optional<TextEncoding> declaredEncoding = declared()) return declaredEncoding;
    return legacy();
}

std::optional<TextEncoding> TextEvidence::utf16(bool little, int mark, qint64 size) {
    TextEncoding encoding;
    encoding.kind = little ? TextEncoding::Kind::utf16le : TextEncoding::Kind::utf16be;
    encoding.markLength = mark;
    encoding.name = little ? "UTF-16LE" : "UTF-16BE";
    if (size >= 0 && m_maybeUtf16) {
        Utf16Shape& shape = little ? *m_le : *m_be;
        encoding.brokenFrom = shape.brokenFrom(size);
        qint64 tailReplaced = encoding.brokenFrom >= 0 ? size - encoding.brokenFrom : 0;
        // Only a file with its mark is UTF-16 before a tail: without one, it is UTF-16 to the end.
        if (const std::optional<TextEncoding> tail = mark > 0 ? shape.tailEncoding(size) : std::nullopt) {
            encoding.tail = std::make_shared<const TextEncoding>(*tail);
            tailReplaced = tail->replaced;
        }
        encoding.replaced = tailReplaced + 2 * shape.loneSurrogates(size);
    }
    return encoding;
}

// The charset the text declares, where its bytes bear it out: a single-byte one that reads every
// byte as text, a multi-byte one that converts every byte. ISO-8859-1 and ASCII declared for
// bytes that only Windows-1252 reads as text are read in Windows-1252, as browsers read them.
std::optional<TextEncoding> TextEvidence::declared() {
    QByteArray name = charsets::converterName(declaredCharset());
    if (name.isEmpty()) {
        const QByteArray upper = declaredCharset().toUpper();
        if (upper != "US-ASCII" && upper != "ASCII") return std::nullopt;
        name = "ISO-8859-1";
    }
    if (const SingleByteCharset* set = singleByteCharset(name)) {
        if (strays(*set) > 0 && name == "ISO-8859-1") name = "windows-1252";
    }
    for (const std::unique_ptr<Candidate>& candidate : m_candidates) {
        if (candidate->name != name) continue;
        if (candidate->single) {
            if (strays(*candidate->single) > 0) return std::nullopt;
            return singleByte(*candidate);
        }
        if (!candidate->multi->valid()) return std::nullopt;
        TextEncoding encoding;
        encoding.kind = TextEncoding::Kind::multiByte;
        encoding.name = candidate->multi->name();
        return encoding;
    }
    if (const SingleByteCharset* set = singleByteCharset(name);
        set && readsAscii(*set) && strays(*set) == 0) {
        Candidate candidate;
        candidate.name = name;
        candidate.single = set;
        return singleByte(candidate);
    }
    return std::nullopt;
}

std::optional<TextEncoding> TextEvidence::singleByte(const Candidate& candidate) const {
    TextEncoding encoding;
    encoding.kind = TextEncoding::Kind::singleByte;
    encoding.table = candidate.single->table;
    encoding.name = candidate.name;
    // The few bytes it does not read as text read as U+FFFD, and are counted for the caller to say.
    if (const qint64 replaced = strays(*candidate.single); replaced > 0) {
        auto table = std::make_shared<std::array<char16_t, 256>>(*candidate.single->table);
        for (char16_t& c : *table)
            if (c >= 0x80 && c <= 0x9F) c = u'\uFFFD';
        encoding.table = std::move(table);
        encoding.replaced = replaced;
    }
    return encoding;
}

QString TextEvidence::readingOf(const Candidate& candidate) const {
    const QByteArray sample = joinedSample();
    if (candidate.single) {
        QString text(sample.size(), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        const SingleByteCharset& set = *candidate.single;
        for (qsizetype i = 0; i < sample.size(); ++i) {
            const auto b = static_cast<unsigned char>(sample[i]);
            const char16_t c = (*set.table)[b];
            out[i] = !set.mapped[b] || (c >= 0x80 && c <= 0x9F) ? u'\uFFFD' : c;
        }
        return text;
    }
    // Each stretch may end inside a character: what converts up to there is its reading.
    QString text;
    for (const QByteArray& line : m_sample) {
        MultiByteReader reader(candidate.name);
        if (!reader.opened()) return {};
        QString part(line.size() + 1, Qt::Uninitialized);
        auto* target = reinterpret_cast<char16_t*>(part.data());
        auto* const begin = target;
        const char* source = line.constData();
        reader.read(target, begin + part.size(), source, line.constData() + line.size(), false);
        part.truncate(target - begin);
        text += part;
    }
    return text;
}

// A charset other than UTF for bytes outside ASCII: of the candidates that read the text, the one
// whose reading of the sample the evidence bears out; when none reads as text, Windows-1252 for
// callers that must read something, said to be assumed, and nothing for the others.
std::optional<TextEncoding> TextEvidence::legacy() {
    // Where the sample has grown since the candidates were found, or the bytes then were UTF-8,
    // the detector sees the whole of it, and what it names joins them.
    QByteArray guess = m_guess;
    if (m_sample.size() != m_guessedOn || guess == "UTF-8") {
        guess = detectorGuess();
        for (const QByteArray& name : charsets::candidates(joinedSample(), guess)) addCandidate(name, false);
    }
    const QByteArray detected = charsets::converterName(guess);
    const auto readingsOf = [&] {
        QList<charsets::Reading> readings;
        for (const std::unique_ptr<Candidate>& candidate : m_candidates) {
            charsets::Reading reading;
            reading.detected = candidate->name == detected;
            reading.charset = candidate->name;
            if (candidate->single) {
                reading.strays =
                    m_beyondAscii > 0 ? double(strays(*candidate->single)) / double(m_beyondAscii) : 0;
                reading.text = readingOf(*candidate);
            } else if (candidate->multi->valid()) {
                reading.text = readingOf(*candidate);
            }
            readings.append(reading);
        }
        return readings;
    };
    QList<charsets::Reading> readings = readingsOf();
    charsets::Verdict verdict = charsets::weigh(readings);
    // Text that none of the detectors' charsets reads as text, or as text in any language that can
    // be told from enough letters, may be in a script they did not think of: every charset is
    // weighed then.
    // Where a reading is text but in no language that can be told, the pages of one byte a character
    // are weighed: those of several bytes read such text as far-fetched syllables.
    const bool unconvincing = verdict.chosen < 0 || !verdict.convincing;
    if (unconvincing || (!verdict.reliable && m_sampleBeyond >= kEnoughToTell)) {
        const size_t known = m_candidates.size();
        for (const QByteArray& name : charsets::everyCharset())
            if (unconvincing || singleByteCharset(name)) addCandidate(name, false);
        if (m_candidates.size() > known) {
            verdict = charsets::weigh(readings = readingsOf());
            // A page no detector thought of stands only where its reading is in a language that
            // can be told: a few bytes read as letters of some script are no evidence of it.
            if (unconvincing && !verdict.reliable) verdict.convincing = false;
        }
    }
    // Latin words too few for any language to be told in them are read in every Latin page
    // (Međunarodni, whose đ no detector's page here has): the word lists of the languages each
    // page is written in tell which reading is words.
    if (verdict.chosen >= 0 && verdict.convincing && verdict.latin && verdict.language.isEmpty() &&
        m_sampleBeyond < kEnoughToTell) {
        const size_t known = m_candidates.size();
        for (const QByteArray& name : charsets::latinCharsets())
            if (singleByteCharset(name)) addCandidate(name, false);
        if (m_candidates.size() > known) verdict = charsets::weigh(readings = readingsOf());
    }
    // The detectors may not know the charsets of the language the text turns out to be in
    // (Estonian, which reads much as Western text does): those are weighed too.
    if (verdict.chosen >= 0 && !verdict.language.isEmpty()) {
        const size_t known = m_candidates.size();
        for (const QByteArray& name : charsets::charsetsOf(verdict.language))
            if (singleByteCharset(name)) addCandidate(name, false);
        if (m_candidates.size() > known) verdict = charsets::weigh(readings = readingsOf());
    }
    // The model of running text reads every page people wrote in, the detectors' or not: where one
    // reading is far likelier text than the chosen one, that one is meant (signs and frames, which
    // the evidence above counts as nothing or against, are running text too). Only where that
    // evidence is thin: from as many bytes beyond ASCII as the model weighs at most, it changed no
    // answer of the charset tables, so it is not asked, and a long file costs what it did before.
    if (m_sampleBeyond < charsets::kBytesWeighed) {
        const size_t known = m_candidates.size();
        for (const QByteArray& name : charsets::everyCharset()) addCandidate(name, false);
        if (m_candidates.size() > known) readings = readingsOf();
        verdict = charsets::reconsider(verdict, readings, joinedSample());
    }
    if (verdict.chosen >= 0 && verdict.convincing) {
        const Candidate& chosen = *m_candidates[size_t(verdict.chosen)];
        if (chosen.single) return singleByte(chosen);
        TextEncoding encoding;
        encoding.kind = TextEncoding::Kind::multiByte;
        encoding.name = chosen.multi->name();
        return encoding;
    }
    if (m_unknown == UnknownCharset::refuse) return std::nullopt;
    const SingleByteCharset* western = singleByteCharset(QByteArrayLiteral("windows-1252"));
    if (!western) return std::nullopt;
    for (int b = 0x80; b < 256; ++b)
        if (m_counts[size_t(b)] > 0 && !western->mapped[size_t(b)]) return std::nullopt;
    TextEncoding encoding;
    encoding.kind = TextEncoding::Kind::singleByte;
    encoding.table = western->table;
    encoding.name = "windows-1252";
    encoding.assumed = true;
    return encoding;
}

}  // namespace zintu::textcodec
