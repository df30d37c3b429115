/*
 * Runs Tesseract over a grayscale copy of a page and turns its result iterator into lines, or into
 * blocks and paragraphs of lines. Both public readers go through recognise, which lends the
 * iterator to a callback and clears the results once that returns, so whatever is kept must be
 * copied out inside it. LineGatherer walks the words for both; the layout reader adds a hook that
 * starts blocks and paragraphs between lines. The language list is worked out once per process,
 * while each recogniser loads its own engine and reuses it from page to page.
 */
#include "ocr/TextRecogniser.h"

#include "framework/OperationError.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QLocale>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace zintu {

namespace {

QString recognitionFailedText() { return QStringLiteral("No text recognition language is installed."); }

// The recogniser splits the work on each line between OpenMP threads that wait for each other by
// spinning; with a page per processor already being read, they only take time from the other
// pages. So every parallel region of the process runs on its own thread alone (the OpenMP
// runtime comes with a recogniser built with it; looked up so that one built without needs none).
void readPagesSingleThreaded() {
    // Recognisers may be constructed on several threads at once; the first makes the setting while
    // the others wait.
    static std::once_flag once;
    std::call_once(once, [] {
        using SetMaxActiveLevels = void (*)(int);
        if (void* found = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))
            reinterpret_cast<SetMaxActiveLevels>(found)(0);
    });
}

// The recogniser's name of the language `locale` is written in; empty for none.
std::string recogniserCode(const QLocale& locale) {
    // Tesseract tells Chinese and Serbian apart by script and files Bokmål under "nor". The rest
    // follow the three-letter terminology codes, so German is "deu"; a language without such a
    // code gives an empty string, which the caller skips.
    switch (locale.language()) {
        case QLocale::AnyLanguage:
        case QLocale::C:
            return {};
        case QLocale::Chinese:
            return locale.script() == QLocale::TraditionalHanScript ? "chi_tra" : "chi_sim";
        case QLocale::NorwegianBokmal:
            return "nor";
        case QLocale::Serbian:
            return locale.script() == QLocale::LatinScript ? "srp_latn" : "srp";
        default:
            return QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T).toStdString();
    }
}

}  // namespace

std::string recognitionLanguages() {
    // The answer, even an empty one, is kept for the life of the process: a language installed or
    // a locale changed later is not noticed.
    static const std::string languages = [] {
        std::vector<std::string> installed;
        {
            tesseract::TessBaseAPI probe;
            if (probe.Init(nullptr, "eng") != 0) return std::string();
            probe.GetAvailableLanguagesAsVector(&installed);
            probe.End();
        }
        std::string chosen;
        for (const QString& name : QLocale().uiLanguages()) {
            const std::string code = recogniserCode(QLocale(name));
            // English is left out here because it is appended at the end. The '+' in the search
            // marks the end of a code, so "srp" is not taken as present in "srp_latn+". User
            // interface languages de-DE, de and en-US, with German installed, give "deu+eng".
            if (code.empty() || code == "eng" ||
                std::find(installed.begin(), installed.end(), code) == installed.end() ||
                chosen.find(code + '+') != std::string::npos)
                continue;
            chosen += code + '+';
        }
        return chosen + "eng";
    }();
    return languages;
}

TextRecogniser::TextRecogniser() : m_api(std::make_unique<tesseract::TessBaseAPI>()) {
    readPagesSingleThreaded();
    const std::string languages = recognitionLanguages();
    // On a throw the destructor does not run, but m_api still frees the engine.
    if (languages.empty() || m_api->Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) != 0)
        throw OperationError::engineFailed(QStringLiteral("text recognition"), recognitionFailedText());
    // Its notes on each page are of no use to anyone reading ours.
    m_api->SetVariable("debug_file", "/dev/null");
    // Automatic segmentation finds the blocks and paragraphs recognizePageLayout asks for. It is
    // set after Init, as is the variable above.
    m_api->SetPageSegMode(tesseract::PSM_AUTO);
}

TextRecogniser::~TextRecogniser() { m_api->End(); }

bool TextRecogniser::recognise(const QImage& gray, const OperationContext& context,
                               const std::function<void(tesseract::ResultIterator*)>& take) {
    // Tesseract takes the row length as an int, so a longer row is refused rather than cut short
    // by the cast below.
    if (gray.isNull() || gray.bytesPerLine() > INT_MAX) return false;
    // One byte a pixel matches Grayscale8. The row length is passed separately because QImage pads
    // rows to four bytes: 1001 pixels take 1004.
    m_api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    // The resolution applies to the image just set, so this has to follow SetImage.
    m_api->SetSourceResolution(int(kRecognitionDpi));
    // Clears the page's results on every way out, exceptions included. Declared before the
    // iterator, it is destroyed after it, so the iterator does not outlive the results it points
    // into.
    struct Cleared {
        tesseract::TessBaseAPI& api;
        ~Cleared() { api.Clear(); }
    } cleared{*m_api};

    tesseract::ETEXT_DESC monitor;
    // Tesseract takes a plain function pointer, so the lambda captures nothing and gets the
    // context through cancel_this.
    monitor.cancel = [](void* data, int) {
        return static_cast<const OperationContext*>(data)->isCancelled();
    };
    monitor.cancel_this = const_cast<OperationContext*>(&context);
    const int status = m_api->Recognize(&monitor);
    // Cancellation is checked before the status, so a page broken off midway throws instead of
    // passing for unreadable.
    context.throwIfCancelled();
    if (status != 0) return false;
    const std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    take(it.get());
    return true;
}

namespace {

// Walks the words of a page, gathering them into lines; `opened` is told before each new line
// whether the word also begins a paragraph and a block.
class LineGatherer {
public:
    LineGatherer(tesseract::ResultIterator& it, const QImage& page)
        : m_it(it), m_width(page.width()), m_height(page.height()) {}

    std::optional<QRectF> boxAt(tesseract::PageIteratorLevel level) const {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!m_it.BoundingBox(level, &left, &top, &right, &bottom)) return std::nullopt;
        // Tesseract measures pixels from the top, so y is turned over. On a page of 1000 × 2000,
        // left 100, top 200, right 300 and bottom 240 give x 0.1, y 0.88, width 0.2 and height
        // 0.02.
        return QRectF(left / m_width, 1 - bottom / m_height, (right - left) / m_width,
                      (bottom - top) / m_height);
    }

    // Calls `lineDone` with each finished line and `opening` before each line is begun.
    void walk(const std::function<void(RecognisedLine&&)>& lineDone,
              const std::function<void()>& opening = nullptr) {
        std::optional<RecognisedLine> line;
        const auto closeLine = [&] {
            if (line && !line->words.isEmpty()) lineDone(std::move(*line));
            line.reset();
        };
        // The iterator already stands on the first word, so the body runs before Next. A continue
        // in here still goes through Next and cannot stall.
        do {
            if (m_it.Empty(tesseract::RIL_WORD)) continue;
            // A line whose box was missing is not open, so its next word tries to begin it again.
            if (m_it.IsAtBeginningOf(tesseract::RIL_TEXTLINE) || !line) {
                closeLine();
                const std::optional<QRectF> box = boxAt(tesseract::RIL_TEXTLINE);
                if (!box) continue;
                // The finished line has been handed over by now, so it still goes to the paragraph
                // it belongs to before the hook closes that.
                if (opening) opening();
                line.emplace();
                line->box = *box;
            }
            // The caller owns the returned array. A null one becomes an empty word and is skipped
            // below.
            const std::unique_ptr<const char[]> text(m_it.GetUTF8Text(tesseract::RIL_WORD));
            const QString word = QString::fromUtf8(text.get()).trimmed();
            const std::optional<QRectF> box = boxAt(tesseract::RIL_WORD);
            if (word.isEmpty() || !box) continue;
            if (!line->text.isEmpty()) line->text += u' ';
            line->text += word;
            line->words.append({word, *box});
        } while (m_it.Next(tesseract::RIL_WORD));
        closeLine();
    }

private:
    tesseract::ResultIterator& m_it;
    // Kept as doubles so that dividing whole pixels by them gives fractions.
    double m_width, m_height;
};

}  // namespace

std::optional<QList<RecognisedLine>> TextRecogniser::recognizePageText(const QImage& page,
                                                                       const OperationContext& context) {
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    QList<RecognisedLine> lines;
    const bool read = recognise(gray, context, [&](tesseract::ResultIterator* it) {
        // No iterator leaves the list empty: a page read without text, as opposed to nothing for a
        // page that could not be read.
        if (!it) return;
        LineGatherer(*it, gray).walk([&](RecognisedLine&& line) { lines.append(std::move(line)); });
    });
    if (!read) return std::nullopt;
    return lines;
}

std::optional<QList<RecognisedBlock>> TextRecogniser::recognizePageLayout(const QImage& page,
                                                                          const OperationContext& context) {
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    QList<RecognisedBlock> blocks;
    const bool read = recognise(gray, context, [&](tesseract::ResultIterator* it) {
        if (!it) return;
        // The paragraph and block a line opens are read when it is begun, where the iterator
        // stands on its first word.
        bool first = true;
        RecognisedBlock block;
        RecognisedParagraph paragraph;
        const auto closeParagraph = [&] {
            if (!paragraph.lines.isEmpty()) block.paragraphs.append(std::move(paragraph));
            paragraph = {};
        };
        // The open paragraph is closed first, or the block would be moved away without its last
        // one.
        const auto closeBlock = [&] {
            closeParagraph();
            if (!block.paragraphs.isEmpty()) blocks.append(std::move(block));
            block = {};
        };
        LineGatherer gatherer(*it, gray);
        gatherer.walk([&](RecognisedLine&& line) { paragraph.lines.append(std::move(line)); },
                      [&] {
                          // The first line opens a block wherever the iterator stands, as skipped
                          // words may have come before it. A new block also means a new paragraph.
                          const bool newBlock = first || it->IsAtBeginningOf(tesseract::RIL_BLOCK);
                          const bool newParagraph = newBlock || it->IsAtBeginningOf(tesseract::RIL_PARA);
                          first = false;
                          if (newBlock) {
                              closeBlock();
                              // Set after closeBlock, which resets the block.
                              block.heading = it->BlockType() == tesseract::PT_HEADING_TEXT;
                          } else if (newParagraph) {
                              closeParagraph();
                          }
                          if (newParagraph) {
                              tesseract::ParagraphJustification justification;
                              bool listItem = false, crown = false;
                              int indent = 0;
                              it->ParagraphInfo(&justification, &listItem, &crown, &indent);
                              paragraph.listItem = listItem;
                          }
                      });
        // No later line comes to close the last paragraph and block, so they are closed here.
        closeBlock();
    });
    if (!read) return std::nullopt;
    return blocks;
}

}  // namespace zintu
