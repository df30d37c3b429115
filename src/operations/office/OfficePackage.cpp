#include "operations/office/OfficePackage.h"

#include "archive/ZipWriter.h"
#include "framework/OperationContext.h"
#include "framework/OperationRunner.h"
#include "framework/OutputWriter.h"
#include "framework/SpillFile.h"
#include "platform/XMLWalker.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <string_view>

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

bool matches(QByteArrayView uri, QStringView transitional) {
    // Both forms are ASCII, so a URI with any other byte matches neither as Latin-1.
    const QLatin1String text(uri.data(), uri.size());
    return text == transitional || text == strictForm(transitional);
}

}  // namespace officens

bool AlternateContentFilter::skipStart(QStringView uri, QStringView local) {
    if (m_skipped > 0) {
        ++m_skipped;
        return true;
    }
    if (uri != officens::markupCompatibility) return false;
    if (local == u"AlternateContent") {
        m_choiceTaken.push_back(false);
    } else if (local == u"Fallback" ||
               (local == u"Choice" && !m_choiceTaken.empty() && m_choiceTaken.back())) {
        m_skipped = 1;
        return true;
    } else if (local == u"Choice" && !m_choiceTaken.empty()) {
        m_choiceTaken.back() = true;
    }
    return false;
}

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
    m_outputBudget = std::make_unique<ExpansionBudget>(m_source->size());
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
    bool fed = false;
    Outcome outcome = Outcome::done;
    try {
        const bool whole = extract(*entry, [&](const char* bytes, qint64 count) {
            fed = true;
            if (!walker.feed(QByteArrayView(bytes, count))) {
                malformed = true;
                throw WalkStopped();
            }
            if (stop && stop()) {
                stopped = true;
                throw WalkStopped();
            }
        });
        // Data that breaks off part way gave what came before it.
        if (!whole) outcome = fed ? Outcome::damaged : Outcome::unreadable;
    } catch (const WalkStopped&) {
    }
    if (stopped) return Outcome::done;
    if (outcome == Outcome::done) {
        if (malformed)
            outcome = Outcome::damaged;
        else if (!walker.finish())
            outcome = Outcome::cutShort;
    }
    if (walker.declaredDocumentType())
        throw OperationError::unsupportedInput(
            name + QStringLiteral(" in ") + m_fileName +
            QStringLiteral(" is refused because it declares a document type."));
    if (outcome == Outcome::cutShort || outcome == Outcome::damaged) noteDamage(name, outcome);
    return outcome;
}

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
            message = part + QStringLiteral(" can’t be unpacked, so it was left out.");
        items.append({QUuid::createUuid(), m_fileName, message, part});
    }
    return items;
}

OperationError OfficePackage::damagedError() const {
    const auto& [part, outcome] = m_damage.value(0);
    const QString what = outcome == Outcome::cutShort  ? QStringLiteral(" is cut short.")
                         : outcome == Outcome::damaged ? QStringLiteral(" can’t be read to its end.")
                                                       : QStringLiteral(" can’t be unpacked.");
    return OperationError::unsupportedInput(m_fileName + QStringLiteral(" is damaged: ") + part + what);
}

bool OfficePackage::takeOutput(qint64 bytes) const { return m_outputBudget->take(bytes); }

void OfficePackage::countOutput(qint64 bytes) const {
    if (!takeOutput(bytes)) throw outputRefusal();
}

OperationError OfficePackage::outputRefusal() const { return expandsTooMuchToConvert(m_fileName); }

void summarizeDamagedParts(OperationResult& result, const QList<FileFailure>& damaged,
                           const QStringList& notes) {
    QStringList sentences;
    if (!damaged.isEmpty()) {
        QStringList parts;
        for (const FileFailure& item : damaged) parts.append(item.item);
        sentences.append(QString::number(damaged.size()) +
                         (damaged.size() == 1 ? QStringLiteral(" part couldn’t be read whole: ")
                                              : QStringLiteral(" parts couldn’t be read whole: ")) +
                         OperationRunner::firstNames(parts) + u'.');
    }
    OperationRunner::noteSummary(result, {}, sentences + notes);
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

OfficeFileWriter::OfficeFileWriter(const QString& path, const OfficePackage* package)
    : m_file(path), m_package(package) {
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail();
}

void OfficeFileWriter::write(const char* bytes, qint64 count) {
    if (m_package) m_package->countOutput(count);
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

char* putLiteral(char* at, std::string_view literal) {
    std::memcpy(at, literal.data(), literal.size());
    return at + literal.size();
}

char* putEscape(char* at, char16_t unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *at++ = '_';
    *at++ = 'x';
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHex[(unit >> shift) & 0xF];
    *at++ = '_';
    return at;
}

char* putUtf8(char* at, char32_t code) {
    if (code < 0x80) {
        *at++ = char(code);
    } else if (code < 0x800) {
        *at++ = char(0xC0 | (code >> 6));
        *at++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *at++ = char(0xE0 | (code >> 12));
        *at++ = char(0x80 | ((code >> 6) & 0x3F));
        *at++ = char(0x80 | (code & 0x3F));
    } else {
        *at++ = char(0xF0 | (code >> 18));
        *at++ = char(0x80 | ((code >> 12) & 0x3F));
        *at++ = char(0x80 | ((code >> 6) & 0x3F));
        *at++ = char(0x80 | (code & 0x3F));
    }
    return at;
}

}  // namespace

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

void appendOfficeXmlText(QByteArray& out, QStringView s, XmlUnfit unfit) {
    const bool spreadsheet = unfit == XmlUnfit::spreadsheetEscape;
    // Written in place: no unit takes more than the 7 bytes of an escape ("_x0007_").
    const qsizetype start = out.size();
    out.resize(start + s.size() * 7);
    char* at = out.data() + start;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80 && c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && c != '_') {
            *at++ = char(c);
            continue;
        }
        switch (c) {
            case '&':
                at = putLiteral(at, "&amp;");
                continue;
            case '<':
                at = putLiteral(at, "&lt;");
                continue;
            case '>':
                at = putLiteral(at, "&gt;");
                continue;
            case '"':
                at = putLiteral(at, "&quot;");
                continue;
            case '\r':
                at = putLiteral(at, "&#13;");
                continue;
            case '_':
                if (spreadsheet && startsEscape(s, i))
                    at = putEscape(at, c);
                else
                    *at++ = '_';
                continue;
            default:
                break;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            at = putUtf8(at, QChar::surrogateToUcs4(c, s[i + 1].unicode()));
            ++i;
            continue;
        }
        const bool fits = c == '\t' || c == '\n' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
        if (fits && !QChar::isSurrogate(c))
            at = putUtf8(at, c);
        else if (spreadsheet && !QChar::isSurrogate(c))
            at = putEscape(at, c);
        else
            at = putUtf8(at, QChar::ReplacementCharacter);
    }
    out.resize(at - out.constData());
}

QString officeXmlText(QStringView text, XmlUnfit unfit) {
    QByteArray out;
    appendOfficeXmlText(out, text, unfit);
    return QString::fromUtf8(out);
}

namespace {

// Runs a step of the ZIP writer with its failures told as the output's.
template <class Step>
auto zipStep(const QUrl& output, Step&& step) {
    try {
        return step();
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(output, error.message());
    } catch (const ZipSourceReadError& error) {
        throw OperationError::writeFailed(output, error.reason());
    }
}

}  // namespace

struct OfficePackageWriter::State {
    State(OutputWriter& writer, const OperationContext& context)
        : output(QUrl::fromLocalFile(writer.path())), context(context), zip(zipStep(output, [&] {
              return std::make_unique<ZipWriter>(writer.duplicateDescriptor(), writer.temporaryPath());
          })) {}

    template <class Step>
    auto guarded(Step&& step) {
        return zipStep(output, std::forward<Step>(step));
    }

    QUrl output;
    const OperationContext& context;
    std::unique_ptr<ZipWriter> zip;
    std::optional<ZipWriter::StreamedEntry> open;
};

OfficePackageWriter::OfficePackageWriter(OutputWriter& output, const OperationContext& context)
    : m_state(std::make_unique<State>(output, context)) {}

OfficePackageWriter::~OfficePackageWriter() = default;

void OfficePackageWriter::add(const OfficePart& part) {
    State& s = *m_state;
    s.guarded([&] {
        if (part.spill)
            s.zip->addFile(part.name, part.spill->openablePath(), QString(), QDateTime::currentDateTime(),
                           0644, [&](qint64) { s.context.throwIfCancelled(); });
        else
            s.zip->addEntry(part.name, part.bytes, QString(), QDateTime::currentDateTime(), 0644);
    });
}

void OfficePackageWriter::beginPart(const QString& name, int level) {
    State& s = *m_state;
    s.guarded(
        [&] { s.open.emplace(s.zip->beginStreamedEntry(name, QDateTime::currentDateTime(), 0644, level)); });
}

void OfficePackageWriter::append(const QByteArray& bytes) {
    State& s = *m_state;
    s.guarded([&] { s.open->write(bytes); });
}

void OfficePackageWriter::endPart() {
    State& s = *m_state;
    s.guarded([&] { s.open->finish(); });
    s.open.reset();
}

void OfficePackageWriter::finish() {
    State& s = *m_state;
    s.guarded([&] { s.zip->finish(); });
}

void writeOfficePackage(OutputWriter& output, const QList<OfficePart>& parts,
                        const OperationContext& context) {
    OfficePackageWriter package(output, context);
    for (const OfficePart& part : parts) package.add(part);
    package.finish();
}

}  // namespace zintu
