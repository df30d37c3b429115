#pragma once

#include "framework/Operation.h"
#include "operations/pdf/PdfTextLayer.h"

#include <QImage>
#include <QList>

#include <memory>
#include <optional>
#include <string>

namespace tesseract {
class TessBaseAPI;
}

namespace zintu {

// Each page read by text recognition and written again as it was, vector content, text and fonts
// kept, as shown upright, with the recognised lines laid over it as invisible text. A page that
// cannot be read is copied without the text layer and named in the result, never left out.
// The files of a batch are done one by one as per-file operations are; the result's summary adds
// which pages got no text layer.
class PDFSearchableOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, OperationContext& context) override;

    // One file; the numbers (from 1) of its pages that could not be recognised and were copied
    // without a text layer go to `withoutText`.
    OutputFile process(const InputFile& input, OperationContext& context, QList<int>* withoutText = nullptr);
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
    std::optional<QList<pdf::RecognisedLine>> recognizePageText(const QImage& page,
                                                                const OperationContext& context);

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

}  // namespace zintu
