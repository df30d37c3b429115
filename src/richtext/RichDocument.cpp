#include "richtext/RichDocument.h"

#include "archive/ArchiveLimits.h"
#include "archive/ZipReader.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "imageio/ImageIO.h"
#include "officetext/DocxNumbering.h"
#include "officetext/DocxText.h"
#include "officetext/OdtHidden.h"
#include "officetext/OfficePackage.h"
#include "officetext/PackageText.h"
#include "platform/LocalNames.h"
#include "platform/OfficeConverter.h"
#include "platform/TempFolders.h"
#include "richtext/PaginatedPDF.h"
#include "richtext/RtfReader.h"
#include "textcodec/CharacterReferences.h"
#include "textcodec/TextDecoding.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <plist/plist.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace zintu {

namespace {

// What one document may bring in: its own file, and the whole of its pictures.
constexpr qint64 kMaxDocumentBytes = qint64(256) << 20;

OperationError couldNotRead(const QString& path) {
    return OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + fileNameOf(path) + u'.');
}

// Styled text whose pictures and style sheets come only from what it was read with: the
// resources of a web archive, or the files in one folder (the office suite's output), loaded while
// that folder is there.
class ConfinedDocument final : public QTextDocument {
public:
    QString folder;  // canonical; empty: no file at all
    QHash<QUrl, QByteArray> archived;

    // Loads every picture the text shows now, so that nothing is read from the folder later.
    void loadPictures() {
        for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat())
                    resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
            }
        }
    }

protected:
    // Also asked by the documents that lay out its pieces, which do not hold its resources.
    QVariant loadResource(int type, const QUrl& name) override {
        if (const auto it = m_loaded.constFind({type, name}); it != m_loaded.constEnd()) return *it;
        QVariant loaded;
        const QByteArray bytes = resourceBytes(name);
        if (bytes.isEmpty()) return loaded;
        if (type == QTextDocument::ImageResource) {
            QByteArray data = bytes;
            QBuffer buffer(&data);
            QImageReader reader(&buffer);
            const QSize size = reader.size();
            if (!size.isValid() || qint64(size.width()) * size.height() > kMaxImagePixels) return loaded;
            const QImage image = reader.read();
            if (image.isNull()) return loaded;
            loaded = image;
        } else if (type == QTextDocument::StyleSheetResource) {
            loaded = decodeText(bytes, TextFallback::windows1252).value_or(QString());
        } else {
            return loaded;
        }
        m_loaded.insert({type, name}, loaded);
        return loaded;
    }

private:
    QHash<std::pair<int, QUrl>, QVariant> m_loaded;

    QByteArray resourceBytes(const QUrl& name) const {
        const QUrl key = name.adjusted(QUrl::RemoveFragment);
        if (const auto it = archived.constFind(key); it != archived.constEnd()) return *it;
        if (folder.isEmpty() || !name.isLocalFile()) return {};
        const QString path = QFileInfo(name.toLocalFile()).canonicalFilePath();
        if (!path.startsWith(folder + u'/')) return {};
        QFile file(path);
        if (file.size() > kMaxDocumentBytes || !file.open(QIODevice::ReadOnly)) return {};
        return file.read(kMaxDocumentBytes);
    }
};

QString stringValue(plist_t dict, const char* key) {
    const plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
}

QByteArray dataValue(plist_t dict, const char* key) {
    const plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_DATA) return {};
    uint64_t length = 0;
    const char* data = plist_get_data_ptr(node, &length);
    return data && length < uint64_t(kMaxDocumentBytes) ? QByteArray(data, qsizetype(length)) : QByteArray();
}

// A web archive: a binary property list whose main resource is the page and whose
// sub-resources are what it shows.
bool readWebArchive(const QString& path, ConfinedDocument& document, const OperationContext* context) {
    const QByteArray bytes = readTextFileBytes(path, kMaxDocumentBytes, context);
    if (bytes.size() < 8 || !plist_is_binary(bytes.constData(), uint32_t(bytes.size()))) return false;
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    const auto freeRoot = qScopeGuard([&] {
        if (root) plist_free(root);
    });
    if (!root || plist_get_node_type(root) != PLIST_DICT) return false;
    const plist_t main = plist_dict_get_item(root, "WebMainResource");
    if (!main || plist_get_node_type(main) != PLIST_DICT) return false;
    const QByteArray page = dataValue(main, "WebResourceData");
    const std::optional<QString> text = decodeDeclaredText(
        page, stringValue(main, "WebResourceTextEncodingName").toLatin1(), TextFallback::windows1252);
    if (!text) return false;

    const plist_t subresources = plist_dict_get_item(root, "WebSubresources");
    if (subresources && plist_get_node_type(subresources) == PLIST_ARRAY) {
        for (uint32_t i = 0, n = plist_array_get_size(subresources); i < n; ++i) {
            const plist_t item = plist_array_get_item(subresources, i);
            if (!item || plist_get_node_type(item) != PLIST_DICT) continue;
            const QUrl url(stringValue(item, "WebResourceURL"));
            if (url.isValid() && !url.isEmpty())
                document.archived.insert(url.adjusted(QUrl::RemoveFragment),
                                         dataValue(item, "WebResourceData"));
        }
    }
    document.setBaseUrl(QUrl(stringValue(main, "WebResourceURL")));
    if (stringValue(main, "WebResourceMIMEType") == u"text/plain")
        document.setPlainText(*text);
    else
        document.setHtml(*text);
    return true;
}

// Why the suite is not given a package that unpacks within its budget, or empty: one that holds
// a workbook, slides or a drawing (whatever its name says) is none of the documents read here, and
// one whose parts together hold more text than the DOCX reader holds would take the suite a minute
// and gigabytes and give back nothing. The suite reads every part (headers, footers, notes,
// comments) and every document embedded in another, so every part is counted, and a chain of
// embedded documents deeper than the count goes is refused rather than given with its text
// uncounted.
QString packageRefusal(const QString& documentPath, const QString& copy,
                       const std::function<void()>& checkCancel) {
    const QString name = fileNameOf(documentPath);
    try {
        const OfficePackage package(copy, QString());
        switch (packageDocument(package)) {
            case PackageDocument::spreadsheet:
                return name + QStringLiteral(" is a spreadsheet, not a word-processor document.");
            case PackageDocument::presentation:
                return name + QStringLiteral(" is a presentation, not a word-processor document.");
            case PackageDocument::drawing:
                return name + QStringLiteral(" is a drawing, not a word-processor document.");
            case PackageDocument::text:
            case PackageDocument::unknown:
                break;
        }
        switch (packageTextFit(package, checkCancel)) {
            case PackageTextFit::within:
                break;
            case PackageTextFit::tooLarge:
                return name + QStringLiteral(" is too large to process.");
            case PackageTextFit::nestedTooDeep:
                return name + QStringLiteral(" holds documents inside documents more than %1 levels deep.")
                                  .arg(kNestedPackageLevels);
            case PackageTextFit::expandsTooMuch:
                return expandsTooMuchToConvert(name).leftOutMessage();
        }
    } catch (const OperationError&) {
        // Its errors name the copy, which the person never sees: a part that declares a document
        // type, a read that failed.
        return couldNotRead(documentPath).leftOutMessage();
    }
    return {};
}

// The suite trusts what a package's headers say and has no budget of its own: a package whose
// entries overlap or that inflates a thousandfold would take gigabytes and minutes there. Every
// copy it is given is unpacked here first, against the archive's budget, whatever its name says,
// and its text counted (packageRefusal); what is no ZIP at all (a DOC, WordML) goes through as it
// is. Why a copy is refused, or empty.
QString admitToSuite(const QString& documentPath, const QString& copy,
                     const std::function<bool()>& cancelled) {
    const auto checkCancel = [&] {
        if (cancelled && cancelled()) throw CancellationError();
    };
    try {
        switch (checkZipUnpacks(copy, checkCancel)) {
            case ZipCheck::sound:
                return packageRefusal(documentPath, copy, checkCancel);
            case ZipCheck::notAZip:
                return {};
            case ZipCheck::expandsTooMuch:
                return expandsTooMuchToConvert(fileNameOf(documentPath)).leftOutMessage();
            case ZipCheck::damaged:
                break;
        }
    } catch (const CancellationError&) {
        // Told apart by the caller, which sees the run cancelled.
        return QStringLiteral("Cancelled.");
    }
    return couldNotRead(documentPath).leftOutMessage();
}

OfficeConverter::Options converterOptions(const OperationContext* context) {
    OfficeConverter::Options options;
    if (context) options.cancelled = [context] { return context->isCancelled(); };
    return options;
}

// The same for documents read through the suite, which are checked before it sees them.
OfficeConverter::Options readingOptions(std::function<bool()> cancelled) {
    OfficeConverter::Options options;
    options.cancelled = cancelled;
    options.admit = [cancelled](const QString& documentPath, const QString& copy) {
        return admitToSuite(documentPath, copy, cancelled);
    };
    return options;
}

OperationError tookTooLong(const QString& fileName) {
    return OperationError::failedBecause(
        QStringLiteral("convert"), fileName + QStringLiteral(" took longer than two minutes to convert."));
}

// Characters of the suite's page left out of what is read.
struct PageCut {
    qsizetype at;
    qsizetype length;
};

// A width the suite gives a table, column or cell that no text fits in: a few pixels, or none.
// Percentages and shares of the page are always sane.
bool absurdWidth(QStringView value) {
    value = value.trimmed();
    if (value.endsWith(u'%') || value.endsWith(u'*')) return false;
    if (value.endsWith(u"px", Qt::CaseInsensitive)) value.chop(2);
    bool ok = false;
    const double pixels = value.toDouble(&ok);
    // Narrower than one letter of body text.
    return ok && pixels < 8;
}

// The tags of an HTML page, and its comments (which have no name): "/" when the tag closes, the
// tag's name and its attributes.
const QRegularExpression& pageTags() {
    static const QRegularExpression tags(
        QStringLiteral("<!--.*?-->|<(/?)([A-Za-z][A-Za-z0-9]*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>"),
        QRegularExpression::DotMatchesEverythingOption);
    return tags;
}

// The page without the elements `taken` picks by their tag's name (lower-cased) and attributes:
// each goes with all it holds, to its matching end tag, or to the page's end when it has none.
QString withoutElements(const QString& page,
                        const std::function<bool(const QString& name, QStringView attributes)>& taken) {
    QString kept;
    qsizetype from = 0;
    QString hiddenName;  // the element being taken out, while one is
    qsizetype hiddenFrom = 0;
    int depth = 0;  // of elements of its name inside it
    for (auto it = pageTags().globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(2) == 0) continue;  // a comment
        const QString name = match.captured(2).toLower();
        const bool closing = match.capturedLength(1) > 0;
        const bool empty = match.capturedView(3).trimmed().endsWith(u'/');
        if (hiddenName.isEmpty()) {
            if (closing || empty || !taken(name, match.capturedView(3))) continue;
            hiddenName = name;
            hiddenFrom = match.capturedStart();
            depth = 0;
        } else if (name == hiddenName && !empty) {
            if (!closing) {
                ++depth;
            } else if (depth-- == 0) {
                kept += QStringView(page).mid(from, hiddenFrom - from);
                from = match.capturedEnd();
                hiddenName.clear();
            }
        }
    }
    if (from == 0 && hiddenName.isEmpty()) return page;
    if (hiddenName.isEmpty()) return kept + QStringView(page).mid(from);
    return kept + QStringView(page).mid(from, hiddenFrom - from);
}

// The suite's HTML without what it marks as not displayed (display: none): text the document
// hides, which its own printouts leave out and the styled-text reader would show.
QString withoutHiddenElements(const QString& page) {
    static const QRegularExpression hiddenStyle(
        QStringLiteral(
            "\\sstyle\\s*=\\s*(?:\"[^\"]*display\\s*:\\s*none[^\"]*\"|'[^']*display\\s*:\\s*none[^']*')"),
        QRegularExpression::CaseInsensitiveOption);
    return withoutElements(page, [](const QString&, QStringView attributes) {
        return hiddenStyle.match(attributes).hasMatch();
    });
}

// Letters and digits alone: the suite's page and the document's XML part their text in their own
// ways (breaks, tabs, fields).
QString comparable(QStringView text) {
    QString letters;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) letters += c;
    return letters;
}

// Where the fields showing `values` stand in [from, to) of the suite's page, each the first of
// those left whose text is its value, one for each value: a field is a span of text alone, with no
// element in it. A value the paragraph shows in no such span is left where it is.
QList<std::pair<qsizetype, qsizetype>> fieldValuesIn(const QString& page, qsizetype from, qsizetype to,
                                                     const QStringList& values) {
    struct Field {
        qsizetype from, to;
        QString text;
    };
    QList<Field> fields;
    qsizetype span = -1;  // where the span read now starts, while nothing else opened in it
    qsizetype textFrom = from;
    const QStringView stretch = QStringView(page).first(to);
    for (auto it = pageTags().globalMatch(stretch, from); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool closing = match.capturedLength(1) > 0;
        if (span >= 0 && closing && match.captured(2).compare(u"span", Qt::CaseInsensitive) == 0) {
            const QString text = decodeCharacterReferences(
                stretch.mid(textFrom, match.capturedStart() - textFrom), ReferenceNames::html);
            fields.append({span, match.capturedEnd(), text.simplified()});
        }
        span = -1;
        if (!closing && match.captured(2).compare(u"span", Qt::CaseInsensitive) == 0)
            span = match.capturedStart();
        textFrom = match.capturedEnd();
    }
    QList<std::pair<qsizetype, qsizetype>> found;
    for (const QString& value : values) {
        const QString wanted = value.simplified();
        if (wanted.isEmpty()) continue;
        for (Field& field : fields) {
            if (field.from < 0 || field.text != wanted) continue;
            found.append({field.from, field.to});
            field.from = -1;
            break;
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The suite's HTML without what an OpenDocument text hides and its page shows all the same: the
// sections it does not display (blocks whose id is the section's name), the paragraphs a
// hidden-paragraph field hides and the values of hidden-text fields whose condition holds, in the
// body, the notes, the headers and the footers alike. Such a paragraph is told on the page by its
// text: the k-th paragraph or heading of the page with its letters is the k-th of the document's,
// when both hold as many of them; otherwise it is left, rather than take out text on a guess.
QString withoutOdtHidden(const QString& page, const OdtHiddenText& hidden) {
    static const QRegularExpression id(QStringLiteral("\\sid\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString shown =
        hidden.sections.isEmpty()
            ? page
            : withoutElements(page, [&](const QString& name, QStringView attributes) {
                  if (name != u"div") return false;
                  const QRegularExpressionMatch found = id.match(attributes);
                  if (!found.hasMatch()) return false;
                  const QStringView value =
                      found.capturedLength(1) > 0 ? found.capturedView(1) : found.capturedView(2);
                  return hidden.sections.contains(decodeCharacterReferences(value, ReferenceNames::html));
              });

    // How many of the document's paragraphs have each text, and which of them (by their place among
    // those) hide anything.
    QHash<QString, qsizetype> inDocument;
    QHash<QString, QHash<qsizetype, const OdtHiddenText::Paragraph*>> hiddenAt;
    for (const OdtHiddenText::Paragraph& paragraph : hidden.paragraphs) {
        const QString letters = comparable(paragraph.text);
        const qsizetype at = inDocument[letters]++;
        if ((paragraph.hidden || !paragraph.hiddenValues.isEmpty()) && !letters.isEmpty())
            hiddenAt[letters].insert(at, &paragraph);
    }
    if (hiddenAt.isEmpty()) return shown;
    // The page's paragraphs and headings: where each starts and ends, and its letters.
    struct Block {
        qsizetype from, to;
        QString letters;
    };
    QList<Block> blocks;
    std::optional<std::pair<QString, qsizetype>> open;  // the block being read: its tag, where it starts
    qsizetype textFrom = 0;
    QString text;
    for (auto it = pageTags().globalMatch(shown); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (open) text += QStringView(shown).mid(textFrom, match.capturedStart() - textFrom);
        textFrom = match.capturedEnd();
        const QString name = match.captured(2).toLower();
        const bool block =
            name == u"p" || (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6');
        if (!block) continue;
        if (match.capturedLength(1) == 0) {
            open = std::make_pair(name, match.capturedStart());
            text.clear();
        } else if (open && open->first == name) {
            blocks.append({open->second, match.capturedEnd(),
                           comparable(decodeCharacterReferences(text, ReferenceNames::html))});
            open.reset();
        }
    }
    QHash<QString, qsizetype> onPage, seen;
    for (const Block& block : std::as_const(blocks)) ++onPage[block.letters];
    QList<std::pair<qsizetype, qsizetype>> cuts;
    for (const Block& block : std::as_const(blocks)) {
        const qsizetype at = seen[block.letters]++;
        const auto found = hiddenAt.constFind(block.letters);
        if (found == hiddenAt.constEnd() || onPage.value(block.letters) != inDocument.value(block.letters))
            continue;
        const OdtHiddenText::Paragraph* paragraph = found->value(at);
        if (!paragraph) continue;
        if (paragraph->hidden)
            cuts.append({block.from, block.to});
        else
            cuts.append(fieldValuesIn(shown, block.from, block.to, paragraph->hiddenValues));
    }
    for (auto cut = cuts.crbegin(); cut != cuts.crend(); ++cut)
        shown.remove(cut->first, cut->second - cut->first);
    return shown;
}

// What `read` finds in the office package at `path`, or `unread` when the package can't be read:
// the suite has read the document all the same. A cancel still ends the run.
template <class Result, class Read>
Result readPackageOr(const QString& path, const OperationContext* context, Result unread, Read&& read) {
    try {
        const OfficePackage package(path, QString(), context);
        return read(package);
    } catch (const OperationError& error) {
        if (error.kind() == OperationError::Kind::cancelled) throw;
        return unread;
    }
}

// What the OpenDocument text at `path` hides: nothing when it can't be read.
OdtHiddenText odtHidden(const QString& path, const OperationContext* context) {
    return readPackageOr<OdtHiddenText>(path, context, {},
                                        [](const OfficePackage& package) { return odtHiddenText(package); });
}

// A list of the suite's page: numbered or not, and the number of its first item, which the suite
// gives a list that goes on numbering one before it (a list whose items hold several paragraphs
// comes as one list an item).
struct SuiteList {
    bool ordered = false;
    int start = 1;
};

// The suite's HTML as the styled-text reader should see it. Headings the suite numbers by their
// outline level come wrapped in numbered lists (<ol><li><h1>, or lists nested once per level
// around an <h2>), which would make them list items: a list that holds nothing but such headings is
// taken apart, while a list with any other content stays a list. Tables whose widths the suite
// could not work out (some readers give every column a pixel) lose their widths, so that their
// columns fit their content; tables with sane widths keep them.
//
// The lists that stay are described in `found`, in the order of their first items, which is the
// order the styled-text reader makes them in.
QString prepareSuitePage(const QString& page, QList<SuiteList>& found) {
    static const QRegularExpression widthAttribute(
        QStringLiteral("\\swidth\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression startAttribute(QStringLiteral("\\sstart\\s*=\\s*[\"']?\\s*([0-9]{1,9})"),
                                                   QRegularExpression::CaseInsensitiveOption);

    enum class Place { betweenItems, itemStart, inHeading };
    struct List {
        qsizetype firstCut;  // in `listCuts`, where its tags', its items' and its inner lists' start
        bool headingsOnly = true;
        bool hasHeading = false;
        Place place = Place::betweenItems;
        QString heading{};        // the heading element an item is in
        qsizetype described = 0;  // in `described`
    };
    struct Described {
        SuiteList list;
        qsizetype firstItem = -1;  // the how-manieth list to have an item
        bool kept = true;
    };
    QList<Described> described;
    qsizetype withItems = 0;
    struct Table {
        QList<PageCut> widths;
        bool absurd = false;
    };
    QList<PageCut> cuts;
    QList<PageCut> listCuts;  // the tags of the lists open now and of the lists closed within them
    QList<List> lists;
    QList<Table> tables;
    // A list's tag goes with the white space before it, which would otherwise end the heading
    // before it as a space.
    qsizetype blankFrom = 0;
    const auto removal = [&blankFrom](const QRegularExpressionMatch& match) {
        return PageCut{blankFrom, match.capturedEnd() - blankFrom};
    };
    // Anything but headings, item tags and white space between the items of the innermost list.
    const auto notHeadingsOnly = [&] {
        if (!lists.isEmpty() && lists.last().place != Place::inHeading) lists.last().headingsOnly = false;
    };

    qsizetype textFrom = 0;
    for (auto it = pageTags().globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        blankFrom = match.capturedStart();
        if (!QStringView(page).mid(textFrom, match.capturedStart() - textFrom).trimmed().isEmpty())
            notHeadingsOnly();
        else
            blankFrom = textFrom;
        textFrom = match.capturedEnd();
        if (match.capturedLength(2) == 0) continue;  // a comment
        const bool closing = match.capturedLength(1) > 0;
        const QString name = match.captured(2).toLower();
        if (name == u"ol" || name == u"ul") {
            if (!closing) {
                if (!lists.isEmpty() && lists.last().place == Place::inHeading)
                    lists.last().headingsOnly = false;
                const QRegularExpressionMatch start = startAttribute.match(match.capturedView(3));
                described.append({.list = {.ordered = name == u"ol",
                                           .start = start.hasMatch() ? start.captured(1).toInt() : 1}});
                lists.append(List{.firstCut = listCuts.size(), .described = described.size() - 1});
                listCuts.append(removal(match));
                continue;
            }
            if (lists.isEmpty()) continue;
            const List list = lists.takeLast();
            listCuts.append(removal(match));
            const bool unwrap = list.headingsOnly && list.hasHeading;
            if (unwrap) described[list.described].kept = false;
            if (!unwrap) listCuts.resize(list.firstCut);
            if (lists.isEmpty()) {
                cuts.append(listCuts);
                listCuts.clear();
            } else if (unwrap) {
                lists.last().hasHeading = true;
                lists.last().place = Place::betweenItems;
            } else {
                lists.last().headingsOnly = false;
            }
        } else if (name == u"li") {
            if (lists.isEmpty()) continue;
            List& list = lists.last();
            if (!closing && described[list.described].firstItem < 0)
                described[list.described].firstItem = withItems++;
            if (list.place == Place::inHeading) {
                list.headingsOnly = false;
            } else {
                listCuts.append(removal(match));
                list.place = closing ? Place::betweenItems : Place::itemStart;
            }
        } else if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6') {
            if (lists.isEmpty()) continue;
            List& list = lists.last();
            if (!closing && list.place == Place::itemStart) {
                list.place = Place::inHeading;
                list.heading = name;
                list.hasHeading = true;
            } else if (closing && list.place == Place::inHeading && name == list.heading) {
                list.place = Place::betweenItems;
            } else if (list.place != Place::inHeading) {
                list.headingsOnly = false;
            }
        } else {
            notHeadingsOnly();
            if (name == u"table") {
                if (!closing) {
                    tables.append(Table());
                } else if (!tables.isEmpty()) {
                    const Table table = tables.takeLast();
                    if (table.absurd) cuts.append(table.widths);
                }
            }
            if (closing || tables.isEmpty() ||
                !(name == u"table" || name == u"col" || name == u"colgroup" || name == u"td" ||
                  name == u"th"))
                continue;
            const QRegularExpressionMatch width = widthAttribute.match(match.capturedView(3));
            if (!width.hasMatch()) continue;
            Table& table = tables.last();
            table.widths.append({match.capturedStart(3) + width.capturedStart(), width.capturedLength()});
            const int value = width.capturedLength(1) ? 1 : width.capturedLength(2) ? 2 : 3;
            if (absurdWidth(width.capturedView(value))) table.absurd = true;
        }
    }
    std::stable_sort(described.begin(), described.end(),
                     [](const Described& a, const Described& b) { return a.firstItem < b.firstItem; });
    for (const Described& list : std::as_const(described))
        if (list.kept && list.firstItem >= 0) found.append(list.list);
    if (cuts.isEmpty()) return page;
    std::sort(cuts.begin(), cuts.end(), [](const PageCut& a, const PageCut& b) { return a.at < b.at; });
    QString prepared;
    prepared.reserve(page.size());
    qsizetype from = 0;
    for (const PageCut& cut : cuts) {
        if (cut.at < from) continue;
        prepared += QStringView(page).mid(from, cut.at - from);
        from = cut.at + cut.length;
    }
    prepared += QStringView(page).mid(from);
    return prepared;
}

// The numbering the styled-text reader lost from the suite's page, given back. It starts every
// list at 1, so a list the suite numbers on from an earlier one joins that one, which then numbers
// its items across the paragraphs between them. Of the DOCX's `numbered` paragraphs, those whose
// numbering shows no marker (which the suite writes as list items, bulleted or numbered) are taken
// out of their lists, indented as their items are; the others, list items and headings (which
// prepareSuitePage took out of their lists), keep the label their numbering gives them, drawn in
// place of their list's. `described` are the page's lists as prepareSuitePage found them; nothing
// is joined when the document's lists are not those.
void restoreNumbering(QTextDocument& document, const QList<SuiteList>& described,
                      const QList<NumberedParagraph>& numbered) {
    QList<QPointer<QTextList>> lists;
    QSet<QTextList*> seen;
    QList<QTextBlock> items;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (!list) {
            if (block.blockFormat().headingLevel() > 0) items.append(block);
            continue;
        }
        items.append(block);
        if (!seen.contains(list)) {
            seen.insert(list);
            lists.append(list);
        }
    }

    // The numbered paragraphs are matched to the items in order; an item none matches (numbered by
    // its style, or read apart) is passed over, and so is a paragraph no item matches within a few.
    constexpr qsizetype kLookAhead = 4;
    qsizetype next = 0;
    for (QTextBlock& block : items) {
        const QString text = comparable(block.text());
        for (qsizetype k = next; k < numbered.size() && k < next + kLookAhead; ++k) {
            if (comparable(numbered[k].text) != text) continue;
            next = k + 1;
            QTextList* list = block.textList();
            if (numbered[k].unmarked && list) {
                QTextBlockFormat indented;
                indented.setIndent(list->format().indent());
                list->remove(block);
                QTextCursor(block).mergeBlockFormat(indented);
            } else if (!numbered[k].label.isEmpty()) {
                QTextBlockFormat labelled;
                labelled.setProperty(kParagraphLabelProperty, numbered[k].label);
                QTextCursor(block).mergeBlockFormat(labelled);
            }
            break;
        }
    }

    if (lists.size() != described.size()) return;
    for (qsizetype i = 0; i < lists.size(); ++i) {
        const QTextList* const list = lists[i];
        if (!list || !described[i].ordered || described[i].start <= 1) continue;
        for (qsizetype j = i - 1; j >= 0; --j) {
            QTextList* const earlier = lists[j];
            if (!earlier || !described[j].ordered || earlier->format().indent() != list->format().indent() ||
                earlier->format().style() != list->format().style() ||
                earlier->count() != described[i].start - 1)
                continue;
            // The list goes once its last item has.
            while (lists[i] && lists[i]->count() > 0) earlier->add(lists[i]->item(0));
            break;
        }
    }
}

// The copy's type the suite is told for a document read through it.
QString suiteExtension(const QString& extension) {
    return extension == u"wordml" ? QStringLiteral("xml") : extension;
}

bool readThroughSuite(const QString& extension) {
    return richDocumentExtensions().contains(extension) && extension != u"rtf" && extension != u"rtfd" &&
           extension != u"webarchive";
}

// The DOCX's numbered paragraphs, which the suite's page does not tell apart: none when they
// can't be read.
QList<NumberedParagraph> numberedParagraphs(const QString& path, const OperationContext* context) {
    return readPackageOr<QList<NumberedParagraph>>(
        path, context, {}, [](const OfficePackage& package) { return docxNumberedParagraphs(package); });
}

// Whether the styled text shows any character: pictures and white space are none.
bool holdsText(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (const QChar c : block.text())
            if (!c.isSpace() && c != QChar::ObjectReplacementCharacter) return true;
    return false;
}

// Whether the DOCX's body holds text as the DOCX reader reads it: false when it can't tell.
bool docxHoldsText(const QString& path, const OperationContext* context) {
    return readPackageOr(path, context, false, [](const OfficePackage& package) {
        return !docxText(package, DocxTextForm::plain).trimmed().isEmpty();
    });
}

// DOCX, DOC, ODT and WordML: the office suite writes the document as HTML with its pictures beside
// it, in a private folder that is gone once the pictures are read.
void readThroughOfficeSuite(const QString& path, const QString& extension, ConfinedDocument& document,
                            const OperationContext* context, OfficeConversionPlan* plan) {
    const QString work = createTemporaryDirectory(QStringLiteral("zintu-office-"));
    const auto removeWork = qScopeGuard([&] { QDir(work).removeRecursively(); });
    const OfficeConverter::Options options = readingOptions(converterOptions(context).cancelled);
    const OfficeConversion converted =
        plan ? plan->convert(path, suiteExtension(extension), work, options.cancelled)
             : OfficeConverter::convert(path, suiteExtension(extension), QStringLiteral("html"), work,
                                        options);
    switch (converted.end) {
        case OfficeConversion::End::converted:
            break;
        case OfficeConversion::End::cancelled:
            throw CancellationError();
        case OfficeConversion::End::refused:
            if (context && context->isCancelled()) throw CancellationError();
            throw OperationError::unsupportedInput(converted.refusal);
        case OfficeConversion::End::timedOut:
            throw tookTooLong(fileNameOf(path));
        case OfficeConversion::End::unavailable:
            throw OperationError::failedBecause(
                QStringLiteral("convert"),
                fileNameOf(path) +
                    QStringLiteral(
                        " can only be read with the office suite (libreoffice-writer-nogui), which "
                        "is not installed."));
        default:
            throw couldNotRead(path);
    }
    const QByteArray html = readTextFileBytes(converted.outputPath, kMaxDocumentBytes, context);
    document.folder = QFileInfo(QFileInfo(converted.outputPath).absolutePath()).canonicalFilePath();
    document.setBaseUrl(QUrl::fromLocalFile(document.folder + u'/'));
    QList<SuiteList> lists;
    QString page = withoutHiddenElements(decodeText(html, TextFallback::windows1252).value_or(QString()));
    if (extension == u"odt") page = withoutOdtHidden(page, odtHidden(path, context));
    document.setHtml(prepareSuitePage(page, lists));
    // A suite that lost the text of a DOCX, which has some, did not read it.
    if (extension == u"docx" && !holdsText(document) && docxHoldsText(path, context))
        throw couldNotRead(path);
    restoreNumbering(document, lists,
                     extension == u"docx" ? numberedParagraphs(path, context) : QList<NumberedParagraph>());
    document.loadPictures();
    document.folder.clear();
}

// The name a picture goes by in the page until the page is written out.
constexpr char kPictureName[] = "zintu-picture:";

// A copy of the text for the office suite, which would fetch whatever a page it reads names:
// pictures are renamed by number, their images collected in `pictures`; a picture whose image the
// document does not hold is left out; table and frame backgrounds, which name files or
// addresses, are dropped.
std::unique_ptr<QTextDocument> suiteCopy(const QTextDocument& document, QList<QImage>& pictures) {
    std::unique_ptr<QTextDocument> copy(document.clone());
    struct Picture {
        int position;
        int length;
        QTextImageFormat format;
    };
    QList<Picture> found;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                found.append({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }
    }
    QHash<QString, qsizetype> numbers;
    // From the end, so that a picture taken out leaves the positions before it as they were.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        QTextCursor cursor(copy.get());
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        const QString name = it->format.name();
        auto number = numbers.constFind(name);
        if (number == numbers.constEnd()) {
            const QVariant image = document.resource(QTextDocument::ImageResource, QUrl(name));
            qsizetype index = -1;
            if (image.typeId() == QMetaType::QImage && !image.value<QImage>().isNull()) {
                index = pictures.size();
                pictures.append(image.value<QImage>());
            }
            number = numbers.insert(name, index);
        }
        if (*number < 0) {
            cursor.removeSelectedText();
            continue;
        }
        QTextImageFormat format = it->format;
        format.setName(QLatin1String(kPictureName) + QString::number(*number));
        cursor.setCharFormat(format);
    }

    QList<QTextFrame*> frames{copy->rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeLast();
        frames.append(frame->childFrames());
        QTextFrameFormat frameFormat = frame->frameFormat();
        if (frameFormat.hasProperty(QTextFormat::BackgroundImageUrl)) {
            frameFormat.clearProperty(QTextFormat::BackgroundImageUrl);
            frame->setFrameFormat(frameFormat);
        }
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cellFormat = cell.format();
                if (!cellFormat.hasProperty(QTextFormat::BackgroundImageUrl)) continue;
                cellFormat.clearProperty(QTextFormat::BackgroundImageUrl);
                cell.setFormat(cellFormat);
            }
        }
    }
    return copy;
}

// The text as an HTML page for the office suite, which keeps its headings, emphasis, lists,
// tables and links. Pictures go in whole as data URLs: the suite would only link a picture file,
// leaving the document pointing at a folder that is gone. One picture is encoded at a time.
bool writeSuitePage(const QTextDocument& document, const QString& path) {
    QList<QImage> pictures;
    const QByteArray page = suiteCopy(document, pictures)->toHtml().toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    const auto put = [&file](const QByteArray& bytes) { return file.write(bytes) == bytes.size(); };
    // The exporter escapes quotes in text and attribute values: only a picture's source reads so.
    const QByteArray mark = QByteArray(" src=\"") + kPictureName;
    qsizetype from = 0;
    for (qsizetype at = page.indexOf(mark); at >= 0; at = page.indexOf(mark, from)) {
        const qsizetype numberAt = at + mark.size();
        const qsizetype end = page.indexOf('"', numberAt);
        bool ok = false;
        const qsizetype number = end < 0 ? -1 : page.mid(numberAt, end - numberAt).toLongLong(&ok);
        if (!ok || number < 0 || number >= pictures.size()) return false;
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !pictures[number].save(&buffer, "PNG")) return false;
        if (!put(page.mid(from, at - from)) || !put(" src=\"data:image/png;base64,") || !put(png.toBase64()))
            return false;
        from = end;
    }
    return put(page.mid(from)) && file.flush();
}

}  // namespace

QString wordProcessorFormat(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(512);
    file.close();
    // An RTF may open with a byte-order mark or white space before its group.
    qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n'))
        ++at;
    if (head.mid(at, 5) == "{\\rtf") return QStringLiteral("rtf");
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return QStringLiteral("doc");
    if (!head.startsWith("PK\x03\x04") && !head.startsWith("PK\x05\x06")) return {};
    QList<ZipFileEntry> entries;
    try {
        entries = readZipEntries(ZipFileSource(path));
    } catch (const ZipError&) {
        return {};
    }
    bool types = false, word = false, odfText = false;
    for (const ZipFileEntry& entry : std::as_const(entries)) {
        types = types || entry.name == u"[Content_Types].xml";
        word = word || entry.name.startsWith(u"word/");
        odfText = odfText || entry.name == u"content.xml";
    }
    if (types && word) return QStringLiteral("docx");
    if (odfText) return QStringLiteral("odt");
    return {};
}

QString richDocumentKind(const QString& path) {
    const QString extension = OutputNaming::extension(path).toLower();
    if (extension != u"rtf" && extension != u"docx" && extension != u"doc" && extension != u"odt")
        return extension;
    const QString format = wordProcessorFormat(path);
    return format.isEmpty() ? extension : format;
}

const QStringList& richDocumentExtensions() {
    static const QStringList extensions{
        QStringLiteral("rtf"), QStringLiteral("docx"),   QStringLiteral("doc"),       QStringLiteral("rtfd"),
        QStringLiteral("odt"), QStringLiteral("wordml"), QStringLiteral("webarchive")};
    return extensions;
}

std::unique_ptr<OfficeConversionPlan> planOfficeReads(const QStringList& paths,
                                                      const OperationContext& context) {
    QList<OfficeConversionPlan::Document> documents;
    for (const QString& path : paths) {
        const QString kind = richDocumentKind(path);
        if (readThroughSuite(kind)) documents.append({path, suiteExtension(kind)});
    }
    if (documents.size() < 2) return nullptr;
    return std::make_unique<OfficeConversionPlan>(
        std::move(documents), QStringLiteral("html"),
        readingOptions([progress = context.runProgress()] { return progress->isCancelled(); }));
}

std::unique_ptr<QTextDocument> readRichDocument(const QString& path, const OperationContext* context,
                                                OfficeConversionPlan* plan) {
    auto document = std::make_unique<ConfinedDocument>();
    document->setUndoRedoEnabled(false);
    const QString extension = richDocumentKind(path);
    if (extension == u"rtf" || extension == u"rtfd") {
        // An RTFD package is a folder whose text is TXT.rtf.
        const QString rtf = extension == u"rtfd" ? path + QStringLiteral("/TXT.rtf") : path;
        if (!QFileInfo(rtf).isFile()) throw couldNotRead(path);
        const QByteArray bytes = readTextFileBytes(rtf, kMaxDocumentBytes, context);
        QTextCursor cursor(document.get());
        if (!readRTF(bytes, cursor)) throw couldNotRead(path);
    } else if (extension == u"webarchive") {
        if (!readWebArchive(path, *document, context)) throw couldNotRead(path);
        document->loadPictures();
        document->archived.clear();
    } else if (readThroughSuite(extension)) {
        readThroughOfficeSuite(path, extension, *document, context, plan);
    } else {
        throw couldNotRead(path);
    }
    return document;
}

QString richDocumentText(const QString& path, const OperationContext* context) {
    return plainTextWithRunningText(*readRichDocument(path, context));
}

QString writeOfficeDocument(const QTextDocument& document, const QString& format, const QString& workFolder,
                            const QString& fileName, const OperationContext* context) {
    const QString label = format.toUpper();
    const QString html = workFolder + QStringLiteral("/document.html");
    if (!writeSuitePage(document, html))
        throw OperationError::failedBecause(
            QStringLiteral("convert"),
            QStringLiteral("Couldn't write ") + fileName + QStringLiteral(" as ") + label + u'.');
    const QString target =
        format == u"rtf" ? QStringLiteral("rtf:Rich Text Format") : QStringLiteral("docx:MS Word 2007 XML");
    const QString suite = workFolder + QStringLiteral("/suite");
    if (!QDir().mkdir(suite)) throw OperationError::writeFailed(QUrl::fromLocalFile(suite), QString());
    OfficeConverter::Options options = converterOptions(context);
    // Read as a word-processor document, not as a web page.
    options.inputFilter = QStringLiteral("HTML (StarWriter)");
    const OfficeConversion converted =
        OfficeConverter::convert(html, QStringLiteral("html"), target, suite, options);
    switch (converted.end) {
        case OfficeConversion::End::converted:
            return converted.outputPath;
        case OfficeConversion::End::cancelled:
            throw CancellationError();
        case OfficeConversion::End::timedOut:
            throw tookTooLong(fileName);
        case OfficeConversion::End::unavailable:
            throw OperationError::failedBecause(
                QStringLiteral("convert"),
                label +
                    QStringLiteral(" is written by the office suite (libreoffice-writer-nogui), which is not "
                                   "installed."));
        default:
            throw OperationError::failedBecause(
                QStringLiteral("convert"),
                QStringLiteral("Couldn't write ") + fileName + QStringLiteral(" as ") + label + u'.');
    }
}

}  // namespace zintu
