#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace zintu {

class OperationContext;
class OutputWriter;

// How the bytes of a text file whose encoding nobody declared are read. Found by
// detectTextEncoding from one pass over the whole text (src/textcodec/TextEvidence.cpp), in this
// order: a byte-order mark, which decides (UTF-32 only with one, and a file that starts with
// UTF-32's mark and is not UTF-32 is read in nothing; UTF-16 where its mark says so, and where it
// stops being UTF-16 at a line that another program appended, that tail in its own encoding, found
// as any 8-bit text's is); UTF-16 without a mark where every other byte is NUL;
// ISO-2022 by its escape sequences; nothing where NULs stand between letters; UTF-8; the charset
// that an XML declaration or an HTML meta element names, where the bytes bear it out; then a
// legacy charset chosen by evidence from lines taken across the whole text: the detectors' answers,
// Windows-1252 and their twins are each tried on them, and the reading whose words look most like
// text in its language is taken; Windows-1252, said to be assumed, where none reads as text
// (unless refused).
struct TextEncoding {
    enum class Kind { utf8, utf16le, utf16be, utf32le, utf32be, singleByte, multiByte };
    Kind kind = Kind::utf8;
    // Bytes of a byte-order mark at the start, which are not part of the text.
    int markLength = 0;
    // For singleByte: the UTF-16 unit of every byte value.
    std::shared_ptr<const std::array<char16_t, 256>> table;
    // The charset name: "UTF-8", "windows-1252", "SHIFT_JIS"... (for multiByte, ICU's converter name,
    // or "JOHAB", which the C library's tables read).
    QByteArray name = "UTF-8";
    // Taken for want of any charset that reads the bytes as text: the name says which was assumed.
    bool assumed = false;
    // For UTF-16: the offset where it stops being UTF-16 (an odd last byte, lines of 8-bit text or
    // UTF-8 that another program appended), from which on the bytes read in `tail`'s encoding, or
    // as one U+FFFD where there is none; -1 for none.
    qint64 brokenFrom = -1;
    // How the bytes from brokenFrom on are read: lines appended in another encoding, which are text
    // of their own; none where they are no text (an odd last byte), or where nothing reads them
    // as text and the caller refuses what nothing reads.
    std::shared_ptr<const TextEncoding> tail;
    // How many bytes read as U+FFFD because the encoding does not read them as text: the bytes
    // past brokenFrom without a tail (and those the tail's encoding replaces), surrogates without
    // their other half, and for a single-byte charset the bytes its table reads as U+FFFD. The
    // caller says so.
    qint64 replaced = 0;
};

// What a person is told of how a file named `fileName` was read, as a sentence: that a charset was
// assumed, or that bytes were replaced; empty where nothing need be said.
QString encodingNote(const TextEncoding& encoding, const QString& fileName);
// A charset's name as a person reads it: "Windows-1250", "ISO-8859-2", "UTF-16LE".
QString charsetLabel(const QByteArray& name);

// What detection does when the detector has no guess that reads every byte: take Windows-1252
// (which reads nearly any bytes, so suits text that must come out somehow), or give none (for
// callers that must not turn undecodable bytes into text).
enum class UnknownCharset { windows1252, refuse };

// Decodes the pieces of one text in order; a piece may end inside a character.
class TextDecoder {
public:
    explicit TextDecoder(const TextEncoding& encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;
    QString decode(QByteArrayView bytes);
    // A leading U+FEFF is dropped too, so a UTF-8 file with a mark converts like one without.
    // After the last piece: U+FFFD for a character that the end of the bytes cut short (a read
    // cut at a cap), else nothing.
    QString finish();

private:
    QString decodeWhole(QByteArrayView bytes);

    TextEncoding m_encoding;
    std::unique_ptr<TextDecoder> m_tail;  // past brokenFrom, where the encoding has a tail
    QByteArray m_pending;
    qint64 m_offset = 0;    // bytes handed over so far
    bool m_broken = false;  // the bytes past brokenFrom have begun
    bool m_started = false;
    struct Converter;
    std::unique_ptr<Converter> m_converter;  // multiByte only
};

// The encoding of a whole buffer, or none when no encoding of the list reads it.
std::optional<TextEncoding> detectTextEncoding(const QByteArray& bytes,
                                               UnknownCharset unknown = UnknownCharset::windows1252);
// The same for a file, read in 1 MiB pieces so that memory does not grow with the file. Throws
// OperationError readFailed when the file cannot be read, CancellationError when the run is.
std::optional<TextEncoding> detectFileEncoding(const QString& path, const OperationContext* context = nullptr,
                                               UnknownCharset unknown = UnknownCharset::windows1252);
// Why a file that detectFileEncoding reads in no encoding (UnknownCharset::refuse) is no text, as
// the end of a sentence: "it begins with UTF-32's byte-order mark but is not UTF-32", "the byte
// 0x9D at offset 1234 is not UTF-8, and no other character set reads the file". Throws as
// detectFileEncoding.
QString unreadableTextReason(const QString& path, const OperationContext* context = nullptr);
// Why a file that a reader takes only as UTF-8 is not, as the end of a sentence: where it stops
// being UTF-8, and what the one decoder reads it as ("the byte 0xED at offset 8 is not UTF-8; the
// text looks like Windows-1250"). Throws as detectFileEncoding.
QString notUtf8Reason(const QString& path, const OperationContext* context = nullptr);
// Hands the decoded text of a file to `sink` piece by piece (1 MiB of bytes at a time). Throws
// as detectFileEncoding.
void forEachTextPiece(const QString& path, const TextEncoding& encoding,
                      const std::function<void(QStringView)>& sink,
                      const OperationContext* context = nullptr);

// The text of a file that must be UTF-8 (a byte-order mark dropped), handed to `sink` piece by
// piece as forEachTextPiece does. False, with what came before handed over, at the first bytes
// that are not UTF-8, including a sequence cut short at the end. Throws as detectFileEncoding.
bool forEachUtf8Piece(const QString& path, const std::function<void(QStringView)>& sink,
                      const OperationContext* context = nullptr);

// How TextTranscoder::writeTo ended.
enum class Transcoded { done, undecodable, unrepresentable };

// Rewrites the text of a file from outside in another charset, piece by piece, so that neither
// the file nor its text is ever held whole. The encoding is the one detectFileEncoding chooses
// for the whole file: chosen from the head (all that the detector samples) and borne out by every
// byte after it, or, where the rest of the file belies the head, found again over the whole file
// and the output started afresh.
class TextTranscoder {
public:
    // Opens the file and chooses from its head. Refuses a pipe, device or folder, and a file
    // over `maxBytes` (when not negative), as readTextFileBytes does. Throws OperationError
    // readFailed, unsupportedInput "<name> is too large.", CancellationError.
    TextTranscoder(const QString& path, UnknownCharset unknown, qint64 maxBytes = -1,
                   const OperationContext* context = nullptr);
    ~TextTranscoder();
    TextTranscoder(const TextTranscoder&) = delete;
    TextTranscoder& operator=(const TextTranscoder&) = delete;

    // False when no encoding reads the head, so none reads the file: nothing need be written.
    bool readable() const;
    // Writes `lead` (a byte-order mark, say) and then the text in `target`, ICU's name of a
    // charset ("UTF-8", "UTF-16LE", "windows-1252"...), to the writer's file; a character that
    // `target` lacks stops it rather than being replaced. After `undecodable` or
    // `unrepresentable`, what was written is for the caller to drop. Throws OperationError
    // writeFailed (naming the output) and as the constructor does.
    Transcoded writeTo(OutputWriter& output, const char* target, QByteArrayView lead = {});
    // After writeTo: the charset that was assumed for want of any that reads the file as text
    // ("windows-1252"), for the caller to say so; empty where one reads it.
    QByteArray assumedCharset() const;
    // After writeTo: the encoding the file was read in, for encodingNote.
    std::optional<TextEncoding> encoding() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// What a reader of text from outside does with bytes that neither a byte-order mark, UTF-8 nor
// the detector's guess reads.
enum class TextFallback {
    // Nothing: the text is refused. For readers that must not call undecodable bytes text, such as
    // one that re-encodes them and would call garbage fixed.
    refuse,
    // Windows-1252, whose table maps every byte (the five it leaves unassigned as C1 controls).
    windows1252,
    // ISO Latin 1, which maps every byte: for readers whose text must come out somehow.
    latin1,
};

// The text of bytes from outside, or none when `fallback` refuses them. `byteOrderMark`, when
// given, tells whether the bytes began with a byte-order mark (which is not part of the text).
std::optional<QString> decodeText(const QByteArray& bytes, TextFallback fallback,
                                  bool* byteOrderMark = nullptr);

// The text of bytes whose charset their container declares ("ISO-8859-1", "Shift_JIS"): decoded
// in it when the name is known and every byte converts, else as decodeText decodes them.
std::optional<QString> decodeDeclaredText(const QByteArray& bytes, const QByteArray& charset,
                                          TextFallback fallback);

// The whole text of a file from outside, decoded as decodeText does. A pipe, device or folder is
// refused before a byte is read, so the reader never waits on a stream without end. With
// `maxBytes` (when not negative) no more than that many bytes and one are ever read. Throws
// OperationError readFailed when the file cannot be opened or read or is not a regular file,
// unsupportedInput "<name> is too large." over maxBytes and "Couldn't read <name> as text." when
// refused; CancellationError when the run is cancelled.
QString readTextFile(const QString& path, TextFallback fallback, qint64 maxBytes = -1,
                     const OperationContext* context = nullptr);
// The same text as UTF-8 bytes (valid UTF-8 comes back as read, less a byte-order mark), for
// readers that work on bytes: no UTF-16 copy of the text is ever made. Throws as readTextFile.
QByteArray readTextFileUtf8(const QString& path, TextFallback fallback, qint64 maxBytes = -1,
                            const OperationContext* context = nullptr);
// The bytes alone, read and bounded as readTextFile reads them, for readers that look at them
// before they decode.
QByteArray readTextFileBytes(const QString& path, qint64 maxBytes = -1,
                             const OperationContext* context = nullptr);
// The first `maxBytes` bytes of the same (all of a shorter file), for readers that take the head
// of a file too large to read whole.
QByteArray readTextFileHead(const QString& path, qint64 maxBytes, const OperationContext* context = nullptr);
// The text of the same head, in the encoding that detectFileEncoding would choose for the whole
// file were the rest of it to bear the head out, so that a text reads alike at every size: none
// when no encoding reads the head, the empty text for an empty file. A character that the cut
// falls inside ends the text as U+FFFD. Throws as readTextFileHead.
std::optional<QString> readTextFileHeadText(const QString& path, qint64 maxBytes, UnknownCharset unknown,
                                            const OperationContext* context = nullptr);

}  // namespace zintu
