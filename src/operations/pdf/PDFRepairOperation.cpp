#include "operations/pdf/PDFRepairOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OperationRunner.h"
#include "framework/OutputNaming.h"
#include "framework/SpillFile.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QFile>
#include <QSet>
#include <QUrl>

#include <cctype>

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

enum class Salvage { notAPage, intact, cutShort, undecodable };

// Makes one page fit to copy: a media box it can be shown in and content that parses to the end.
// Content that does not decode is cut back to what decoded before the damage (nothing, for a
// filter qpdf does not know).
Salvage salvagePage(QPDF& source, QPDFObjectHandle page) {
    if (!page.isDictionary()) return Salvage::notAPage;
    // Boxes a page inherits are its own by now (the page tree was rebuilt as it was opened), so
    // a page without one names no size.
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
    if (decoded && !changed) return Salvage::intact;
    // The streams of a page's content form one sequence of operators, so a repaired content
    // replaces them all with one stream.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&source, changed ? salvaged : content));
    return decoded ? Salvage::cutShort : Salvage::undecodable;
}

// "page 3", "pages 2, 5 and 9" (the first few, then a count).
QString pageList(const QList<int>& pages) {
    constexpr qsizetype kShown = 8;
    QStringList numbers;
    for (qsizetype i = 0; i < std::min(pages.size(), kShown); ++i) numbers.append(QString::number(pages[i]));
    QString text = pages.size() == 1 ? QStringLiteral("page ") : QStringLiteral("pages ");
    if (pages.size() > kShown) {
        return text + numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") +
               QString::number(pages.size() - kShown) + QStringLiteral(" more");
    }
    const QString last = numbers.takeLast();
    return text +
           (numbers.isEmpty() ? last : numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

struct FoundObject {
    long long number = 0;
    long long generation = 0;
    bool catalog = false;
    bool page = false;
};

bool isDelimiter(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '/' || c == '<' || c == '>' ||
           c == '[' || c == ']' || c == '(' || c == ')' || c == '\0';
}

// "N G obj" headers in the bytes, with whether each object says it is the catalog or a page.
// A byte-level scan: it finds what a file whose trailer and cross-reference table are gone still holds.
std::vector<FoundObject> scanObjects(QByteArrayView data) {
    std::vector<FoundObject> found;
    qsizetype at = 0;
    while ((at = data.indexOf(QByteArrayView(" obj"), at)) >= 0) {
        const qsizetype header = at;
        at += 4;
        if (at < data.size() && !isDelimiter(data[at])) continue;
        // Backwards over "<number> <generation>".
        qsizetype i = header;
        const auto digitsBefore = [&](qsizetype end) {
            qsizetype begin = end;
            while (begin > 0 && std::isdigit(static_cast<unsigned char>(data[begin - 1])) && end - begin < 10)
                --begin;
            return begin;
        };
        const qsizetype genBegin = digitsBefore(i);
        if (genBegin == i || genBegin == 0 || data[genBegin - 1] != ' ') continue;
        const qsizetype numBegin = digitsBefore(genBegin - 1);
        if (numBegin == genBegin - 1 || (numBegin > 0 && !isDelimiter(data[numBegin - 1]))) continue;
        FoundObject object;
        object.number = data.sliced(numBegin, genBegin - 1 - numBegin).toLongLong();
        object.generation = data.sliced(genBegin, i - genBegin).toLongLong();
        if (object.number < 1) continue;

        const qsizetype next = data.indexOf(QByteArrayView(" obj"), at);
        const QByteArrayView body =
            data.sliced(at, std::min<qsizetype>(next < 0 ? data.size() - at : next - at, 4096));
        for (qsizetype type = body.indexOf(QByteArrayView("/Type")); type >= 0;
             type = body.indexOf(QByteArrayView("/Type"), type + 5)) {
            qsizetype v = type + 5;
            while (v < body.size() &&
                   (body[v] == ' ' || body[v] == '\r' || body[v] == '\n' || body[v] == '\t'))
                ++v;
            const QByteArrayView rest = body.sliced(v);
            const auto named = [&](QByteArrayView name) {
                return rest.startsWith(name) &&
                       (rest.size() == name.size() || isDelimiter(rest[name.size()]));
            };
            if (named("/Catalog")) object.catalog = true;
            if (named("/Page")) object.page = true;
        }
        found.push_back(object);
    }
    return found;
}

// Opens a file whose trailer is lost: a copy of it with a new trailer appended, naming the last
// catalog it holds or, failing that, a new catalog over every page object found. The copy is a
// spill beside the output, in `folder`, and lives as long as the returned document.
struct RebuiltPdf {
    pdf::OpenedPdf opened;
    std::unique_ptr<SpillFile> copy;
};

RebuiltPdf openWithNewTrailer(const QString& path, const QString& folder) {
    RebuiltPdf result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return result;
    const uchar* mapped = file.map(0, file.size());
    if (!mapped) return result;
    const std::vector<FoundObject> objects =
        scanObjects(QByteArrayView(reinterpret_cast<const char*>(mapped), file.size()));
    long long size = 1;
    const FoundObject* catalog = nullptr;
    std::vector<const FoundObject*> pages;
    for (const FoundObject& object : objects) {
        size = std::max(size, object.number + 1);
        if (object.catalog) catalog = &object;
        if (object.page) pages.push_back(&object);
    }
    if (objects.empty() || size > 10'000'000) return result;

    const auto attempt = [&](const QByteArray& tail) -> bool {
        auto copy = std::make_unique<SpillFile>(folder, folder);
        copy->append(mapped, size_t(file.size()));
        copy->append(tail.constData(), size_t(tail.size()));
        pdf::OpenedPdf opened = pdf::tryOpenPdf(copy->openablePath());
        if (!opened.pdf || opened.tree.pages.empty()) return false;
        result.copy = std::move(copy);
        result.opened = std::move(opened);
        return true;
    };
    bool found = false;
    if (catalog) {
        found = attempt("\ntrailer\n<< /Size " + QByteArray::number(size) + " /Root " +
                        QByteArray::number(catalog->number) + ' ' + QByteArray::number(catalog->generation) +
                        " R >>\n%%EOF\n");
    }
    if (!found && !pages.empty()) {
        // Later revisions of a page come later in the file; the last header of each number wins.
        QByteArray kids;
        QSet<long long> seen;
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
            if (seen.contains((*it)->number)) continue;
            seen.insert((*it)->number);
            kids.prepend(QByteArray::number((*it)->number) + ' ' + QByteArray::number((*it)->generation) +
                         " R ");
        }
        const QByteArray root = QByteArray::number(size), tree = QByteArray::number(size + 1);
        attempt("\n" + root + " 0 obj\n<< /Type /Catalog /Pages " + tree + " 0 R >>\nendobj\n" + tree +
                " 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(seen.size()) +
                " >>\nendobj\ntrailer\n<< /Size " + QByteArray::number(size + 2) + " /Root " + root +
                " 0 R >>\n%%EOF\n");
    }
    return result;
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

ZINTU_OPERATION(PDFRepairOperation){
    .id = QStringLiteral("pdf.repair"),
    .title = QStringLiteral("Repair PDF"),
    .icon = QStringLiteral("bandage"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("repair pdf"), QStringLiteral("fix pdf"), QStringLiteral("rebuild pdf"),
                 QStringLiteral("recover pdf")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
};

RepairOutcome repairPDF(const InputFile& input, OperationContext& context) {
    pdf::OpenedPdf opened = pdf::tryOpenPdf(input.path());
    // A file locked by a password is not damaged: rebuilding it would find nothing it could read.
    if (opened.status == pdf::OpenStatus::needsPassword) pdf::throwIfNotOpened(opened, input);
    const bool readable = opened.pdf != nullptr;
    RebuiltPdf rebuilt;  // holds the copy the document reads from until the output is written
    if (opened.status == pdf::OpenStatus::unreadable || (opened.pdf && opened.tree.pages.empty())) {
        rebuilt = openWithNewTrailer(input.path(), context.outputFolderFor(input));
        if (rebuilt.opened.pdf) opened = std::move(rebuilt.opened);
    }
    const std::vector<QPDFObjectHandle>& pages = opened.tree.pages;
    if (pages.empty()) {
        if (readable) throw OperationError::unsupportedInput(pdf::noPagesText(input.fileName()));
        throw OperationError::readFailed(input.url, QStringLiteral("Couldn't open the PDF, even leniently."));
    }

    RepairOutcome outcome;
    const pdf::PageTree& tree = opened.tree;
    if (tree.damaged()) outcome.notes.append(QStringLiteral("rebuilt its damaged page tree"));
    if (tree.notPages > 0) {
        outcome.notes.append(QStringLiteral("left out ") + quantity(tree.notPages, u"entry", u"entries") +
                             QStringLiteral(" of it that weren't pages"));
    }

    std::vector<QPDFObjectHandle> kept;
    QList<int> cutShort, undecodable, unreadable;
    for (size_t i = 0; i < pages.size(); ++i) {
        context.throwIfCancelled();
        const int number = static_cast<int>(i) + 1;
        Salvage salvage = Salvage::notAPage;
        try {
            salvage = salvagePage(*opened.pdf, pages[i]);
        } catch (const std::exception&) {
            // A page that cannot be read at all is left out.
        }
        if (salvage == Salvage::notAPage) {
            unreadable.append(number);
            continue;
        }
        if (salvage == Salvage::cutShort) cutShort.append(number);
        if (salvage == Salvage::undecodable) undecodable.append(number);
        kept.push_back(pages[i]);
    }
    auto repaired = pdf::newEmptyPdf();
    const qsizetype copied = pdf::appendPageCopies(*repaired, kept);
    if (copied == 0) {
        throw OperationError::engineFailed(QStringLiteral("repair"), QStringLiteral("No readable pages."));
    }
    const qsizetype notCopied = static_cast<qsizetype>(kept.size()) - copied;
    if (!unreadable.isEmpty() || notCopied > 0) {
        const qsizetype lost = unreadable.size() + notCopied;
        outcome.notes.append(QStringLiteral("left out ") + quantity(lost, u"unreadable page"));
    }
    if (!undecodable.isEmpty())
        outcome.notes.append(QStringLiteral("dropped content it couldn't decode from ") +
                             pageList(undecodable));
    if (!cutShort.isEmpty())
        outcome.notes.append(QStringLiteral("cut damaged content short on ") + pageList(cutShort));

    const QString path =
        pdf::writePdf(*repaired, context.outputFolderFor(input), OutputNaming::stem(input.path()),
                      QStringLiteral("repaired"), context, QStringLiteral("Couldn't create PDF context"),
                      {.configure =
                           [](QPDFWriter& writer) {
                               writer.setDecodeLevel(qpdf_dl_generalized);
                               writer.setCompressStreams(true);
                           },
                       .progress = &context.progress()});
    context.setStatus(QStringLiteral("Repaired ") + input.fileName());
    outcome.output = OutputFile::primary(path);
    return outcome;
}

FileResult PDFRepairOperation::process(const InputFile& input, OperationContext& context) {
    const RepairOutcome outcome = repairPDF(input, context);
    FileResult made = outcome.output;
    if (!outcome.notes.isEmpty())
        made.notes.append(input.fileName() + QStringLiteral(": ") + outcome.notes.join(QStringLiteral("; ")) +
                          u'.');
    return made;
}

// What a repair left out or rebuilt is said, never only done.
void PDFRepairOperation::summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                                   const QStringList& notes) const {
    if (!result.summary)
        result.summary = QStringLiteral("Repaired ") + quantity(result.outputs.size(), u"file") + u'.';
    OperationRunner::noteSummary(result, leftOut, notes);
}

}  // namespace zintu
