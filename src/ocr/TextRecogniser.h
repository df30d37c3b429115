#pragma once

// Printed text read off page bitmaps with Tesseract, in the languages of the user interface that
// are installed.

#include "framework/OperationContext.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tesseract {
class TessBaseAPI;
class ResultIterator;
}  // namespace tesseract

namespace zintu {

// The resolution the recogniser takes the bitmaps it reads to have, in pixels per inch; pages
// drawn for it are best drawn at it.
inline constexpr double kRecognitionDpi = 200;

// Boxes are fractions of the page as shown upright: x, y, width and height from 0 to 1, the
// origin at the lower left corner.
struct RecognisedWord {
    QString text;
    QRectF box;
};

struct RecognisedLine {
    QString text;  // never empty
    QRectF box;
    // The line's words in reading order; a line without them is laid out as one word.
    QList<RecognisedWord> words;
};

// A paragraph as the page's layout shows it: its lines in reading order, and whether it is an
// item of a list (its first word then the item's marker, such as "•" or "2.").
struct RecognisedParagraph {
    QList<RecognisedLine> lines;
    bool listItem = false;
};

// A block of the page's layout: a column of text, a heading, a caption, in reading order.
struct RecognisedBlock {
    bool heading = false;
    QList<RecognisedParagraph> paragraphs;
};

// The languages text is recognised in, as the recogniser names them ("deu+eng"): those of the
// user interface that are installed, then English. Empty when not even English is installed.
std::string recognitionLanguages();

// A text recogniser for one thread at a time.
class TextRecogniser {
public:
    // Throws engineFailed when the languages cannot be loaded.
    TextRecogniser();
    ~TextRecogniser();
    TextRecogniser(const TextRecogniser&) = delete;
    TextRecogniser& operator=(const TextRecogniser&) = delete;

    // The lines read off a page bitmap shown upright, in reading order; nothing when the page
    // could not be read. Throws CancellationError once `context` is cancelled, even mid-page.
    std::optional<QList<RecognisedLine>> recognizePageText(const QImage& page,
                                                           const OperationContext& context);

    // The page's blocks and paragraphs, with their lines; blocks with no word are left out.
    // Nothing when the page could not be read; CancellationError as above.
    std::optional<QList<RecognisedBlock>> recognizePageLayout(const QImage& page,
                                                              const OperationContext& context);

private:
    // Reads `gray` (kept alive by the caller until the results are taken) and calls `take` with
    // the results' iterator, which may be null. False when the page could not be read.
    bool recognise(const QImage& gray, const OperationContext& context,
                   const std::function<void(tesseract::ResultIterator*)>& take);

    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

}  // namespace zintu
