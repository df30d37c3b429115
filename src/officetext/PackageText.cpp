#include "officetext/PackageText.h"

#include "officetext/OfficePackage.h"
#include "platform/XMLWalker.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace zintu {

PackageDocument packageDocument(const OfficePackage& package) {
    if (package.find(QStringLiteral("mimetype"))) {
        const QByteArray type =
            package.read(QStringLiteral("mimetype"), 256).value_or(QByteArray()).trimmed();
        const QByteArray kind = type.startsWith("application/vnd.oasis.opendocument.")
                                    ? type.mid(qsizetype(sizeof "application/vnd.oasis.opendocument.") - 1)
                                    : QByteArray();
        if (kind.startsWith("text")) return PackageDocument::text;
        if (kind.startsWith("spreadsheet")) return PackageDocument::spreadsheet;
        if (kind.startsWith("presentation")) return PackageDocument::presentation;
        if (kind.startsWith("graphics")) return PackageDocument::drawing;
        return PackageDocument::unknown;
    }
    PackageDocument found = PackageDocument::unknown;
    bool rooted = false;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& root) {
        if (rooted) return;
        rooted = true;
        if (officens::matches(root.uri, officens::wordprocessing) && root.local == u"document")
            found = PackageDocument::text;
        else if (officens::matches(root.uri, officens::spreadsheet) && root.local == u"workbook")
            found = PackageDocument::spreadsheet;
        else if (officens::matches(root.uri, officens::presentation) && root.local == u"presentation")
            found = PackageDocument::presentation;
    };
    package.walk(package.mainPart(QStringLiteral("word/document.xml")), walker, [&] { return rooted; });
    return found;
}

namespace {

// Relationships to what a document says about itself (its properties, custom data stores, a
// thumbnail, signatures) rather than to text it shows, unless it binds a content control to them.
bool isMetadata(QStringView type) {
    static constexpr QStringView kinds[] = {
        u"/customXml",
        u"/customXmlProps",
        u"/metadata/core-properties",
        u"/extended-properties",
        u"/custom-properties",
        u"/thumbnail",
        u"/digital-signature/origin",
        u"/digital-signature/signature",
    };
    return std::any_of(std::begin(kinds), std::end(kinds),
                       [&](QStringView kind) { return type.endsWith(kind, Qt::CaseInsensitive); });
}

// Relationships to parts that become text whatever their format: a chunk of another document the
// body takes in where it stands (HTML, RTF, plain text, another DOCX), and embedded objects, which
// the suite opens and lays out.
bool isTakenIn(QStringView type) {
    return type.endsWith(u"/aFChunk", Qt::CaseInsensitive) ||
           type.endsWith(u"/package", Qt::CaseInsensitive) ||
           type.endsWith(u"/oleObject", Qt::CaseInsensitive);
}

bool isXmlPart(const QString& name) {
    return name.endsWith(u".xml", Qt::CaseInsensitive) || name.endsWith(u".rels", Qt::CaseInsensitive);
}

// OpenDocument parts that describe the document or its program's settings, never its text.
bool isOpenDocumentMetadata(const QString& name) {
    const QString file = name.mid(name.lastIndexOf(u'/') + 1);
    return name.startsWith(u"META-INF/") || file == u"meta.xml" || file == u"settings.xml";
}

// Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
qint64 charactersIn(QByteArrayView bytes) {
    return std::count_if(bytes.begin(), bytes.end(), [](char c) { return (c & 0xC0) != 0x80; });
}

// The text of a package's parts counted together, as the DOCX reader holds text: each character
// twice, two bytes each, and 32 bytes a paragraph.
class TextCount {
public:
    explicit TextCount(const std::function<void()>& checkCancel) : m_checkCancel(checkCancel) {}

    bool past() const { return m_held > OfficePackage::kHeldPartLimit || m_tooDeep; }
    bool tooDeep() const { return m_tooDeep; }

    void package(const OfficePackage& package, int depth) {
        if (package.find(QStringLiteral("mimetype"))) {
            // An OpenDocument: its parts name each other by fixed names, not by relationships.
            for (const ZipFileEntry& entry : package.entries()) {
                if (entry.isDirectory || !isXmlPart(entry.name) || isOpenDocumentMetadata(entry.name) ||
                    package.find(entry.name) != &entry)
                    continue;
                xml(package, entry.name);
                if (past()) return;
            }
            return;
        }
        // An Office Open XML package: the parts its main part leads to, by their relationships.
        QSet<QString> names;
        for (const ZipFileEntry& entry : package.entries())
            if (!entry.isDirectory) names.insert(entry.name);
        const QString main = package.mainPart(QStringLiteral("word/document.xml"));
        QSet<QString> reached{main};
        QList<QString> waiting{main};
        QList<QString> stores;  // custom XML data
        const bool boundOutside = std::exchange(m_bound, false);
        while (!waiting.isEmpty() && !past()) {
            const QString part = waiting.takeFirst();
            xml(package, part);
            for (const OfficeRelationship& relationship : package.relationships(part)) {
                if (past()) break;
                if (relationship.external || reached.contains(relationship.target) ||
                    !names.contains(relationship.target))
                    continue;
                reached.insert(relationship.target);
                if (relationship.type.endsWith(u"/customXml", Qt::CaseInsensitive))
                    stores.append(relationship.target);
                else if (isMetadata(relationship.type))
                    continue;
                else if (isTakenIn(relationship.type))
                    takenIn(package, *package.find(relationship.target), depth);
                else if (isXmlPart(relationship.target))
                    waiting.append(relationship.target);
            }
        }
        // Custom XML data becomes text only where a content control is bound to it, showing what
        // it finds there in place of what the document holds.
        for (const QString& store : std::as_const(stores)) {
            if (!m_bound || past()) break;
            xml(package, store);
        }
        m_bound = boundOutside;
    }

private:
    bool stop() {
        if (m_checkCancel) m_checkCancel();
        return past();
    }

    void xml(const OfficePackage& package, const QString& name) {
        XMLWalker walker;
        walker.onElementBytes = [&](const XMLWalker::ElementBytes& element) {
            if (element.local == "p" || element.local == "h") m_held += 32;
            if (element.local == "dataBinding") m_bound = true;
        };
        walker.onTextBytes = [&](QByteArrayView text) { m_held += 4 * charactersIn(text); };
        package.walk(name, walker, [&] { return stop(); });
    }

    // A part of any format taken into the text: an embedded package counts as its own text,
    // read from it as it is held (the packages held at once together up to what a reader holds),
    // anything else as its bytes, each read as a character. A package deeper than the count goes
    // ends it: its text would be left out of the count, not out of what the suite reads.
    void takenIn(const OfficePackage& package, const ZipFileEntry& entry, int depth) {
        struct Stopped {};
        QByteArray held;  // an embedded package's bytes, or the first of them until that is told
        bool embedded = false, told = false;
        try {
            package.extract(entry, [&](const char* bytes, qint64 count) {
                if (!told) {
                    held.append(bytes, count);
                    if (held.size() < 4) return;
                    told = true;
                    embedded = held.startsWith("PK\x03\x04");
                    if (embedded && depth >= kNestedPackageLevels) {
                        m_tooDeep = true;
                        throw Stopped();
                    }
                    if (!embedded) m_held += 4 * charactersIn(std::exchange(held, QByteArray()));
                } else if (embedded) {
                    held.append(bytes, count);
                } else {
                    m_held += 4 * charactersIn(QByteArrayView(bytes, count));
                }
                // An embedded package is held whole to be read, beside those it is embedded in:
                // past what a reader holds, they are past the text they may bring in.
                if (embedded && m_heldPackages + held.size() > OfficePackage::kHeldPartLimit)
                    m_held = OfficePackage::kHeldPartLimit + 1;
                if (stop()) throw Stopped();
            });
        } catch (const Stopped&) {
            return;
        }
        if (!embedded) {
            m_held += 4 * charactersIn(held);
            return;
        }
        const qint64 characters = charactersIn(held);
        const qint64 size = held.size();
        std::optional<OfficePackage> inner;
        try {
            inner.emplace(std::move(held), entry.name, package);
        } catch (const OperationError&) {
            // No package after all: its bytes count as any other format's.
            m_held += 4 * characters;
            return;
        }
        m_heldPackages += size;
        this->package(*inner, depth + 1);
        m_heldPackages -= size;
    }

    const std::function<void()>& m_checkCancel;
    qint64 m_held = 0;
    qint64 m_heldPackages = 0;  // the bytes of the embedded packages being read, one in the next
    bool m_tooDeep = false;
    bool m_bound = false;  // a part read so far binds a content control to the package's custom XML data
};

}  // namespace

PackageTextFit packageTextFit(const OfficePackage& package, const std::function<void()>& checkCancel) {
    TextCount count(checkCancel);
    try {
        count.package(package, 0);
    } catch (const OperationError&) {
        // An embedded package's refusal names that package; the budget it spent is the file's.
        if (package.expandedPastBudget()) return PackageTextFit::expandsTooMuch;
        throw;
    }
    if (count.tooDeep()) return PackageTextFit::nestedTooDeep;
    return count.past() ? PackageTextFit::tooLarge : PackageTextFit::within;
}

}  // namespace zintu
