#include "operations/office/OfficePackage.h"

#include "archive/ZipWriter.h"
#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"
#include "framework/SpillFile.h"
#include "platform/XMLWalker.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

namespace zintu {

namespace officens {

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

}  // namespace officens

namespace {

// Ends a walk from inside the ZIP reader's sink, which may throw: never through the parser.
struct WalkStopped {};

}  // namespace

OfficePackage::OfficePackage(const QString& path, const QString& notAZipReason,
                             const OperationContext* context)
    : m_fileName(QFileInfo(path).fileName()), m_context(context) {
    try {
        m_source = std::make_unique<ZipFileSource>(path);
        m_entries = readZipEntries(*m_source);
    } catch (const ZipError& error) {
        if (error.kind() == ZipError::Kind::ioFailed)
            throw OperationError::readFailed(QUrl::fromLocalFile(path), error.message());
        throw OperationError::unsupportedInput(notAZipReason);
    }
    m_budget = std::make_unique<ExpansionBudget>(m_source->size());
}

OfficePackage::~OfficePackage() = default;

const ZipFileEntry* OfficePackage::find(const QString& name) const {
    for (const ZipFileEntry& entry : m_entries)
        if (!entry.isDirectory && entry.name == name) return &entry;
    return nullptr;
}

bool OfficePackage::extract(const ZipFileEntry& entry,
                            const std::function<void(const char*, qint64)>& sink) const {
    const std::function<void()> checkCancel = [this] {
        if (m_context) m_context->throwIfCancelled();
    };
    try {
        extractZipEntry(entry, QString(), *m_source, sink, -1, checkCancel, m_budget.get());
    } catch (const ZipError& error) {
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
    try {
        const bool whole = extract(*entry, [&](const char* bytes, qint64 count) {
            if (!walker.feed(QByteArrayView(bytes, count))) {
                malformed = true;
                throw WalkStopped();
            }
            if (stop && stop()) {
                stopped = true;
                throw WalkStopped();
            }
        });
        if (!whole) return Outcome::unreadable;
    } catch (const WalkStopped&) {
    }
    if (stopped) return Outcome::done;
    if (malformed || !walker.finish()) return Outcome::malformed;
    return Outcome::done;
}

std::optional<QByteArray> OfficePackage::read(const QString& name, qint64 maxSize) const {
    const ZipFileEntry* entry = find(name);
    if (!entry) return std::nullopt;
    QByteArray bytes;
    const bool whole = extract(*entry, [&](const char* data, qint64 count) {
        if (bytes.size() + count > maxSize)
            throw OperationError::failedBecause(
                QStringLiteral("unzip"), m_fileName + QStringLiteral(" has a part too large to process."));
        bytes.append(data, count);
    });
    if (!whole) return std::nullopt;
    return bytes;
}

QString OfficePackage::resolveTarget(const QString& sourcePart, const QString& target) {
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
    const QString relsName = partName.isEmpty() ? QStringLiteral("_rels/.rels")
                                                : partName.left(slash + 1) + QStringLiteral("_rels/") +
                                                      partName.mid(slash + 1) + QStringLiteral(".rels");
    QList<OfficeRelationship> found;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& element) {
        if (!element.is(officens::packageRelationships, u"Relationship") || found.size() >= 100000) return;
        OfficeRelationship relationship;
        relationship.id = element.attribute({}, u"Id");
        relationship.type = element.attribute({}, u"Type");
        relationship.external = element.attribute({}, u"TargetMode") == u"External";
        const QString target = element.attribute({}, u"Target");
        relationship.target = relationship.external ? target : resolveTarget(partName, target);
        if (!relationship.id.isNull() && !relationship.target.isEmpty()) found.append(relationship);
    };
    // A broken relationships part gives the relationships read before the fault.
    walk(relsName, walker);
    return found;
}

QString OfficePackage::mainPart(const QString& fallback) const {
    QString main;
    for (const OfficeRelationship& relationship : relationships(QString()))
        if (!relationship.external && relationship.type.endsWith(u"/officeDocument"))
            main = relationship.target;
    return main.isEmpty() ? fallback : main;
}

OfficeFileWriter::OfficeFileWriter(const QString& path) : m_file(path) {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail();
}

void OfficeFileWriter::write(const char* bytes, qint64 count) {
    OutputWriter::writeAll(m_file, QByteArrayView(bytes, count), m_file.fileName());
}

void OfficeFileWriter::close() {
    if (!m_file.flush()) fail();
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) fail();
}

void OfficeFileWriter::fail() {
    throw OperationError::writeFailed(QUrl::fromLocalFile(m_file.fileName()), m_file.errorString());
}

namespace {

// Text that already reads as a spreadsheet escape ("_x0041_"), which keeps its "_" escaped.
bool startsEscape(QStringView s, qsizetype at) {
    if (at + 7 > s.size() || s[at] != u'_' || s[at + 1] != u'x' || s[at + 6] != u'_') return false;
    for (qsizetype i = at + 2; i < at + 6; ++i)
        if (s[i].unicode() > 0x7F || !isxdigit(s[i].toLatin1())) return false;
    return true;
}

void appendEscape(QString& out, char16_t unit) {
    out += QStringLiteral("_x") + QString::number(unit, 16).toUpper().rightJustified(4, u'0') + u'_';
}

}  // namespace

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

QString officeXmlText(QStringView s, XmlUnfit unfit) {
    const bool spreadsheet = unfit == XmlUnfit::spreadsheetEscape;
    QString out;
    out.reserve(s.size() + s.size() / 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        switch (c) {
            case '&':
                out += QStringLiteral("&amp;");
                continue;
            case '<':
                out += QStringLiteral("&lt;");
                continue;
            case '>':
                out += QStringLiteral("&gt;");
                continue;
            case '"':
                out += QStringLiteral("&quot;");
                continue;
            case '\r':
                out += QStringLiteral("&#13;");
                continue;
            case '_':
                if (spreadsheet && startsEscape(s, i)) {
                    appendEscape(out, c);
                    continue;
                }
                break;
            default:
                break;
        }
        const bool fits = c == '\t' || c == '\n' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
        if (fits)
            out += QChar(c);
        else if (spreadsheet)
            appendEscape(out, c);
        else
            out += QChar(QChar::ReplacementCharacter);
    }
    return out;
}

void writeOfficePackage(const QString& zipPath, const QString& outputPath, const QList<OfficePart>& parts,
                        const OperationContext& context) {
    const QUrl output = QUrl::fromLocalFile(outputPath);
    try {
        ZipWriter zip(zipPath);
        for (const OfficePart& part : parts) {
            if (part.spill)
                zip.addFile(part.name, part.spill->openablePath(), QString(), QDateTime::currentDateTime(),
                            0644, [&](qint64) { context.throwIfCancelled(); });
            else
                zip.addEntry(part.name, part.bytes, QString(), QDateTime::currentDateTime(), 0644);
        }
        zip.finish();
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(output, error.message());
    } catch (const ZipSourceReadError& error) {
        throw OperationError::writeFailed(output, error.reason());
    }
}

QString safeEntryFileName(QString name, const QString& fallback) {
    name.replace(u'/', u'_');
    name.remove(QChar(u'\0'));
    name = name.trimmed();
    if (name.isEmpty() || name == u"." || name == u"..") return fallback;
    return name;
}

}  // namespace zintu
