/*
 * Rewrites a text file either in another character encoding or with one kind of line end, and
 * supplies the choices and descriptors for both jobs. In each process() the input is opened once
 * and checked for readable text before an OutputWriter is made; the converted text goes to that
 * writer, and commit() follows once all of it is written and gives the path of the result. Input
 * that cannot be read as text ends in the error couldNotRead() builds. The config methods turn
 * enum targets into labels and back, with the two arrays at the top as the lists of choices.
 */
#include "operations/documents/TextConvertOperations.h"

#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/documents/DocumentFiles.h"
#include "textcodec/TextDecoding.h"

namespace zintu {

namespace {

// The order here is the order targetNames() gives, and setTargetName() finds only what is listed.
// A new enumerator needs an entry here as well as a case in icuName() and in label().
constexpr EncodingConvertConfig::Target kEncodings[] = {
    EncodingConvertConfig::Target::utf8,    EncodingConvertConfig::Target::utf16,
    EncodingConvertConfig::Target::utf16le, EncodingConvertConfig::Target::utf16be,
    EncodingConvertConfig::Target::latin1,  EncodingConvertConfig::Target::win1252,
    EncodingConvertConfig::Target::macRoman};
constexpr LineEndingConfig::Target kLineEnds[] = {
    LineEndingConfig::Target::lf, LineEndingConfig::Target::crlf, LineEndingConfig::Target::cr};

// utf16 and utf16le give the same name, so their outputs can differ only through the mark that
// process() passes along with it.
const char* icuName(EncodingConvertConfig::Target target) {
    switch (target) {
        case EncodingConvertConfig::Target::utf8:
            return "UTF-8";
        case EncodingConvertConfig::Target::utf16:
        case EncodingConvertConfig::Target::utf16le:
            return "UTF-16LE";
        case EncodingConvertConfig::Target::utf16be:
            return "UTF-16BE";
        case EncodingConvertConfig::Target::latin1:
            return "ISO-8859-1";
        case EncodingConvertConfig::Target::win1252:
            return "windows-1252";
        case EncodingConvertConfig::Target::macRoman:
            return "macintosh";
    }
    return "UTF-8";
}

// Builds the error and leaves the throw to the caller. The reason is found by going through the
// same OpenedFile again, so the file must still be alive when this is called.
OperationError couldNotRead(const InputFile& input, const OpenedFile& file, const OperationContext& context) {
    return OperationError::unsupportedInput(
        QStringLiteral("Couldn't read ") + input.fileName() + QStringLiteral(" as text: ") +
        file.readThrough([&](const QString& openable) { return unreadableTextReason(openable, &context); }) +
        u'.');
}

// Turns a missing encoding into an exception, so the caller can use the result without testing it.
TextEncoding detectOrRefuse(const InputFile& input, const OpenedFile& file, OperationContext& context) {
    const std::optional<TextEncoding> encoding =
        file.readThrough([&](const QString& openable) { return detectFileEncoding(openable, &context); });
    if (!encoding) throw couldNotRead(input, file, context);
    return *encoding;
}

}  // namespace

// These labels are also the keys setTargetName() compares with, so no two may be equal: with two
// alike, the later one in kEncodings would win and the other could not be chosen.
QString EncodingConvertConfig::label(Target target) {
    switch (target) {
        case Target::utf8:
            return QStringLiteral("UTF-8");
        case Target::utf16:
            return QStringLiteral("UTF-16");
        case Target::utf16le:
            return QStringLiteral("UTF-16 LE");
        case Target::utf16be:
            return QStringLiteral("UTF-16 BE");
        case Target::latin1:
            return QStringLiteral("ISO-8859-1 (Latin-1)");
        case Target::win1252:
            return QStringLiteral("Windows-1252");
        case Target::macRoman:
            return QStringLiteral("Mac Roman");
    }
    return {};
}

void EncodingConvertConfig::setTargetName(const QString& name) {
    for (Target candidate : kEncodings) {
        // A name that matches no label leaves the target as it is, and naming the present target
        // again emits nothing.
        if (label(candidate) == name && candidate != target) {
            target = candidate;
            Q_EMIT changed();
        }
    }
}

QStringList EncodingConvertConfig::targetNames() const {
    QStringList names;
    for (Target candidate : kEncodings) names.append(label(candidate));
    return names;
}

QString LineEndingConfig::label(Target target) {
    switch (target) {
        case Target::lf:
            return QStringLiteral("LF (Unix)");
        case Target::crlf:
            return QStringLiteral("CRLF (Windows)");
        case Target::cr:
            return QStringLiteral("CR (classic Mac)");
    }
    return {};
}

void LineEndingConfig::setTargetName(const QString& name) {
    for (Target candidate : kLineEnds) {
        if (label(candidate) == name && candidate != target) {
            target = candidate;
            Q_EMIT changed();
        }
    }
}

QStringList LineEndingConfig::targetNames() const {
    QStringList names;
    for (Target candidate : kLineEnds) names.append(label(candidate));
    return names;
}

ZINTU_OPERATION(EncodingConvertOperation){
    .id = QStringLiteral("text.encoding"),
    .title = QStringLiteral("Text Encoding Converter"),
    .icon = QStringLiteral("characters"),
    .category = OperationCategory::text,
    .keywords = {QStringLiteral("text encoding"), QStringLiteral("convert encoding"),
                 QStringLiteral("to utf-8"), QStringLiteral("latin-1"), QStringLiteral("windows-1252")},
    .accepts = {.kinds = {{.extensions = textFileExtensions()}}},
    .view = ZINTU_VIEW("EncodingConvertConfigView"),
    .badConfigReason = QStringLiteral("Bad encoding settings."),
};

// Both descriptors take their extensions from textFileExtensions(), so a change there alters what
// both operations accept.
ZINTU_OPERATION(LineEndingOperation){
    .id = QStringLiteral("text.line-endings"),
    .title = QStringLiteral("Line Endings (LF/CRLF/CR)"),
    .icon = QStringLiteral("arrow.turn.down.left"),
    .category = OperationCategory::text,
    .keywords = {QStringLiteral("line endings"), QStringLiteral("lf to crlf"), QStringLiteral("crlf to lf"),
                 QStringLiteral("newlines"), QStringLiteral("dos to unix"), QStringLiteral("unix to dos")},
    .accepts = {.kinds = {{.extensions = textFileExtensions()}}},
    .view = ZINTU_VIEW("LineEndingConfigView"),
    .badConfigReason = QStringLiteral("Bad line-ending settings."),
};

FileResult EncodingConvertOperation::process(const InputFile& input, const EncodingConvertConfig& config,
                                             OperationContext& context) {
    const EncodingConvertConfig::Target target = config.target;
    context.throwIfCancelled();
    // Every reading of the text, and of why it is none, reads the one file opened here.
    const OpenedFile file(input.path());
    TextTranscoder text = file.readThrough([&](const QString& openable) {
        return TextTranscoder(openable, UnknownCharset::windows1252, -1, &context);
    });
    // Refusing here, ahead of the writer, means no output is begun for a file that is not text.
    if (!text.readable()) throw couldNotRead(input, file, context);
    OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("encoded"), OutputNaming::extension(input.path()));
    const QString label = EncodingConvertConfig::label(target);
    // For utf16 the mark is FF FE, which is U+FEFF in little-endian order. It has to agree with
    // the UTF-16LE that icuName() gives, so changing one means changing the other. The literal
    // becomes a pointer here, so the view ends at its NUL and is two bytes long.
    const QByteArrayView mark = target == EncodingConvertConfig::Target::utf16 ? "\xFF\xFE" : "";
    // Writing can still fail after readable() said yes. Both failures throw, so commit() is
    // reached only after done. The path given to the lambda goes unused, as the transcoder got one
    // when it was made.
    switch (file.readThrough([&](const QString&) { return text.writeTo(output, icuName(target), mark); })) {
        case Transcoded::done:
            break;
        case Transcoded::undecodable:
            throw couldNotRead(input, file, context);
        case Transcoded::unrepresentable:
            // For example, "€" has no code in ISO-8859-1 but has one in windows-1252.
            throw OperationError::unsupportedInput(
                label + QStringLiteral(" can't represent every character in ") + input.fileName() + u'.');
    }
    const QString path = output.commit();
    context.setStatus(QStringLiteral("Encoded ") + input.fileName() + QStringLiteral(" → ") + label);
    // A doubtful reading does not fail the run: the output is committed by now, and the doubt
    // travels with the result as a note.
    FileResult made = OutputFile::primary(path);
    // Bytes no charset reads as text were read in one all the same, or bytes where UTF-16 stops were
    // replaced: the person is told which.
    if (const std::optional<TextEncoding> read = text.encoding())
        if (const QString note = encodingNote(*read, input.fileName()); !note.isEmpty())
            made.notes.append(note);
    return made;
}

FileResult LineEndingOperation::process(const InputFile& input, const LineEndingConfig& config,
                                        OperationContext& context) {
    const LineEndingConfig::Target target = config.target;
    context.throwIfCancelled();
    // The encoding and the text are read from the one file opened here.
    const OpenedFile file(input.path());
    // Detection goes through the file before the writer is made, so a file with no encoding is
    // refused first. The text is then read in a second pass with the encoding found.
    const TextEncoding encoding = detectOrRefuse(input, file, context);
    OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("newlines"), OutputNaming::extension(input.path()));
    const QString lineEnd = target == LineEndingConfig::Target::lf     ? QStringLiteral("\n")
                            : target == LineEndingConfig::Target::crlf ? QStringLiteral("\r\n")
                                                                       : QStringLiteral("\r");
    // CR LF, a lone CR and a lone LF are one line end each, so CR CR LF is two. A CR at the end of
    // a piece waits for the next piece to know whether an LF follows.
    bool pendingCR = false;
    QString text;
    file.readThrough([&](const QString& openable) {
        forEachTextPiece(
            openable, encoding,
            [&](QStringView piece) {
                text.clear();
                // Room for one added unit per eight, plus two for a held CR written as CR LF: a
                // piece of 800 units reserves 902, enough for 100 LFs turned into CR LF. Text with
                // more breaks still fits, as the string grows.
                text.reserve(piece.size() + piece.size() / 8 + 2);
                qsizetype i = 0;
                // Settles the CR held from the piece before. With CRLF as target, "a\r" then "\nb"
                // writes "a" first, and then "\r\n" and "b": the LF is stepped over because it
                // belongs to the line end just added.
                if (pendingCR) {
                    text += lineEnd;
                    if (!piece.isEmpty() && piece[0] == u'\n') i = 1;
                    pendingCR = false;
                }
                // Marks the first unit not yet copied, so the text between two breaks is copied in
                // one go and the breaks themselves are left out.
                qsizetype start = i;
                for (; i < piece.size(); ++i) {
                    const QChar c = piece[i];
                    if (c != u'\r' && c != u'\n') continue;
                    text += piece.mid(start, i - start);
                    if (c == u'\r') {
                        // Nothing is added for this CR yet. Moving start past it leaves the copy
                        // after the loop with nothing to take, so the CR does not slip into the
                        // output unchanged.
                        if (i + 1 == piece.size()) {
                            pendingCR = true;
                            start = i + 1;
                            continue;
                        }
                        // The next unit exists, since a CR in last place was handled above. In CR
                        // CR LF the first CR sees another CR and gives one line end; the second
                        // takes the LF with it and gives the other.
                        if (piece[i + 1] == u'\n') ++i;
                    }
                    text += lineEnd;
                    start = i + 1;
                }
                text += piece.mid(start);
                // The output is UTF-8 whichever encoding was detected.
                output.write(text.toUtf8());
            },
            &context);
    });
    // A text that ends in CR has no next piece to settle it, so its last line end is written here,
    // before the commit; otherwise it would be lost.
    if (pendingCR) output.write(lineEnd.toUtf8());
    const QString path = output.commit();
    context.setStatus(QStringLiteral("Newlines ") + input.fileName() + QStringLiteral(" → ") +
                      LineEndingConfig::label(target));
    return OutputFile::primary(path);
}

}  // namespace zintu
