/*
 * Loads and rewrites the title, author, subject and keywords of a single PDF, keeping the Info
 * dictionary and the XMP packet in step. makeConfig fills the form from Info alone; after editing,
 * run hands the values to writePDFMetadata, which updates Info, rebuilds the packet through
 * updatedXmp and writes a new file. A PDF that does not open leaves the form empty on loading but
 * raises an error on writing.
 */
#include "operations/pdf/PDFMetadataOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "platform/Bookmark.h"
#include "platform/LocalNames.h"
#include "platform/SafeXmlDom.h"

#include <QDomDocument>
#include <QFileInfo>

namespace zintu {

namespace {

const QString kRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString kDc = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kPdf = QStringLiteral("http://ns.adobe.com/pdf/1.3/");
const QString kXml = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// 16 MiB, the limit handed to decodeStream for an existing packet. When decoding fails, the packet
// counts as absent and a fresh one is built.
constexpr size_t kXmpLimit = 16u << 20;

// Matches tabs and the Unicode space separators, no-break space included. Line breaks are control
// characters, so they do not count, unlike with QChar::isSpace.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimmedBlanks(const QString& text) {
    // The range is half open: text made only of blanks moves `begin` up to `end` and gives an
    // empty string.
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// The smallest packet updatedXmp can build on: an rdf:RDF element with nothing in it. It has to
// stay well-formed, because the result of parsing it is not checked.
const QByteArray kFreshPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// Gives the first rdf:RDF element at any depth, or a null element when there is none; updatedXmp
// relies on that null to reject XML that is not XMP.
QDomElement rdfRoot(QDomDocument& document) {
    return document.elementsByTagNameNS(kRdf, QStringLiteral("RDF")).item(0).toElement();
}

// <dc:title><rdf:Alt><rdf:li xml:lang="x-default">text</rdf:li></rdf:Alt></dc:title> and its kin.
QDomElement container(QDomDocument& document, const QString& ns, const QString& name, const QString& kind,
                      const QStringList& values, bool languageAlternative) {
    QDomElement property = document.createElementNS(ns, name);
    QDomElement list = document.createElementNS(kRdf, QStringLiteral("rdf:") + kind);
    for (const QString& value : values) {
        QDomElement item = document.createElementNS(kRdf, QStringLiteral("rdf:li"));
        // XMP stores title and description as language alternatives, whose default entry is marked
        // x-default; creator and subject are plain lists without a language.
        if (languageAlternative)
            item.setAttributeNS(kXml, QStringLiteral("xml:lang"), QStringLiteral("x-default"));
        // A text node lets the serializer escape characters such as & and <, so values need no
        // escaping beforehand.
        item.appendChild(document.createTextNode(value));
        list.appendChild(item);
    }
    property.appendChild(list);
    return property;
}

}  // namespace

QStringList normalizedKeywords(const QString& text) {
    QStringList keywords;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only pieces of zero length, so a piece of blanks is caught after
        // trimming: "a, ,b c," gives "a" and "b c".
        const QString keyword = trimmedBlanks(piece);
        if (!keyword.isEmpty()) keywords.append(keyword);
    }
    return keywords;
}

QByteArray updatedXmp(const QByteArray& existing, const QString& title, const QString& author,
                      const QString& subject, const QStringList& keywords) {
    QDomDocument document;
    // A packet that cannot be read, or declares a document type, is replaced.
    const bool usable = !existing.isEmpty() && readXmlDom(document, existing) && !rdfRoot(document).isNull();
    // XML that parses but holds no rdf:RDF is replaced as well. From here on `rdf` is a real
    // element in either case.
    if (!usable) readXmlDom(document, kFreshPacket);
    QDomElement rdf = rdfRoot(document);

    const QList<QPair<QString, QString>> replaced{{kDc, QStringLiteral("title")},
                                                  {kDc, QStringLiteral("creator")},
                                                  {kDc, QStringLiteral("description")},
                                                  {kDc, QStringLiteral("subject")},
                                                  {kPdf, QStringLiteral("Keywords")}};
    // A packet may spread its properties over several rdf:Description elements, so each one is
    // cleared; a value left in one of them would contradict the new one. Properties outside the
    // list above are kept.
    const QDomNodeList descriptions = rdf.elementsByTagNameNS(kRdf, QStringLiteral("Description"));
    for (int i = 0; i < descriptions.size(); ++i) {
        QDomElement description = descriptions.item(i).toElement();
        for (const auto& [ns, name] : replaced) {
            // RDF allows a simple property to be written as an attribute of the description or as
            // a child element, so both forms are removed.
            description.removeAttributeNS(ns, name);
            // Matches are gathered first and removed afterwards, because a removed node no longer
            // has a next sibling and the walk would stop early.
            QList<QDomNode> stale;
            for (QDomNode child = description.firstChild(); !child.isNull(); child = child.nextSibling()) {
                if (child.namespaceURI() == ns && child.localName() == name) stale.append(child);
            }
            for (QDomNode& node : stale) description.removeChild(node);
        }
    }

    // The new values go into a description of their own. An empty field adds no property, and
    // since the old one is already gone, clearing a field in the form removes it from the packet.
    QDomElement description = document.createElementNS(kRdf, QStringLiteral("rdf:Description"));
    // An empty rdf:about stands for the document that contains the packet.
    description.setAttributeNS(kRdf, QStringLiteral("rdf:about"), QString());
    if (!title.isEmpty())
        description.appendChild(
            container(document, kDc, QStringLiteral("dc:title"), QStringLiteral("Alt"), {title}, true));
    // The author text becomes one list entry and is not split: "A, B" stays a single creator.
    if (!author.isEmpty())
        description.appendChild(
            container(document, kDc, QStringLiteral("dc:creator"), QStringLiteral("Seq"), {author}, false));
    if (!subject.isEmpty()) {
        description.appendChild(container(document, kDc, QStringLiteral("dc:description"),
                                          QStringLiteral("Alt"), {subject}, true));
    }
    if (!keywords.isEmpty()) {
        // Keywords are stored twice, as separate dc:subject items and as one pdf:Keywords string:
        // "a" and "b" give two items and the text "a, b".
        description.appendChild(
            container(document, kDc, QStringLiteral("dc:subject"), QStringLiteral("Bag"), keywords, false));
        QDomElement joined = document.createElementNS(kPdf, QStringLiteral("pdf:Keywords"));
        joined.appendChild(document.createTextNode(keywords.join(QStringLiteral(", "))));
        description.appendChild(joined);
    }
    rdf.appendChild(description);
    // An indent of -1 adds no whitespace at all, so text values come out unchanged.
    return document.toByteArray(-1);
}

// At most one input is accepted because the form holds the values of one document, and makeConfig
// reads just the first.
ZINTU_OPERATION(PDFMetadataOperation){
    .id = QStringLiteral("pdf.metadata"),
    .title = QStringLiteral("Edit PDF Metadata"),
    .icon = QStringLiteral("tag"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("pdf metadata"), QStringLiteral("title author"),
                 QStringLiteral("document properties"), QStringLiteral("pdf info")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .maximum = 1},
    .view = ZINTU_VIEW("PDFMetadataConfigView"),
    .badConfigReason = QStringLiteral("Metadata needs a single PDF."),
};

std::unique_ptr<PDFMetadataConfig> PDFMetadataOperation::makeConfig(const InputList& inputs) {
    auto config = std::make_unique<PDFMetadataConfig>();
    if (!inputs.isEmpty()) {
        // Access to the file has to be held for as long as loadPDFMetadata reads it; it ends with
        // this block.
        const ScopedAccess access(inputs.first().path());
        loadPDFMetadata(inputs.first().path(), *config);
    }
    return config;
}

void loadPDFMetadata(const QString& path, PDFMetadataConfig& config) {
    pdf::OpenedPdf opened = pdf::tryOpenPdf(path);
    if (!opened.pdf) return;
    try {
        QPDFObjectHandle info = opened.pdf->getTrailer().getKey("/Info");
        // Without an Info dictionary the fields keep their present values; the XMP packet is not
        // consulted.
        if (!info.isDictionary()) return;
        config.title = pdf::textOf(info.getKey("/Title"));
        config.author = pdf::textOf(info.getKey("/Author"));
        config.subject = pdf::textOf(info.getKey("/Subject"));
        config.keywords = pdf::textOf(info.getKey("/Keywords"));
    } catch (const std::exception&) {
        // What could be read stays.
    }
}

OutputFile writePDFMetadata(const InputFile& input, const PDFMetadataConfig& config,
                            OperationContext& context) {
    // The same copies feed both Info and the XMP packet, so the two cannot end up with different
    // values.
    const QString title = config.title, author = config.author, subject = config.subject;
    const QStringList keywords = normalizedKeywords(config.keywords);

    pdf::OpenedPdf opened = pdf::openPdfOrThrow(input);
    std::unique_ptr<QPDF>& document = opened.pdf;
    pdf::readingPdf(input, [&] {
        QPDFObjectHandle trailer = document->getTrailer();
        QPDFObjectHandle info = trailer.getKey("/Info");
        if (!info.isDictionary()) {
            // PDF requires the trailer's Info entry to be an indirect reference, so a new
            // dictionary is made an indirect object before it is linked.
            info = document->makeIndirectObject(QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        }
        // Every other entry (creator, producer, dates) stays as it was.
        info.replaceKey("/Title", pdf::textString(title));
        // These keys are set even when a field is empty, whereas updatedXmp leaves the property
        // out.
        info.replaceKey("/Author", pdf::textString(author));
        info.replaceKey("/Subject", pdf::textString(subject));
        info.replaceKey("/Keywords", pdf::textString(keywords.join(QStringLiteral(", "))));

        // Readers that prefer the XMP packet must see the same values.
        QPDFObjectHandle root = document->getRoot();
        QPDFObjectHandle metadata = root.getKey("/Metadata");
        std::string existing;
        // A failed decode may leave partial data behind; clearing it makes updatedXmp start from
        // the fresh packet.
        if (!metadata.isStream() || !pdf::decodeStream(metadata, existing, kXmpLimit)) existing.clear();
        const QByteArray packet =
            updatedXmp(QByteArray::fromStdString(existing), title, author, subject, keywords);
        if (metadata.isStream()) {
            // Replacing the data in place keeps the stream object that the catalog already refers
            // to. The null filter and parameters declare the new data uncompressed, whatever the
            // old stream used.
            metadata.replaceStreamData(packet.toStdString(), QPDFObjectHandle::newNull(),
                                       QPDFObjectHandle::newNull());
        } else {
            metadata = document->makeIndirectObject(
                QPDFObjectHandle::newStream(document.get(), packet.toStdString()));
            // A new stream is recognised as metadata only with this type and subtype, and is
            // reachable only once the catalog links to it.
            metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
            metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
            root.replaceKey("/Metadata", metadata);
        }
    });
    const QString path = pdf::writePdf(*document, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("metadata"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    return OutputFile::primary(path);
}

OperationResult PDFMetadataOperation::run(const InputList& inputs, PDFMetadataConfig& config,
                                          OperationContext& context) {
    OperationResult result;
    // The descriptor's reason text is passed along for inputs that are not a single PDF. The
    // summary below depends on this output having been appended.
    result.outputs.append(
        pdf::withSinglePdf(inputs, context, descriptor.badConfigReason,
                           [&](const InputFile& input) { return writePDFMetadata(input, config, context); }));
    result.summary =
        QStringLiteral("Updated metadata for ") + fileNameOf(result.outputs.first().path()) + u'.';
    return result;
}

}  // namespace zintu
