#include "operations/ai/SmartRedactOperation.h"

#include "ai/DocumentText.h"
#include "ai/SensitiveData.h"
#include "ai/TextRedaction.h"
#include "ai/TextStatistics.h"
#include "framework/DisplayText.h"
#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/RgbPicture.h"
#include "ocr/TextRecogniser.h"
#include "operations/ai/AiDocuments.h"
#include "pdfengine/PdfImagePages.h"
#include "pdfengine/PdfRedaction.h"
#include "pdfrender/PdfRender.h"
#include "textcodec/TextDecoding.h"
#include "vision/FaceDetector.h"

#include <poppler-qt6.h>

#include <QColorSpace>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zintu {

ZINTU_OPERATION(AISmartRedactOperation){
    .id = QStringLiteral("ai.smart-redact"),
    .title = QStringLiteral("Smart Redact"),
    .icon = QStringLiteral("eye.slash"),
    .category = OperationCategory::ai,
    .keywords = {QStringLiteral("redact"), QStringLiteral("remove pii"), QStringLiteral("hide personal info"),
                 QStringLiteral("anonymize"), QStringLiteral("censor"), QStringLiteral("black out")},
    .accepts = readableDocuments(),
};

namespace {

constexpr qsizetype kExcerptLength = 4000;
constexpr qsizetype kShortestModelItem = 2;
constexpr double kPixelsPerPoint = 2;
// Pages are drawn at kPixelsPerPoint unless that would take more pixels than this (a poster a
// metre across); larger ones are drawn smaller, so one page's bitmap stays near 160 MB.
constexpr double kPagePixelCap = 40'000'000;
// Every box grows by this share of the picture's width on the left and right and of its height
// at the top and bottom, so that no edge of a glyph or face stays visible.
constexpr double kGrowth = 0.01;

const QString kStage = QStringLiteral("redact");

const AnswerProperty kDetectedNames{
    QStringLiteral("DetectedNames"), QStringLiteral("items"), AnswerProperty::Type::stringArray,
    QStringLiteral(
        "every personal name, full mailing address, and ID/account number that appears, verbatim")};

QString composed(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

QSet<QString> composedSet(const QSet<QString>& strings) {
    QSet<QString> out;
    for (const QString& s : strings) out.insert(composed(s));
    return out;
}

// How a string is looked for on a page: composed, every run of white space one space, none at the
// ends; a page lays a line break out where the text had a space and the other way round.
QString pageForm(const QString& text) { return composed(text).simplified(); }

QStringList pageForms(const QSet<QString>& strings) {
    QSet<QString> forms;
    for (const QString& s : strings)
        if (const QString form = pageForm(s); !form.isEmpty()) forms.insert(form);
    return forms.values();
}

QString pageLabel(int index, const QString& fileName) {
    return QStringLiteral("Page %1 of %2").arg(index + 1).arg(fileName);
}

// A box of a detector (unit coordinates, origin at the bottom left) as the painter takes it (origin
// at the top left).
QRectF fromBottomLeft(const QRectF& box) {
    return {box.x(), 1.0 - box.y() - box.height(), box.width(), box.height()};
}

QRectF grown(const QRectF& box) { return box.adjusted(-kGrowth, -kGrowth, kGrowth, kGrowth); }

// Where `s` next stands as a whole word in `text` (case aside), from `from` on; -1 when nowhere.
qsizetype nextWhole(const QString& text, const QString& s, qsizetype from) {
    for (qsizetype at = text.indexOf(s, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(s, at + 1, Qt::CaseInsensitive))
        if (ai::standsAlone(text, at, s.size())) return at;
    return -1;
}

int occurrences(const QString& text, const QString& s) {
    int count = 0;
    for (qsizetype at = nextWhole(text, s, 0); at >= 0; at = nextWhole(text, s, at + s.size())) ++count;
    return count;
}

// The strings the language model lists for the start of `text`, when one is set up and answers.
// Any failure of the model leaves the detectors' strings to stand alone; a stopped run stops.
QSet<QString> modelItems(const QString& text, OperationContext& context) {
    QSet<QString> items;
    if (text.isEmpty()) return items;
    const LanguageModelService model;
    if (!model.availability(cancelledBy(context)).isAvailable()) return items;
    try {
        const QStringList answer =
            model.generateStringList(QStringLiteral("Extract the personal information from this text:\n\n") +
                                         ai::firstCharacters(text, kExcerptLength),
                                     QStringLiteral("You extract PII verbatim for redaction. Be precise."),
                                     kDetectedNames, cancelledBy(context));
        for (const QString& item : answer)
            if (ai::characterCount(item) >= kShortestModelItem) items.insert(composed(item));
    } catch (const LanguageModelError& error) {
        if (error.kind() == LanguageModelError::Kind::cancelled) throw CancellationError();
    }
    return items;
}

// ---- pages and pictures

// The pieces of a page (the words of its text layer, or its recognised lines) read as one running
// text, as the page's text is read for its personal information: a piece at a line's end meets the
// next one as ai::lineJoin says, so that a string broken over two lines is found over both.
struct RunningText {
    QString text;
    std::vector<int> pieceAt;  // the piece each character of `text` belongs to; -1 between pieces

    void append(const QString& piece, int index, bool lineEnds, const QString& next, bool spaceAfter) {
        if (piece.isEmpty()) return;
        text += piece;
        pieceAt.insert(pieceAt.end(), size_t(piece.size()), index);
        if (lineEnds) {
            switch (ai::lineJoin(piece, next)) {
                case ai::LineJoin::hyphenDropped:
                    text.chop(1);
                    pieceAt.pop_back();
                    return;
                case ai::LineJoin::hyphenKept:
                    return;
                case ai::LineJoin::space:
                    break;
            }
        }
        if (spaceAfter || lineEnds) {
            text += u' ';
            pieceAt.push_back(-1);
        }
    }

    // Every occurrence of every string of `forms` (case aside), marking the pieces it touches in
    // `touched`; the number of occurrences of each form, in their order.
    QList<int> mark(const QStringList& forms, std::vector<bool>& touched) const {
        QList<int> counts;
        for (const QString& s : forms) {
            int found = 0;
            for (qsizetype at = nextWhole(text, s, 0); at >= 0; at = nextWhole(text, s, at + s.size())) {
                ++found;
                for (qsizetype c = at; c < at + s.size(); ++c)
                    if (const int piece = pieceAt[size_t(c)]; piece >= 0) touched[size_t(piece)] = true;
            }
            counts.append(found);
        }
        return counts;
    }
};

// The boxes of one page's text layer that hold a string of `forms`, every occurrence of each, as
// unit rectangles of the page as shown. Throws when the page's text (as running text, in its page
// form) holds an occurrence that its words do not show where to cover.
std::vector<QRectF> textLayerBoxes(const Poppler::Page& page,
                                   const std::vector<std::unique_ptr<Poppler::TextBox>>& words,
                                   const QString& pageText, const QStringList& forms, const QString& label) {
    const QSizeF points = page.pageSizeF();
    // The words one after the other as the page reads.
    RunningText running;
    for (size_t i = 0; i < words.size(); ++i) {
        const bool lineEnds = words[i]->nextWord() == nullptr;
        const QString next = lineEnds && i + 1 < words.size() ? pageForm(words[i + 1]->text()) : QString();
        running.append(pageForm(words[i]->text()), int(i), lineEnds, next, words[i]->hasSpaceAfter());
    }
    std::vector<bool> covered(words.size(), false);
    const QList<int> found = running.mark(forms, covered);
    for (qsizetype f = 0; f < forms.size(); ++f) {
        // The page's own reading of its text is what a reader copies out of it: whatever it holds
        // must have been found among the words, or part of it would stay readable.
        if (occurrences(pageText, forms[f]) > found[f])
            throw OperationError::failedBecause(
                kStage,
                label + QStringLiteral(" holds personal information that couldn't be located to cover it."));
    }
    std::vector<QRectF> boxes;
    for (size_t w = 0; w < words.size(); ++w) {
        if (!covered[w]) continue;
        const QRectF box = words[w]->boundingBox();
        boxes.push_back(QRectF(box.x() / points.width(), box.y() / points.height(),
                               box.width() / points.width(), box.height() / points.height()));
    }
    return boxes;
}

// The boxes of the recognised lines that hold a string of `forms`, or a part of one that runs on
// into the next line: the whole line, which tells nothing of where in it the string stands.
std::vector<QRectF> lineBoxes(const QList<RecognisedLine>& lines, const QStringList& forms) {
    RunningText running;
    for (qsizetype i = 0; i < lines.size(); ++i)
        running.append(pageForm(lines[i].text), int(i), true,
                       i + 1 < lines.size() ? pageForm(lines[i + 1].text) : QString(), false);
    std::vector<bool> touched(size_t(lines.size()), false);
    running.mark(forms, touched);
    std::vector<QRectF> boxes;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (touched[size_t(i)]) boxes.push_back(fromBottomLeft(lines[i].box));
    return boxes;
}

// The recognised lines as running text, as the document's text is read.
QString runningText(const QList<RecognisedLine>& lines) {
    QStringList texts;
    for (const RecognisedLine& line : lines) texts.append(line.text);
    return ai::joinedLines(texts.join(u'\n'));
}

void addFaces(std::vector<QRectF>& boxes, const QList<QRectF>& faces) {
    for (const QRectF& face : faces) boxes.push_back(fromBottomLeft(face));
}

// The strings found in one page's or picture's own text, looked for there besides the document's.
QStringList withFoundIn(const QString& text, const QSet<QString>& document, QSet<QString>& everything) {
    QSet<QString> found = composedSet(ai::detectSensitiveData(composed(text), true));
    everything.unite(found);
    return pageForms(found.unite(document));
}

// The pixels per point a page is drawn at: kPixelsPerPoint, or less for a page so large that it
// would take more than kPagePixelCap pixels. None for a page without a finite area.
std::optional<double> drawingScale(QSizeF points) {
    const double area = points.width() * points.height();
    if (!std::isfinite(area) || !(points.width() > 0) || !(points.height() > 0)) return std::nullopt;
    if (area * kPixelsPerPoint * kPixelsPerPoint <= kPagePixelCap) return kPixelsPerPoint;
    return std::sqrt(kPagePixelCap / area);
}

// Every page becomes a picture of itself at (up to) two pixels a point with its personal
// information and faces painted over, in a new document that holds nothing else. Pages are looked
// at one by one, each with the strings found in its own text (its text layer, or what is read off
// a page without one) besides the document's; a page that cannot be drawn fails the file, as
// leaving it out or leaving it as it was would both lose what it shows.
OutputFile redactPdf(const InputFile& input, const QSet<QString>& documentSet, bool documentHasText,
                     OperationContext& context) {
    const std::unique_ptr<Poppler::Document> document = pdf::loadRenderable(input.path());
    if (!document) throw OperationError::readFailed(input.url, QStringLiteral("couldn't open PDF"));
    const QString name = input.fileName();
    const int pageCount = document->numPages();

    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("redacted"), QStringLiteral("pdf"));
    pdf::ImagePagePdf redacted(writer);
    std::unique_ptr<TextRecogniser> recogniser;
    QSet<QString> everything = documentSet;
    bool anyText = documentHasText;

    for (int i = 0; i < pageCount; ++i) {
        context.throwIfCancelled();
        const QString label = pageLabel(i, name);
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page) throw OperationError::failedBecause(kStage, label + QStringLiteral(" couldn't be read."));
        const QSizeF points = page->pageSizeF();
        const std::optional<double> scale = drawingScale(points);
        if (!scale)
            throw OperationError::failedBecause(kStage, label + QStringLiteral(" has no size to draw."));
        if (pdf::tooLargeToRasterize(*page, 72.0 * *scale))
            throw OperationError::failedBecause(kStage, label + QStringLiteral(" is too large to process."));
        QImage picture = pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), 72.0 * *scale);
        if (picture.isNull())
            throw OperationError::failedBecause(kStage, label + QStringLiteral(" couldn't be drawn."));

        std::vector<QRectF> boxes;
        const std::vector<std::unique_ptr<Poppler::TextBox>> words = page->textList();
        if (!words.empty()) {
            const QString pageText = ai::joinedLines(page->text(QRectF()));
            anyText = true;
            const QStringList forms = withFoundIn(pageText, documentSet, everything);
            boxes = textLayerBoxes(*page, words, pageForm(pageText), forms, label);
        } else {
            // A scanned page: its text is read off the picture, and so is its personal information.
            if (!recogniser) recogniser = std::make_unique<TextRecogniser>();
            const auto lines = recogniser->recognizePageText(picture, context);
            if (lines && !lines->isEmpty()) {
                anyText = true;
                boxes = lineBoxes(*lines, withFoundIn(runningText(*lines), documentSet, everything));
            }
        }
        addFaces(boxes, FaceDetector::detect(picture));
        for (QRectF& box : boxes) box = grown(box);
        pdf::blackOut(picture, boxes);
        redacted.appendPicture(picture, points, context);
        context.setStatus(QStringLiteral("Redacting page %1/%2…").arg(i + 1).arg(pageCount));
    }

    if (!anyText) throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + name + u'.');
    if (everything.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No personal information found to redact."));
    if (redacted.pageCount() == 0)
        throw OperationError::failedBecause(kStage, name + QStringLiteral(" has no pages to redact."));
    return OutputFile::primary(redacted.write(writer, context, pdf::redactionFailedText()));
}

// A picture as it is shown (turned upright), read once for its text.
struct Picture {
    QImage pixels;
    QList<RecognisedLine> lines;
};

Picture readPicture(const InputFile& input, OperationContext& context) {
    Picture picture;
    try {
        const ImageFrame frame = loadImageFrame(
            input.path(), 0, {.access = PixelAccess::whole, .outputType = {}, .context = &context});
        picture.pixels = flattenedRgbImage(applyOrientation(frame.image, frame.properties.orientation()));
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::readFailed(input.url, QStringLiteral("couldn't read image"));
    }
    TextRecogniser recogniser;
    if (const auto lines = recogniser.recognizePageText(picture.pixels, context)) picture.lines = *lines;
    return picture;
}

// The picture with black boxes over its faces and over the lines that hold personal information,
// written as a PNG that carries nothing of the input but these pixels.
OutputFile redactPicture(const InputFile& input, Picture& picture, const QSet<QString>& sensitive,
                         OperationContext& context) {
    std::vector<QRectF> boxes = lineBoxes(picture.lines, pageForms(sensitive));
    addFaces(boxes, FaceDetector::detect(picture.pixels));
    if (boxes.empty())
        throw OperationError::unsupportedInput(QStringLiteral("No faces or readable PII to redact in ") +
                                               input.fileName() + u'.');
    for (QRectF& box : boxes) box = grown(box);
    pdf::blackOut(picture.pixels, boxes);
    context.throwIfCancelled();
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("redacted"), QStringLiteral("png"));
    vips::VImage image;
    try {
        image = srgbImageFromPixels(picture.pixels);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::failedBecause(kStage,
                                            input.fileName() + QStringLiteral(" is too large to process."));
    }
    writeImageFile(image, writer, QStringLiteral("image/png"), TargetColourSpace::sRGB, 1.0,
                   ImageProperties());
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Redacted %1 region(s) in ").arg(boxes.size()) + input.fileName());
    return OutputFile::primary(path);
}

// How much of a document's text is handed on at a time.
constexpr qsizetype kTextPiece = qsizetype(1) << 20;
// How much of the start of a text is kept to cut the model's excerpt from.
constexpr qsizetype kExcerptSource = 16 * kExcerptLength;

// The text a document is redacted from, handed over piece by piece as often as it is asked for:
// a plain-text file read whole from the one file opened at the start each time, in the encoding the
// one decoder finds for the whole file, so that neither the file nor its text is ever held whole
// and every reading reads the same text; any other document's text as it was read.
class TextSource {
public:
    // A plain-text file. Throws unsupportedInput "Couldn't read <name>: <why>." when no encoding
    // reads it.
    TextSource(const InputFile& input, OperationContext& context)
        : m_input(input), m_context(context), m_file(std::make_unique<OpenedFile>(input.path())) {
        try {
            m_encoding = m_file->readThrough([&](const QString& openable) {
                return detectFileEncoding(openable, &context, UnknownCharset::refuse);
            });
        } catch (const OperationError& error) {
            if (error.kind() != OperationError::Kind::readFailed) throw;
        }
        if (!m_encoding)
            throw couldNotRead(input, m_file->readThrough([&](const QString& openable) {
                return unreadableTextReason(openable, &context);
            }));
    }
    // Text read already.
    TextSource(const InputFile& input, QString text, OperationContext& context)
        : m_input(input), m_context(context), m_text(std::move(text)) {}

    void forEachPiece(const std::function<void(QStringView)>& sink) const {
        if (m_encoding) {
            m_file->readThrough(
                [&](const QString& openable) { forEachTextPiece(openable, *m_encoding, sink, &m_context); });
            return;
        }
        for (qsizetype at = 0; at < m_text.size();) {
            m_context.throwIfCancelled();
            qsizetype length = std::min(kTextPiece, m_text.size() - at);
            if (at + length < m_text.size() && m_text[at + length - 1].isHighSurrogate()) ++length;
            sink(QStringView(m_text).mid(at, length));
            at += length;
        }
    }

    // With the reason when it is known.
    static OperationError couldNotRead(const InputFile& input, const QString& reason = {}) {
        return OperationError::unsupportedInput(
            QStringLiteral("Couldn't read ") + input.fileName() +
            (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + u'.');
    }
    // What the person is told of how a plain-text file was read: the bytes its charset does not
    // read, or where its UTF-16 stops, which the redacted text holds as U+FFFD. Empty otherwise.
    QString encodingNote() const {
        return m_encoding ? zintu::encodingNote(*m_encoding, m_input.fileName()) : QString();
    }
    // A document that was read and holds nothing but blanks, whatever its kind.
    static OperationError holdsNoText(const InputFile& input) {
        return OperationError::unsupportedInput(QStringLiteral("No text to redact in ") + input.fileName() +
                                                u'.');
    }

private:
    const InputFile& m_input;
    OperationContext& m_context;
    std::unique_ptr<OpenedFile> m_file;
    std::optional<TextEncoding> m_encoding;
    QString m_text;
};

// The text with its personal information replaced, checked before it is kept. The detectors read
// the whole text, the model its start; the text is read twice, once to find what to replace and
// once to replace it, and never held whole. Everything outside the replacements is written as it
// was read.
OutputFile redactTextDocument(const InputFile& input, const TextSource& source, OperationContext& context) {
    ai::SensitiveDataScanner scanner(true, &context);
    QString head;
    bool anyText = false;
    source.forEachPiece([&](QStringView piece) {
        anyText = anyText || std::any_of(piece.begin(), piece.end(), [](QChar c) { return !c.isSpace(); });
        if (head.size() < kExcerptSource) head += piece;
        scanner.add(piece);
    });
    if (!anyText) throw TextSource::holdsNoText(input);
    QSet<QString> sensitive, kept;
    for (ai::SensitiveItem& item : scanner.finish())
        (item.kind == ai::SensitiveKind::kept ? kept : sensitive).insert(std::move(item.text));
    sensitive.unite(modelItems(ai::firstCharacters(head, kExcerptLength), context));
    head.clear();
    if (sensitive.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No personal information found to redact."));

    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("redacted"), QStringLiteral("txt"));
    const qsizetype found = sensitive.size();
    ai::TextRedactor redactor(std::move(sensitive), std::move(kept));
    source.forEachPiece([&](QStringView piece) { writer.write(redactor.add(piece).toUtf8()); });
    writer.write(redactor.finish().toUtf8());
    // Nothing is kept when a string of the set is still there.
    if (!redactor.verified())
        throw OperationError::failedBecause(kStage, QStringLiteral("Redaction verification failed."));
    context.throwIfCancelled();
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Redacted ") + quantity(found, u"item") + QStringLiteral(" from ") +
                      input.fileName());
    return OutputFile::primary(path);
}

}  // namespace

FileResult AISmartRedactOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    const QString name = input.fileName();
    context.setStatus(QStringLiteral("Scanning ") + name + QStringLiteral(" for personal info…"));
    const QString extension = QFileInfo(input.path()).suffix().toLower();
    const bool isPdf = extension == QLatin1String("pdf");
    const bool isPicture = ai::readableImageExtensions().contains(extension);

    // A plain-text file is redacted whole, however long, as the one decoder reads it.
    if (ai::readsAsPlainText(input.path())) {
        const TextSource source(input, context);
        FileResult made = redactTextDocument(input, source, context);
        if (const QString note = source.encodingNote(); !note.isEmpty()) made.notes.append(note);
        return made;
    }

    std::optional<Picture> picture;
    std::optional<QString> text;
    if (isPicture) {
        picture = readPicture(input, context);
        if (!picture->lines.isEmpty()) text = runningText(picture->lines);
    } else {
        text = documentTextOf(input, context);
    }
    // A PDF's pages are each read on their own below: one whose first page shows nothing may
    // still hold text further on. A document read whole that holds no text says so, as a text
    // file does, whichever reader read it.
    if ((!text || (isPicture && text->isEmpty())) && !isPdf) throw TextSource::couldNotRead(input);
    if (!isPdf && !isPicture)
        return redactTextDocument(input, TextSource(input, std::move(*text), context), context);

    const QString content = composed(text.value_or(QString()));
    text.reset();
    QSet<QString> sensitive = composedSet(ai::detectSensitiveData(content, true, &context));
    sensitive.unite(modelItems(content, context));
    if (isPdf) return redactPdf(input, sensitive, !content.isEmpty(), context);
    if (sensitive.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No personal information found to redact."));
    return redactPicture(input, *picture, sensitive, context);
}

}  // namespace zintu
