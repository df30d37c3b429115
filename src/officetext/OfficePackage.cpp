/*
 * Opens a ZIP-based office document and serves its parts by name, streamed through an XML walker
 * or held whole. Construction reads the entries and indexes them by name; after that walk, read
 * and relationships look a part up with find and unpack it through extract, the one place where
 * cancellation, the expansion budget and ZIP errors are handled. Damage met in a walk collects in
 * a list that damage and damagedError turn into messages. Beside the package stand the namespace
 * matching and the filter that picks one of several alternative forms of the same content.
 */
#include "officetext/OfficePackage.h"

#include "framework/OperationContext.h"
#include "platform/LocalNames.h"
#include "platform/XMLWalker.h"

#include <QFileInfo>
#include <QUrl>

namespace zintu {

namespace officens {

// A namespace without a strict form listed here comes back unchanged, so matches() then simply
// compares with the same URI twice.
QStringView strictForm(QStringView transitional) {
    if (transitional == spreadsheet) return u"http://purl.oclc.org/ooxml/spreadsheetml/main";
    if (transitional == wordprocessing) return u"http://purl.oclc.org/ooxml/wordprocessingml/main";
    if (transitional == presentation) return u"http://purl.oclc.org/ooxml/presentationml/main";
    if (transitional == drawing) return u"http://purl.oclc.org/ooxml/drawingml/main";
    if (transitional == relationships) return u"http://purl.oclc.org/ooxml/officeDocument/relationships";
    return transitional;
}

bool matches(QStringView uri, QStringView transitional) {
    return uri == transitional || uri == strictForm(transitional);
}

bool matches(QByteArrayView uri, QStringView transitional) {
    // Both forms are ASCII, so a URI with any other byte matches neither as Latin-1.
    const QLatin1String text(uri.data(), uri.size());
    return text == transitional || text == strictForm(transitional);
}

}  // namespace officens

// Must see every start, paired with skipEnd for every end, since it keeps its place by depth
// alone. A skipped Fallback with one child takes m_skipped through 1, 2, 1, 0, and reading resumes
// after the Fallback's own end.
bool AlternateContentFilter::skipStart(QStringView uri, QStringView local) {
    if (m_skipped > 0) {
        ++m_skipped;
        return true;
    }
    if (uri != officens::markupCompatibility) return false;
    if (local == u"AlternateContent") {
        // Alternatives can nest inside a Choice, so each open AlternateContent has its own flag,
        // and the last one belongs to the innermost.
        m_choiceTaken.push_back(false);
    } else if (local == u"Fallback" ||
               (local == u"Choice" && !m_choiceTaken.empty() && m_choiceTaken.back())) {
        m_skipped = 1;
        return true;
    } else if (local == u"Choice" && !m_choiceTaken.empty()) {
        m_choiceTaken.back() = true;
    }
    // AlternateContent and the Choice taken are themselves not skipped: the caller sees them as
    // ordinary elements and goes on into their children.
    return false;
}

// While skipping, an end only lowers the depth. An AlternateContent inside skipped content never
// pushed a flag, so its end must not pop one.
bool AlternateContentFilter::skipEnd(QStringView uri, QStringView local) {
    if (m_skipped > 0) {
        --m_skipped;
        return true;
    }
    if (uri == officens::markupCompatibility && local == u"AlternateContent" && !m_choiceTaken.empty())
        m_choiceTaken.pop_back();
    return false;
}

namespace {

// Ends a walk from inside the ZIP reader's sink, which may throw: never through the parser.
struct WalkStopped {};

}  // namespace

// The context is kept as a plain pointer and asked during later unpacking, so it must outlive the
// package. Null means no cancellation checks.
OfficePackage::OfficePackage(const QString& path, const QString& notAZipReason,
                             const OperationContext* context)
    : m_fileName(fileNameOf(path)), m_context(context) {
    try {
        m_source = std::make_unique<ZipFileSource>(path);
        m_entries = readZipEntries(*m_source);
    } catch (const ZipError& error) {
        if (error.kind() == ZipError::Kind::ioFailed)
            throw OperationError::readFailed(QUrl::fromLocalFile(path), error.message());
        throw OperationError::unsupportedInput(notAZipReason);
    }
    index();
    // Sized from the file as stored, not from the sizes its entries claim.
    m_budget = std::make_shared<ExpansionBudget>(m_source->size());
}

// Takes the container's context and shares ownership of its budget, so the budget stays valid even
// if the container goes first.
OfficePackage::OfficePackage(QByteArray bytes, const QString& fileName, const OfficePackage& container)
    : m_fileName(fileName), m_context(container.m_context), m_budget(container.m_budget) {
    m_source = std::make_unique<ZipMemorySource>(std::move(bytes));
    try {
        m_entries = readZipEntries(*m_source);
    } catch (const ZipError&) {
        throw OperationError::unsupportedInput(QString());
    }
    index();
}

OfficePackage::~OfficePackage() = default;

// The pointer leads into m_entries and is good only as long as this package lives.
const ZipFileEntry* OfficePackage::find(const QString& name) const {
    const auto found = m_firstOfName.constFind(name);
    return found == m_firstOfName.constEnd() ? nullptr : &m_entries[*found];
}

// Stores positions in m_entries, so the list must not be reordered or changed afterwards. Of
// entries with the same name the first wins, and folders are left out.
void OfficePackage::index() {
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].isDirectory && !m_firstOfName.contains(m_entries[i].name))
            m_firstOfName.insert(m_entries[i].name, i);
}

// Only ZipError is caught here, so walk's WalkStopped passes through to end the unpacking early.
// The sink may already have received data when this returns false.
bool OfficePackage::extract(const ZipFileEntry& entry,
                            const std::function<void(const char*, qint64)>& sink) const {
    const std::function<void()> checkCancel = [this] {
        if (m_context) m_context->throwIfCancelled();
    };
    try {
        extractZipEntry(entry, QString(), *m_source, sink, -1, checkCancel, m_budget.get());
    } catch (const ZipError& error) {
        // Tested before the general case, or a spent budget would pass for a merely damaged entry
        // and the reader would carry on.
        if (error.detail() == ZipError::Detail::expandsTooMuch) throw expandsTooMuch(m_fileName);
        if (error.kind() == ZipError::Kind::ioFailed)
            throw OperationError::readFailed(QUrl::fromLocalFile(m_fileName), error.message());
        return false;
    }
    return true;
}

OfficePackage::Outcome OfficePackage::walk(const QString& name, XMLWalker& walker,
                                           const std::function<bool()>& stop) const {
    const ZipFileEntry* entry = find(name);
    if (!entry) return Outcome::missing;
    bool malformed = false;
    bool stopped = false;
    bool fed = false;
    Outcome outcome = Outcome::done;
    try {
        const bool whole = extract(*entry, [&](const char* bytes, qint64 count) {
            fed = true;
            if (!walker.feed(QByteArrayView(bytes, count))) {
                malformed = true;
                throw WalkStopped();
            }
            // Asked after a whole piece has been fed, so the walker may have read beyond the point
            // where the caller had enough.
            if (stop && stop()) {
                stopped = true;
                throw WalkStopped();
            }
        });
        // Data that breaks off part way gave what came before it.
        if (!whole) outcome = fed ? Outcome::damaged : Outcome::unreadable;
    } catch (const WalkStopped&) {
    }
    // An early stop leaves elements open, so finish() must not be asked: it would report a sound
    // part as cut short.
    if (stopped) return Outcome::done;
    if (outcome == Outcome::done) {
        // A malformed piece left by exception before the outcome was set, so it still reads done
        // here and the flag decides. Only a part unpacked to its end and well-formed so far is
        // asked whether its elements are all closed.
        if (malformed)
            outcome = Outcome::damaged;
        else if (!walker.finish())
            outcome = Outcome::cutShort;
    }
    if (walker.declaredDocumentType())
        throw OperationError::unsupportedInput(
            name + QStringLiteral(" in ") + m_fileName +
            QStringLiteral(" is refused because it declares a document type."));
    // An unreadable part is returned but not noted; a caller that goes on without it calls
    // noteUnreadable itself.
    if (outcome == Outcome::cutShort || outcome == Outcome::damaged) noteDamage(name, outcome);
    return outcome;
}

// The first outcome noted for a part stays, whatever a later reading finds. The list is mutable
// because the reading methods that add to it are const.
void OfficePackage::noteDamage(const QString& name, Outcome outcome) const {
    for (const auto& noted : std::as_const(m_damage))
        if (noted.first == name) return;
    m_damage.append({name, outcome});
}

void OfficePackage::noteUnreadable(const QString& name) const { noteDamage(name, Outcome::unreadable); }

QList<FileFailure> OfficePackage::damage() const {
    QList<FileFailure> items;
    for (const auto& [part, outcome] : m_damage) {
        QString message;
        if (outcome == Outcome::cutShort)
            message = part + QStringLiteral(" is cut short: only what comes before the cut was read.");
        else if (outcome == Outcome::damaged)
            message = part + QStringLiteral(" is damaged: only what comes before the damage was read.");
        else
            message = part + QStringLiteral(" can't be unpacked, so it was left out.");
        items.append({QUuid::createUuid(), m_fileName, message, part});
    }
    return items;
}

// Names only the first part noted, so call it when isDamaged() is true.
OperationError OfficePackage::damagedError() const {
    const auto& [part, outcome] = m_damage.value(0);
    const QString what = outcome == Outcome::cutShort  ? QStringLiteral(" is cut short.")
                         : outcome == Outcome::damaged ? QStringLiteral(" can't be read to its end.")
                                                       : QStringLiteral(" can't be unpacked.");
    return OperationError::unsupportedInput(m_fileName + QStringLiteral(" is damaged: ") + part + what);
}

// Based on this package's own size, even for an embedded one whose unpacking counts against its
// container's budget.
OutputBudget OfficePackage::outputBudget() const {
    return OutputBudget::forInput(m_fileName, m_source->size());
}

// Unlike walk, it keeps nothing of a part that breaks off part way, and does not note the damage.
std::optional<QByteArray> OfficePackage::read(const QString& name, qint64 maxSize) const {
    const ZipFileEntry* entry = find(name);
    if (!entry) return std::nullopt;
    QByteArray bytes;
    const bool whole = extract(*entry, [&](const char* data, qint64 count) {
        // Checked before appending, so the buffer never grows beyond maxSize; a part of exactly
        // maxSize bytes is accepted.
        if (bytes.size() + count > maxSize)
            throw OperationError::failedBecause(
                QStringLiteral("unzip"), m_fileName + QStringLiteral(" has a part too large to process."));
        bytes.append(data, count);
    });
    if (!whole) return std::nullopt;
    return bytes;
}

QString OfficePackage::resolveTarget(const QString& sourcePart, const QString& target) {
    // Decoded before the path is split, so an encoded slash or dot segment counts like a plain
    // one.
    QString path = QUrl::fromPercentEncoding(target.toUtf8());
    if (path.isEmpty()) return {};
    if (!path.startsWith(u'/')) {
        const qsizetype slash = sourcePart.lastIndexOf(u'/');
        path = (slash >= 0 ? sourcePart.left(slash + 1) : QString()) + path;
    }
    QStringList kept;
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u".") continue;
        if (segment == u"..") {
            // Climbing above the root gives an empty path: "../../x.xml" beside "ppt/a.xml" drops
            // "ppt" at the first "..", and the second finds nothing left to drop.
            if (kept.isEmpty()) return {};
            kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    return kept.join(u'/');
}

QList<OfficeRelationship> OfficePackage::relationships(const QString& partName) const {
    const qsizetype slash = partName.lastIndexOf(u'/');
    // The part "ppt/slides/slide1.xml" has its relationships in
    // "ppt/slides/_rels/slide1.xml.rels". Without a slash, lastIndexOf gives -1, so the folder is
    // empty and the whole name is kept.
    const QString relsName = partName.isEmpty() ? QStringLiteral("_rels/.rels")
                                                : partName.left(slash + 1) + QStringLiteral("_rels/") +
                                                      partName.mid(slash + 1) + QStringLiteral(".rels");
    QList<OfficeRelationship> found;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& element) {
        // Past 100000 relationships the rest are ignored, which bounds the memory one part can
        // take.
        if (!element.is(officens::packageRelationships, u"Relationship") || found.size() >= 100000) return;
        OfficeRelationship relationship;
        relationship.id = element.attribute({}, u"Id");
        relationship.type = element.attribute({}, u"Type");
        relationship.external = element.attribute({}, u"TargetMode") == u"External";
        const QString target = element.attribute({}, u"Target");
        // An external target is kept as written, since it is no path inside the package. An
        // internal one that leaves the package comes back empty and is dropped below.
        relationship.target = relationship.external ? target : resolveTarget(partName, target);
        if (!relationship.id.isNull() && !relationship.target.isEmpty()) found.append(relationship);
    };
    // A broken relationships part gives the relationships read before the fault.
    walk(relsName, walker);
    return found;
}

QString OfficePackage::mainPart(const QString& fallback) const {
    QString main;
    // Matching the end of the type serves both the transitional and the strict URI. If several
    // relationships match, the last one wins.
    for (const OfficeRelationship& relationship : relationships(QString()))
        if (!relationship.external && relationship.type.endsWith(u"/officeDocument"))
            main = relationship.target;
    return main.isEmpty() ? fallback : main;
}

}  // namespace zintu
