/*
 * Makes text fit for the XML of Office parts, reads worksheet escapes back, and writes packages as
 * ZIP files. Text goes through one appender that writes UTF-8 straight into the caller's buffer,
 * and the QString form wraps it. The package writer holds one ZIP writer and at most one open
 * streamed part, and its calls to the ZIP pass through a wrapper that turns ZIP failures into
 * writeFailed for the output. A streamed part runs from beginPart through append to endPart, and
 * finish comes after the last part.
 */
#include "operations/office/OfficePackage.h"

#include "archive/ZipWriter.h"
#include "framework/OperationContext.h"
#include "framework/OperationRunner.h"
#include "framework/OutputWriter.h"
#include "framework/SpillFile.h"

#include <QDateTime>
#include <QUrl>

#include <cstring>
#include <optional>
#include <string_view>

namespace zintu {

void summarizeDamagedParts(OperationResult& result, const QList<FileFailure>& damaged,
                           const QStringList& notes) {
    QStringList sentences;
    if (!damaged.isEmpty()) {
        QStringList parts;
        for (const FileFailure& item : damaged) parts.append(item.item);
        sentences.append(QString::number(damaged.size()) +
                         (damaged.size() == 1 ? QStringLiteral(" part couldn't be read whole: ")
                                              : QStringLiteral(" parts couldn't be read whole: ")) +
                         OperationRunner::firstNames(parts) + u'.');
    }
    // The damage sentence goes ahead of the run's notes; with no damage the notes stand alone.
    OperationRunner::noteSummary(result, {}, sentences + notes);
}

namespace {

// Text that already reads as a spreadsheet escape ("_x0041_"), which keeps its "_" escaped.
bool startsEscape(QStringView s, qsizetype at) {
    // The length is tested first, so that the reads up to at + 6 stay inside the text.
    if (at + 7 > s.size() || s[at] != u'_' || s[at + 1] != u'x' || s[at + 6] != u'_') return false;
    // Units above 0x7F are turned away before isxdigit, which must not be given the negative value
    // a signed char could make of them.
    for (qsizetype i = at + 2; i < at + 6; ++i)
        if (s[i].unicode() > 0x7F || !isxdigit(s[i].toLatin1())) return false;
    return true;
}

// The put helpers write at `at` and return the place after the last byte. They check no bounds:
// the caller must have made room.
char* putLiteral(char* at, std::string_view literal) {
    std::memcpy(at, literal.data(), literal.size());
    return at + literal.size();
}

char* putEscape(char* at, char16_t unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *at++ = '_';
    *at++ = 'x';
    // Highest four bits first and always four digits, so every escape is 7 bytes.
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHex[(unit >> shift) & 0xF];
    *at++ = '_';
    return at;
}

// U+00E9 gives the two bytes 0xC3 0xA9. Surrogates aren't tested here: callers join a pair or put
// U+FFFD in place of a lone one first.
char* putUtf8(char* at, char32_t code) {
    if (code < 0x80) {
        *at++ = char(code);
    } else if (code < 0x800) {
        *at++ = char(0xC0 | (code >> 6));
        *at++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *at++ = char(0xE0 | (code >> 12));
        *at++ = char(0x80 | ((code >> 6) & 0x3F));
        *at++ = char(0x80 | (code & 0x3F));
    } else {
        *at++ = char(0xF0 | (code >> 18));
        *at++ = char(0x80 | ((code >> 12) & 0x3F));
        *at++ = char(0x80 | ((code >> 6) & 0x3F));
        *at++ = char(0x80 | (code & 0x3F));
    }
    return at;
}

}  // namespace

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

void appendOfficeXmlText(QByteArray& out, QStringView s, XmlUnfit unfit) {
    const bool spreadsheet = unfit == XmlUnfit::spreadsheetEscape;
    // Written in place: no unit takes more than the 7 bytes of an escape ("_x0007_").
    const qsizetype start = out.size();
    out.resize(start + s.size() * 7);
    // Taken after the resize, since growing may move the bytes.
    char* at = out.data() + start;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // The common case, plain ASCII copied as it is. "_" is kept out because it may start an
        // escape.
        if (c < 0x80 && c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && c != '_') {
            *at++ = char(c);
            continue;
        }
        switch (c) {
            case '&':
                at = putLiteral(at, "&amp;");
                continue;
            case '<':
                at = putLiteral(at, "&lt;");
                continue;
            case '>':
                at = putLiteral(at, "&gt;");
                continue;
            case '"':
                at = putLiteral(at, "&quot;");
                continue;
            // Done for both kinds of `unfit`, as an XML parser would turn a bare CR into a line
            // feed.
            case '\r':
                at = putLiteral(at, "&#13;");
                continue;
            case '_':
                // Escaping the first "_" is enough: "_x0041_" goes out as "_x005F_x0041_", which
                // decodes to "_" and then the plain "x0041_".
                if (spreadsheet && startsEscape(s, i))
                    at = putEscape(at, c);
                else
                    *at++ = '_';
                continue;
            default:
                break;
        }
        // A proper pair is one character and uses up both units, hence the extra step of `i`. A
        // surrogate without its partner falls through to U+FFFD below, in worksheets too.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            at = putUtf8(at, QChar::surrogateToUcs4(c, s[i + 1].unicode()));
            ++i;
            continue;
        }
        // Below 0x20 XML takes only tab, line feed and CR, and CR was handled above. U+0001
        // becomes "_x0001_" in a worksheet cell and U+FFFD elsewhere.
        const bool fits = c == '\t' || c == '\n' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
        if (fits && !QChar::isSurrogate(c))
            at = putUtf8(at, c);
        else if (spreadsheet && !QChar::isSurrogate(c))
            at = putEscape(at, c);
        else
            at = putUtf8(at, QChar::ReplacementCharacter);
    }
    // Cuts the worst-case room back to the bytes written.
    out.resize(at - out.constData());
}

namespace {

// The UTF-16 unit of the escape at `at` ("_x0041_"), or none.
std::optional<char16_t> escapeAt(QByteArrayView s, qsizetype at) {
    // Comparing bytes is enough in UTF-8: an escape is all ASCII, and ASCII bytes don't occur
    // inside longer sequences.
    if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') return std::nullopt;
    char16_t unit = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const char c = s[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        // Each digit moves in four bits, "0041" ending at 0x41; four digits just fill the 16.
        unit = char16_t(unit << 4 | digit);
    }
    return unit;
}

}  // namespace

void decodeSpreadsheetEscapes(QByteArray& utf8) {
    qsizetype from = utf8.indexOf("_x");
    if (from < 0) return;
    // Written over itself: no escape is shorter than the bytes of what it stands for.
    char* const data = utf8.data();
    char* out = data + from;
    // Viewed after data(), which may have detached the array, so that `s` and `data` are the same
    // bytes.
    const QByteArrayView s(utf8);
    while (from < s.size()) {
        const std::optional<char16_t> unit = s[from] == '_' ? escapeAt(s, from) : std::nullopt;
        if (!unit) {
            *out++ = data[from++];
            continue;
        }
        // What is written isn't scanned again, so "_x005F_x0041_" ends as "_x0041_".
        from += 7;
        char32_t code = *unit;
        if (QChar::isHighSurrogate(*unit)) {
            // The low half must be the very next escape: "_xD83D__xDE00_" is 14 bytes read and 4
            // written. Anything else there isn't skipped but read on its own in the next turn.
            const std::optional<char16_t> low = escapeAt(s, from);
            if (low && QChar::isLowSurrogate(*low)) {
                code = QChar::surrogateToUcs4(*unit, *low);
                from += 7;
            } else {
                code = QChar::ReplacementCharacter;
            }
        } else if (QChar::isLowSurrogate(*unit)) {
            code = QChar::ReplacementCharacter;
        }
        out = putUtf8(out, code);
    }
    utf8.truncate(out - data);
}

QString officeXmlText(QStringView text, XmlUnfit unfit) {
    QByteArray out;
    appendOfficeXmlText(out, text, unfit);
    // Lone surrogates were replaced on the way, so the bytes are valid UTF-8 and nothing is lost
    // here.
    return QString::fromUtf8(out);
}

namespace {

// Runs a step of the ZIP writer with its failures told as the output's.
template <class Step>
auto zipStep(const QUrl& output, Step&& step) {
    // Other exceptions, such as the one throwIfCancelled raises inside add(), pass through
    // unchanged.
    try {
        return step();
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(output, error.message());
    } catch (const ZipSourceReadError& error) {
        throw OperationError::writeFailed(output, error.reason());
    }
}

}  // namespace

struct OfficePackageWriter::State {
    State(OutputWriter& writer, const OperationContext& context)
        : output(QUrl::fromLocalFile(writer.path())), context(context), zip(zipStep(output, [&] {
              return std::make_unique<ZipWriter>(writer.duplicateDescriptor(), writer.temporaryPath());
          })) {}

    template <class Step>
    auto guarded(Step&& step) {
        return zipStep(output, std::forward<Step>(step));
    }

    // Declared before `zip`, as members are set up in this order and opening the ZIP already needs
    // the URL for its errors.
    QUrl output;
    // Held by reference: the context must outlive the writer.
    const OperationContext& context;
    std::unique_ptr<ZipWriter> zip;
    // Declared after `zip`, so that a part left open is destroyed before the ZIP writer it came
    // from.
    std::optional<ZipWriter::StreamedEntry> open;
};

OfficePackageWriter::OfficePackageWriter(OutputWriter& output, const OperationContext& context)
    : m_state(std::make_unique<State>(output, context)) {}

// Defined where State is complete, which unique_ptr needs to delete it.
OfficePackageWriter::~OfficePackageWriter() = default;

void OfficePackageWriter::add(const OfficePart& part) {
    State& s = *m_state;
    s.guarded([&] {
        // With a spill set, the part's `bytes` are ignored.
        if (part.spill)
            s.zip->addFile(part.name, part.spill->openablePath(), QString(), QDateTime::currentDateTime(),
                           0644, [&](qint64) { s.context.throwIfCancelled(); });
        else
            s.zip->addEntry(part.name, part.bytes, QString(), QDateTime::currentDateTime(), 0644);
    });
}

void OfficePackageWriter::beginPart(const QString& name, int level) {
    State& s = *m_state;
    s.guarded(
        [&] { s.open.emplace(s.zip->beginStreamedEntry(name, QDateTime::currentDateTime(), 0644, level)); });
}

void OfficePackageWriter::append(const QByteArray& bytes) {
    State& s = *m_state;
    // A part must be open here, between beginPart and endPart.
    s.guarded([&] { s.open->write(bytes); });
}

void OfficePackageWriter::endPart() {
    State& s = *m_state;
    s.guarded([&] { s.open->finish(); });
    s.open.reset();
}

void OfficePackageWriter::finish() {
    State& s = *m_state;
    s.guarded([&] { s.zip->finish(); });
}

void writeOfficePackage(OutputWriter& output, const QList<OfficePart>& parts,
                        const OperationContext& context) {
    OfficePackageWriter package(output, context);
    // If a part throws, finish() isn't reached and the package stays incomplete.
    for (const OfficePart& part : parts) package.add(part);
    package.finish();
}

}  // namespace zintu
