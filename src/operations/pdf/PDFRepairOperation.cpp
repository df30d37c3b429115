#include "PDFRepairOperation.h"

#include "OperationError.h"
#include "PdfHelpers.h"
#include "QpdfSupport.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QUrl>

namespace zintu {

namespace {

// Decoded page content beyond this is not a page anyone drew.
constexpr size_t kContentLimit = 256u << 20;

std::vector<QPDFObjectHandle> contentStreams(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) return {contents};
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray()) {
        for (QPDFObjectHandle item : contents.aitems()) {
            if (item.isStream()) streams.push_back(item);
        }
    }
    return streams;
}

bool isRectangle(QPDFObjectHandle box) {
    if (!box.isArray() || box.getArrayNItems() != 4) return false;
    for (QPDFObjectHandle item : box.aitems()) {
        if (!item.isNumber()) return false;
    }
    return true;
}

// Makes one page fit to copy: a media box it can be shown in and content that parses to the end.
// False when the page is not a page at all.
bool salvagePage(QPDF& source, QPDFObjectHandle page) {
    if (!page.isDictionary()) return false;
    if (!isRectangle(page.getKey("/MediaBox"))) {
        // Readers take US Letter for a page that names no size.
        page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 612 792]"));
    }
    if (page.hasKey("/CropBox") && !isRectangle(page.getKey("/CropBox"))) page.removeKey("/CropBox");

    const std::vector<QPDFObjectHandle> streams = contentStreams(page);
    std::string content;
    bool decoded = true;
    for (QPDFObjectHandle stream : streams) {
        if (!pdf::decodeStream(stream, content, kContentLimit)) {
            decoded = false;
            break;
        }
        content += '\n';
    }
    std::string salvaged;
    const bool changed = salvageContent(content, salvaged);
    if (decoded && !changed) return true;
    // The streams of a page's content form one sequence of operators, so a repaired content
    // replaces them all with one stream.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&source, changed ? salvaged : content));
    return true;
}

}  // namespace

bool salvageContent(const std::string& content, std::string& salvaged) {
    auto input = std::make_shared<BufferInputSource>("content", content);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();

    size_t good = 0;  // end of the last whole operator
    int nesting = 0;  // arrays and dictionaries open
    bool inInlineImage = false;
    int saveDepth = 0, saveDepthAtGood = 0;
    bool inText = false, inTextAtGood = false;
    bool complete = false;
    while (true) {
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
        const auto type = token.getType();
        if (type == QPDFTokenizer::tt_eof) {
            complete = nesting == 0 && !inInlineImage;
            break;
        }
        if (type == QPDFTokenizer::tt_bad) break;
        if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open) ++nesting;
        if (type == QPDFTokenizer::tt_array_close || type == QPDFTokenizer::tt_dict_close) {
            if (--nesting < 0) break;
        }
        if (type != QPDFTokenizer::tt_word || nesting != 0) continue;

        const std::string& word = token.getValue();
        if (word == "true" || word == "false" || word == "null") continue;
        if (word == "BI") {
            inInlineImage = true;
            continue;
        }
        if (word == "ID") {
            char separator = 0;  // the one white-space byte between ID and the image data
            input->read(&separator, 1);
            tokenizer.expectInlineImage(input);
            continue;
        }
        if (inInlineImage && word != "EI") continue;
        inInlineImage = false;
        if (word == "q") ++saveDepth;
        if (word == "Q" && saveDepth > 0) --saveDepth;
        if (word == "BT") inText = true;
        if (word == "ET") inText = false;
        good = static_cast<size_t>(input->tell());
        saveDepthAtGood = saveDepth;
        inTextAtGood = inText;
    }
    if (complete) return false;

    salvaged = content.substr(0, std::min(good, content.size()));
    salvaged += '\n';
    if (inTextAtGood) salvaged += "ET\n";
    for (int i = 0; i < saveDepthAtGood; ++i) salvaged += "Q\n";
    return true;
}

OperationMetadata PDFRepairOperation::metadata() {
    return {QStringLiteral("pdf.repair"), QStringLiteral("Repair PDF"), QStringLiteral("bandage"),
            OperationCategory::pdf,
            {QStringLiteral("repair pdf"), QStringLiteral("fix pdf"), QStringLiteral("rebuild pdf"),
             QStringLiteral("recover pdf")}};
}

bool PDFRepairOperation::canRun(const InputList& inputs) { return acceptsPDFs(inputs); }

OutputFile PDFRepairOperation::process(const InputFile& input, OperationContext& context) {
    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
    const std::vector<QPDFObjectHandle> pages = opened.pdf ? pdf::pagesOf(*opened.pdf) : std::vector<QPDFObjectHandle>{};
    if (pages.empty()) {
        throw OperationError::readFailed(input.url, QStringLiteral("Couldn't open the PDF, even leniently."));
    }

    auto repaired = pdf::newEmptyPdf();
    for (QPDFObjectHandle page : pages) {
        context.throwIfCancelled();
        try {
            if (!salvagePage(*opened.pdf, page)) continue;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            continue;  // a page that cannot be read at all is left out
        }
        pdf::appendPageCopy(*repaired, page);
    }
    if (pdf::pagesOf(*repaired).empty()) {
        throw OperationError::engineFailed(QStringLiteral("repair"), QStringLiteral("No readable pages."));
    }

    const QString path = pdf::writePdf(*repaired, pdf::outputFolderFor(input, context), pdf::stemOf(input),
                                       QStringLiteral("repaired"), context,
                                       QStringLiteral("Couldn't create PDF context"), [](QPDFWriter& writer) {
                                           writer.setDecodeLevel(qpdf_dl_generalized);
                                           writer.setCompressStreams(true);
                                       });
    context.setStatus(QStringLiteral("Repaired ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
