#pragma once

// Office Open XML packages (DOCX, XLSX, PPTX) read piece by piece, within the archive engine's
// expansion budget: what every reader of such a package shares.

#include "archive/ArchiveLimits.h"
#include "archive/ZipReader.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "framework/Results.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zintu {

class OperationContext;
class XMLWalker;

// The namespaces Office packages are read by: elements are matched by these and their local
// names, never by the prefix a writer happened to choose.
namespace officens {
inline constexpr QStringView packageRelationships =
    u"http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr QStringView relationships =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr QStringView spreadsheet = u"http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr QStringView wordprocessing = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr QStringView presentation = u"http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr QStringView drawing = u"http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr QStringView markupCompatibility =
    u"http://schemas.openxmlformats.org/markup-compatibility/2006";
// The strict form of the same vocabularies, which some writers save: the same readers serve it.
QStringView strictForm(QStringView transitional);
// Whether `uri` is `transitional` or its strict form.
bool matches(QStringView uri, QStringView transitional);
// The same for a URI as UTF-8.
bool matches(QByteArrayView uri, QStringView transitional);
}  // namespace officens

// Markup-compatibility alternatives (mc:AlternateContent) hold one piece of content in several
// forms: the writer's own under mc:Choice and an older one under mc:Fallback, for readers that lack
// the first. Every text box a current word processor writes comes so, twice. A reader takes the
// first Choice and skips the rest; this tells it, element by element, what to skip.
class AlternateContentFilter {
public:
    // For every element's start: true when it, and everything in it, is skipped.
    bool skipStart(QStringView uri, QStringView local);
    // For every element's end: true when it was skipped.
    bool skipEnd(QStringView uri, QStringView local);
    bool skipping() const { return m_skipped > 0; }

private:
    qint64 m_skipped = 0;             // depth inside a skipped element
    std::vector<bool> m_choiceTaken;  // one for each AlternateContent open now
};

// One relationship of a part, its target made a path from the package's root.
struct OfficeRelationship {
    QString id;
    QString type;  // the full type URI
    QString target;
    bool external = false;
};

// An Office Open XML package (DOCX, XLSX, PPTX) read from its file piece by piece: the central
// directory is held, parts are streamed into a walker or, when a reader must hold one, read
// whole up to kHeldPartLimit. Everything unpacked counts against one expansion budget for the
// whole package, as the archive engines count it, so a part that inflates past what its file can
// honestly hold stops with the archive's refusal instead of filling memory or time; what is
// written from it goes through a writer with outputBudget(), a budget of the same size, so that a
// small package whose cells all point at one large string can't write without end either.
//
// A part that declares a document type is refused, and the file with it. A part damaged part way
// (cut short, not well-formed, or unpacking into damaged data) gives what was read before the
// damage, and is noted: the file is reported damaged, with what was read kept.
class OfficePackage {
public:
    static constexpr qint64 kHeldPartLimit = qint64(64) << 20;

    // Throws readFailed when the file can't be read and unsupportedInput(`notAZipReason`) when it
    // isn't a ZIP archive.
    OfficePackage(const QString& path, const QString& notAZipReason,
                  const OperationContext* context = nullptr);
    // A package held in memory, embedded in `container`: `fileName` names it in what it reports.
    // What it unpacks counts against the container's budget, so that a chain of packages each
    // inside the next unpacks no more than the outermost file may, however many levels each of
    // them would be allowed by its own size. Throws unsupportedInput with no reason when it isn't a
    // ZIP archive.
    OfficePackage(QByteArray bytes, const QString& fileName, const OfficePackage& container);
    ~OfficePackage();
    OfficePackage(const OfficePackage&) = delete;
    OfficePackage& operator=(const OfficePackage&) = delete;

    const QList<ZipFileEntry>& entries() const { return m_entries; }
    // The first entry of exactly this name.
    const ZipFileEntry* find(const QString& name) const;

    enum class Outcome {
        done,
        missing,
        unreadable,  // nothing of it could be unpacked
        cutShort,    // it ends before its elements do; noted
        damaged,     // not well-formed, or its data breaks off; noted
    };
    // Streams the part into `walker`; `stop`, when given, is asked after every piece and ends the
    // walk (done) once it says so. Throws the archive's refusal when the package expands past
    // its budget, unsupportedInput "<part> in <file> is refused because it declares a document
    // type." for such a part, and CancellationError.
    Outcome walk(const QString& name, XMLWalker& walker, const std::function<bool()>& stop = {}) const;

    // The parts found damaged so far, each an item of the file that was not read whole; what was
    // read before the damage stands. A part is named once, however often it is read.
    QList<FileFailure> damage() const;
    bool isDamaged() const { return !m_damage.isEmpty(); }
    // Notes a part that couldn't be unpacked at all, for a reader that goes on without it.
    void noteUnreadable(const QString& name) const;
    // The file's failure when its damage left nothing to write: "<file> is damaged: <part> is cut
    // short."
    OperationError damagedError() const;

    // What the writer of an output made from the package may write: "<file> expands too much to
    // convert safely." past it.
    OutputBudget outputBudget() const;
    // The part whole; none when it is missing or can't be unpacked. Throws as walk() does, and
    // failedBecause("unzip", "<file> has a part too large to process.") past `maxSize`.
    std::optional<QByteArray> read(const QString& name, qint64 maxSize = kHeldPartLimit) const;
    // Streams an entry to `sink`; false when it can't be unpacked. Throws as walk() does.
    bool extract(const ZipFileEntry& entry, const std::function<void(const char*, qint64)>& sink) const;

    // The relationships of `partName` ("" for the package's own), from its ".rels" part.
    QList<OfficeRelationship> relationships(const QString& partName) const;
    // The package's main part as its root relationships name it, or `fallback`.
    QString mainPart(const QString& fallback) const;

    // A relationship target read from beside `sourcePart`, as a path from the root ("../media/a.png"
    // from "ppt/slides/slide1.xml" is "ppt/media/a.png"); empty when it leaves the package.
    static QString resolveTarget(const QString& sourcePart, const QString& target);

    QString fileName() const { return m_fileName; }
    // Whether an unpacking was refused because the package (or a package embedded in it) unpacked
    // past its budget.
    bool expandedPastBudget() const { return m_budget->spent(); }

private:
    void index();
    void noteDamage(const QString& name, Outcome outcome) const;

    QString m_fileName;
    const OperationContext* m_context;
    std::unique_ptr<ZipSource> m_source;
    QList<ZipFileEntry> m_entries;
    QHash<QString, qsizetype> m_firstOfName;    // in m_entries, of each name that isn't a folder's
    std::shared_ptr<ExpansionBudget> m_budget;  // shared by the packages embedded in this one
    mutable QList<std::pair<QString, Outcome>> m_damage;
};

}  // namespace zintu
