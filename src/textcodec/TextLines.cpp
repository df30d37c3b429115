#include "textcodec/TextLines.h"

#include "framework/OpenedFile.h"
#include "platform/LocalNames.h"

#include <QFileInfo>
#include <QLocale>

#include <array>
#include <memory>

namespace zintu {

namespace {

// Stops a file's pieces from inside the function they are handed to.
struct LinePastBound {};

TextEncoding latin1() {
    auto table = std::make_shared<std::array<char16_t, 256>>();
    for (int byte = 0; byte < 256; ++byte) (*table)[size_t(byte)] = char16_t(byte);
    TextEncoding encoding;
    encoding.kind = TextEncoding::Kind::singleByte;
    encoding.table = std::move(table);
    encoding.name = "ISO-8859-1";
    return encoding;
}

QString characters(long long limit) { return QLocale(QLocale::English).toString(limit); }

// Feeds the pieces that `read` hands over to a splitter, which hands on the last line too when
// `read` returns true (it read the text to its end); throws lineTooLong when a line passed the
// bound. Returns what `read` returns.
bool splitPieces(const QString& fileName, LineBreaks breaks, const std::function<void(QString&)>& onLine,
                 const std::function<bool(const std::function<void(QStringView)>&)>& read) {
    LineSplitter splitter(breaks, onLine);
    bool whole = false;
    try {
        whole = read([&](QStringView piece) {
            if (!splitter.feed(piece)) throw LinePastBound();
        });
    } catch (const LinePastBound&) {
        throw lineTooLong(fileName, splitter.lineNumber());
    }
    if (whole && !splitter.finish()) throw lineTooLong(fileName, splitter.lineNumber());
    return whole;
}

// The lines of the file at `path`, which refusals call `fileName`.
void textLines(const QString& path, const QString& fileName, TextFallback fallback, LineBreaks breaks,
               const std::function<void(QString&)>& onLine, const OperationContext* context) {
    std::optional<TextEncoding> encoding = detectFileEncoding(
        path, context,
        fallback == TextFallback::windows1252 ? UnknownCharset::windows1252 : UnknownCharset::refuse);
    if (!encoding && fallback == TextFallback::latin1) encoding = latin1();
    if (!encoding)
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + fileName +
                                               QStringLiteral(" as text."));
    splitPieces(fileName, breaks, onLine, [&](const std::function<void(QStringView)>& each) {
        forEachTextPiece(path, *encoding, each, context);
        return true;
    });
}

bool utf8Lines(const QString& path, const QString& fileName, LineBreaks breaks,
               const std::function<void(QString&)>& onLine, const OperationContext* context) {
    return splitPieces(fileName, breaks, onLine, [&](const std::function<void(QStringView)>& each) {
        return forEachUtf8Piece(path, each, context);
    });
}

}  // namespace

OperationError longerThanCanBeRead(const QString& fileName, const QString& what, long long limit) {
    return OperationError::unsupportedInput(fileName + QStringLiteral(" has ") + what +
                                            QStringLiteral(" longer than ") + characters(limit) +
                                            QStringLiteral(" characters, more than can be read."));
}

OperationError lineTooLong(const QString& fileName, qint64 line, long long limit) {
    return OperationError::unsupportedInput(QStringLiteral("Line ") + QString::number(line) +
                                            QStringLiteral(" of ") + fileName +
                                            QStringLiteral(" is longer than ") + characters(limit) +
                                            QStringLiteral(" characters, more than can be read."));
}

LineSplitter::LineSplitter(LineBreaks breaks, std::function<void(QString&)> onLine, qsizetype maxLength)
    : m_breaks(breaks), m_onLine(std::move(onLine)), m_maxLength(maxLength) {}

bool LineSplitter::isBreak(char16_t c) const {
    if (c == u'\n') return true;
    switch (m_breaks) {
        case LineBreaks::newlines:
            return c == u'\r';
        case LineBreaks::lineFeeds:
            return false;
        case LineBreaks::unicode:
            return c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
    }
    return false;
}

void LineSplitter::append(QStringView text) {
    if (m_current.size() + text.size() > m_maxLength) {
        m_tooLong = true;
        return;
    }
    m_current.append(text);
}

void LineSplitter::endLine() {
    m_onLine(m_current);
    m_current = QString();
    ++m_line;
}

bool LineSplitter::feed(QStringView text) {
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end && !m_tooLong) {
        if (m_afterCR) {
            m_afterCR = false;
            if (*p == u'\n') {
                ++p;
                continue;
            }
        }
        if (m_pendingCR) {
            m_pendingCR = false;
            if (*p == u'\n') {
                ++p;
                endLine();
                continue;
            }
            append(u"\r");
            continue;
        }
        const char16_t* start = p;
        if (m_breaks == LineBreaks::lineFeeds) {
            while (p < end && *p != u'\n' && *p != u'\r') ++p;
        } else {
            while (p < end && !isBreak(*p)) ++p;
        }
        append(QStringView(start, p - start));
        if (p == end || m_tooLong) break;
        const char16_t c = *p++;
        if (c == u'\r' && m_breaks == LineBreaks::lineFeeds) {
            m_pendingCR = true;
            continue;
        }
        m_afterCR = c == u'\r';
        endLine();
    }
    return !m_tooLong;
}

bool LineSplitter::finish() {
    if (m_pendingCR) {
        m_pendingCR = false;
        append(u"\r");
    }
    if (m_tooLong) return false;
    m_afterCR = false;
    endLine();
    return true;
}

// A path is opened once here too: its encoding and its lines are read from that one file.
void forEachTextLine(const QString& path, TextFallback fallback, LineBreaks breaks,
                     const std::function<void(QString&)>& onLine, const OperationContext* context) {
    forEachTextLine(OpenedFile(path), fallback, breaks, onLine, context);
}

void forEachTextLine(const OpenedFile& file, TextFallback fallback, LineBreaks breaks,
                     const std::function<void(QString&)>& onLine, const OperationContext* context) {
    file.readThrough([&](const QString& openable) {
        textLines(openable, fileNameOf(file.path()), fallback, breaks, onLine, context);
    });
}

bool forEachUtf8Line(const QString& path, LineBreaks breaks, const std::function<void(QString&)>& onLine,
                     const OperationContext* context) {
    return forEachUtf8Line(OpenedFile(path), breaks, onLine, context);
}

bool forEachUtf8Line(const OpenedFile& file, LineBreaks breaks, const std::function<void(QString&)>& onLine,
                     const OperationContext* context) {
    return file.readThrough([&](const QString& openable) {
        return utf8Lines(openable, fileNameOf(file.path()), breaks, onLine, context);
    });
}

}  // namespace zintu
