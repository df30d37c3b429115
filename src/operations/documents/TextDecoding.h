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

// How the bytes of a text file whose encoding nobody declared are read. Found by
// detectTextEncoding, in this order: a byte-order mark; UTF-8; UTF-16 without a mark only when
// the detector names it or every other byte is NUL; the detector's single-byte guess; Windows-1252.
struct TextEncoding {
    enum class Kind { utf8, utf16le, utf16be, singleByte };
    Kind kind = Kind::utf8;
    // Bytes of a byte-order mark at the start, which are not part of the text.
    int markLength = 0;
    // For singleByte: the UTF-16 unit of every byte value.
    std::shared_ptr<const std::array<char16_t, 256>> table;
    // The charset name, for diagnosis: "UTF-8", "windows-1252", ...
    QByteArray name = "UTF-8";
};

// Decodes the pieces of one text in order; a piece may end inside a character.
class TextDecoder {
public:
    explicit TextDecoder(const TextEncoding& encoding);
    QString decode(QByteArrayView bytes);
    // A leading U+FEFF is dropped too, so a UTF-8 file with a mark converts like one without.
private:
    TextEncoding m_encoding;
    QByteArray m_pending;
    bool m_started = false;
};

// The encoding of a whole buffer, or none when no encoding of the list reads it.
std::optional<TextEncoding> detectTextEncoding(const QByteArray& bytes);
// The same for a file, read in 1 MiB pieces so that memory does not grow with the file. Throws
// OperationError readFailed when the file cannot be read, CancellationError when the run is.
std::optional<TextEncoding> detectFileEncoding(const QString& path,
                                               const OperationContext* context = nullptr);
// Hands the decoded text of a file to `sink` piece by piece (1 MiB of bytes at a time). Throws
// as detectFileEncoding.
void forEachTextPiece(const QString& path, const TextEncoding& encoding,
                      const std::function<void(QStringView)>& sink,
                      const OperationContext* context = nullptr);

// The text of a whole buffer, or none when no encoding reads it.
std::optional<QString> decodeTextWithFallbacks(const QByteArray& bytes);

}  // namespace zintu
