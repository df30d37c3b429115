#pragma once

// The one pass over a text's bytes that gathers everything its encoding is chosen by: a byte-order
// mark and a declared charset at its start, whether it is well-formed UTF-8, UTF-16 or UTF-32,
// how often each byte value outside ASCII occurs in the whole of it, and lines holding those bytes
// taken from across the whole of it, which the readings of the legacy charsets are weighed on.

#include "textcodec/TextDecoding.h"
#include "textcodec/UtfValidators.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace zintu::textcodec {

struct SingleByteCharset;
class MultiByteValidator;

class TextEvidence {
public:
    explicit TextEvidence(UnknownCharset unknown);
    ~TextEvidence();
    TextEvidence(const TextEvidence&) = delete;
    TextEvidence& operator=(const TextEvidence&) = delete;

    // The next piece of the text, in order.
    void feed(QByteArrayView bytes);

    // The encoding of what was fed. With `wholeSize` larger than that (the head of a file), the
    // choice the whole file gets as long as the rest of it bears the choice out: a sequence that
    // the end of the head cuts short counts for nothing yet.
    std::optional<TextEncoding> choose(qint64 wholeSize = -1);

private:
    struct Candidate;
    struct Utf16Shape;

    void startCandidates();
    void addCandidate(const QByteArray& name, bool streamed);
    void countAndCheck(QByteArrayView bytes, qsizetype* beyondAscii);
    void gatherLines(QByteArrayView bytes, qsizetype beyondAscii);
    void gatherFirst(QByteArrayView bytes, qsizetype beyondAscii);
    void takeStretch(QByteArrayView stretch, bool windowed);
    void thinLaterStretches();
    QByteArray joinedSample() const;
    QByteArray detectorGuess() const;
    QByteArray declaredCharset() const;
    std::optional<TextEncoding> declared();
    std::optional<TextEncoding> utf16(bool little, int mark, qint64 size);
    std::optional<TextEncoding> legacy();
    std::optional<TextEncoding> singleByte(const Candidate& candidate) const;
    qint64 strays(const SingleByteCharset& set) const;
    QString readingOf(const Candidate& candidate) const;
    int nulOrder() const;
    bool nulBetweenLetters() const;

    UnknownCharset m_unknown;
    QByteArray m_head;
    qint64 m_size = 0;
    // How often each byte value outside ASCII occurs (those of ASCII are not counted).
    std::array<qint64, 256> m_counts{};
    qint64 m_beyondAscii = 0;

    // Lines (or stretches of a long line) that hold bytes outside ASCII, from across the text:
    // the whole of the first piece that has any, up to a budget, then a little of every piece, of
    // every second piece once that budget is spent, and so on. Each ends with a line feed.
    QList<QByteArray> m_sample;
    qsizetype m_sampleBytes = 0, m_sampleBeyond = 0;
    // Whether every line with a byte outside ASCII is in the sample.
    bool m_sampleComplete = true;
    QList<qint64> m_samplePieces;  // the piece each stretch of the sample came from
    qint64 m_piece = 0;            // pieces fed
    qint64 m_firstPiece = -1;      // the first piece with a byte outside ASCII
    qint64 m_stride = 1;           // after that one, every how many pieces lend lines to the sample
    qsizetype m_laterBytes = 0, m_laterBeyond = 0;  // what those later pieces lent
    bool m_atLineStart = true;                      // the last piece ended with a line feed
    QByteArray m_lastTail;                          // and if not, the few bytes of it after its last one

    QByteArray m_guess;         // uchardet's answer when the candidates were started
    qsizetype m_guessedOn = 0;  // how many lines of the sample it saw
    bool m_started = false;     // the candidates were started
    std::vector<std::unique_ptr<Candidate>> m_candidates;
    std::unique_ptr<MultiByteValidator> m_iso2022;
    Utf8Validator m_utf8;
    Utf32Validator m_le32{true}, m_be32{false};
    // How the text reads as UTF-16 in either byte order: where a mark or NULs make it likely.
    std::unique_ptr<Utf16Shape> m_le, m_be;
    bool m_maybeUtf16 = false;
    bool m_maybeUtf32 = false;
};

}  // namespace zintu::textcodec
