#pragma once

// Bytes of one encoding to bytes of another, piece by piece, strictly.

#include "textcodec/CharsetTables.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/UtfValidators.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <memory>
#include <vector>

struct UConverter;

namespace zintu::textcodec {

// Bytes the source does not read and characters the target has no bytes for stop it; bytes that
// the source's encoding says were replaced (a tail no encoding reads, a single-byte table's U+FFFD)
// come out as U+FFFD, and a tail in an encoding of its own is converted from that. No copy of the text is
// made beyond a small pivot, and none at all where UTF-8 comes out of UTF-8 or of a single-byte charset.
class PieceTranscoder {
public:
    // With `controlsStop`, a byte that the single-byte source reads as a C1 control stops it as
    // one it does not read would: the charset was chosen where no byte was one.
    PieceTranscoder(const TextEncoding& source, const char* target, bool controlsStop = false);
    ~PieceTranscoder();
    PieceTranscoder(const PieceTranscoder&) = delete;
    PieceTranscoder& operator=(const PieceTranscoder&) = delete;

    // Appends the converted bytes to `out`; `last` for the final piece.
    Transcoded feed(QByteArrayView bytes, bool last, QByteArray& out);

private:
    struct Utf8Form {
        char bytes[4] = {};
        int length = 0;  // 0: the byte is not a character of the charset
    };
    enum class Path { utf8, table, icu };
    struct Close {
        void operator()(UConverter* c) const;
    };

    Transcoded convert(QByteArrayView bytes, bool last, QByteArray& out);
    Transcoded fromTable(QByteArrayView bytes, QByteArray& out);
    Transcoded throughIcu(QByteArrayView bytes, bool last, QByteArray& out);
    bool readsByte(int b) const;

    Path m_path = Path::icu;
    const std::array<char16_t, 256>* m_table = nullptr;  // a single-byte source's
    bool m_replacing = false;  // U+FFFD in the table is a byte replaced, not one unread
    bool m_controlsStop = false;
    qsizetype m_skip;
    qint64 m_offset = 0;  // bytes fed so far
    qint64 m_brokenFrom = -1;
    bool m_broken = false;  // the bytes past brokenFrom have begun
    // What reads them, where the source has a tail in an encoding of its own.
    std::shared_ptr<const TextEncoding> m_tailEncoding;
    QByteArray m_target;
    std::unique_ptr<PieceTranscoder> m_tail;
    // A U+FEFF that starts text without a declared mark is dropped, as TextDecoder drops it.
    bool m_dropMark;
    Utf8Validator m_utf8;
    std::array<Utf8Form, 256> m_forms{};
    bool m_asciiAsIs = true;
    int m_markByte = -1;
    std::unique_ptr<UConverter, Close> m_from, m_to;
    std::unique_ptr<MultiByteReader> m_reader;  // a source of several bytes a character
    std::vector<char16_t> m_pivot = std::vector<char16_t>(16384);
};

}  // namespace zintu::textcodec
