/*
 * Turns a presentation into a folder holding one Markdown file of the slides' text and, beside it,
 * the media. The presentation part gives the order of the slides; each is walked for its
 * paragraphs, the first becoming the heading and the rest the body, and its notes part is walked
 * the same way. The text is gathered whole before the output is opened, so a file without slides
 * or with too much text fails before anything is written. Media are unpacked after the text, and
 * the commit comes last.
 */
#include "operations/office/PPTXToTextOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationContext.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/office/OfficePackage.h"
#include "platform/XMLWalker.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace zintu {

namespace {

// The number at the end of a part's file name ("ppt/slides/slide12.xml" 12), 0 without one.
qint64 slideNumber(const QString& name) {
    const QString stem = OutputNaming::stem(name.mid(name.lastIndexOf(u'/') + 1));
    // Digits are counted back from the end of the stem, so "slide2b" has none and gives 0. A run
    // too long for a qint64 gives 0 as well.
    qsizetype start = stem.size();
    while (start > 0 && stem[start - 1] >= u'0' && stem[start - 1] <= u'9') --start;
    bool ok = false;
    const qint64 value = stem.mid(start).toLongLong(&ok);
    return ok ? value : 0;
}

// The slides in the order the presentation lists them; by their file numbers when it lists none.
QStringList slideParts(const OfficePackage& package) {
    const QString presentation = package.mainPart(QStringLiteral("ppt/presentation.xml"));
    QHash<QString, QString> targets;
    // The type is matched by its ending because the strict form of the format puts another prefix
    // before it. The slash and the exact ending keep out "/notesSlide" and "/slideLayout".
    for (const OfficeRelationship& relationship : package.relationships(presentation))
        if (!relationship.external && relationship.type.endsWith(u"/slide"))
            targets.insert(relationship.id, relationship.target);
    QStringList listed;
    int inList = 0;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& element) {
        if (!officens::matches(element.uri, officens::presentation)) return;
        if (element.local == u"sldIdLst") {
            ++inList;
        } else if (element.local == u"sldId" && inList) {
            QString id = element.attribute(officens::relationships, u"id");
            // The strict form has its own namespace for this attribute. A null string means that
            // the attribute isn't there.
            if (id.isNull()) id = element.attribute(officens::strictForm(officens::relationships), u"id");
            const auto target = targets.constFind(id);
            // A slide counts once, at its first place, and only when the package has its part. The
            // slide numbers in the output therefore count the slides found, not the entries of the
            // list.
            if (target != targets.constEnd() && package.find(*target) && !listed.contains(*target))
                listed.append(*target);
        }
    };
    walker.onElementEnd = [&](const QString& uri, const QString& local) {
        if (officens::matches(uri, officens::presentation) && local == u"sldIdLst")
            inList = std::max(0, inList - 1);
    };
    package.walk(presentation, walker);
    // The walk's outcome isn't looked at: a list broken off by damage still gives the slides
    // before the break, and one that gave none leads to the search by file name.
    if (!listed.isEmpty()) return listed;

    QStringList parts;
    for (const ZipFileEntry& entry : package.entries())
        if (!entry.isDirectory && entry.name.startsWith(u"ppt/slides/slide") &&
            entry.name.endsWith(u".xml") && !entry.name.contains(u"/_rels/"))
            parts.append(entry.name);
    // Sorted by number, so that slide10 follows slide2; parts with equal numbers stay in package
    // order.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const QString& a, const QString& b) { return slideNumber(a) < slideNumber(b); });
    return parts;
}

// The notes part a slide's relationships name, if any.
QString notesPart(const OfficePackage& package, const QString& slide) {
    // The first match is taken. An empty result means no notes, which process() tests for.
    for (const OfficeRelationship& relationship : package.relationships(slide))
        if (!relationship.external && relationship.type.endsWith(u"/notesSlide")) return relationship.target;
    return {};
}

}  // namespace

// Text is taken only inside a `t` within a `p`, so white space between elements is dropped. Runs
// are joined with nothing between them: "Hel" and "lo" in two runs give "Hello". The end of `p`
// stores the paragraph.
std::optional<QStringList> slideParagraphTexts(const OfficePackage& package, const QString& part) {
    QStringList paragraphs;
    QString paragraph;
    bool inParagraph = false;
    bool inText = false;
    // Bytes of text taken so far, two for each UTF-16 unit. It isn't lowered when a paragraph
    // ends, so it bounds the whole part.
    qint64 held = 0;
    AlternateContentFilter alternatives;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& element) {
        // Asked before the namespace test, because the elements that mark alternate content aren't
        // drawing elements. The filter keeps state, so starts and ends must both go through it.
        if (alternatives.skipStart(element.uri, element.local)) return;
        if (!officens::matches(element.uri, officens::drawing)) return;
        if (element.local == u"p") {
            inParagraph = true;
            paragraph.clear();
        } else if (element.local == u"t") {
            inText = true;
        }
    };
    walker.onElementEnd = [&](const QString& uri, const QString& local) {
        if (alternatives.skipEnd(uri, local)) return;
        if (!officens::matches(uri, officens::drawing)) return;
        if (local == u"t") {
            inText = false;
        } else if (local == u"p") {
            inParagraph = false;
            const QString trimmed = paragraph.trimmed();
            // Blank paragraphs are dropped, so the first one stored, which process() uses as the
            // title, has text.
            if (!trimmed.isEmpty()) paragraphs.append(trimmed);
            paragraph.clear();
        }
    };
    walker.onText = [&](const QString& text) {
        if (!inText || !inParagraph || alternatives.skipping()) return;
        paragraph += text;
        held += text.size() * 2;
    };
    // The callback stops the walk once the limit is passed; the same test below then refuses the
    // file, where the outcome alone could pass for a shortened slide.
    const auto outcome = package.walk(part, walker, [&] { return held > OfficePackage::kHeldPartLimit; });
    if (held > OfficePackage::kHeldPartLimit)
        throw OperationError::unsupportedInput(package.fileName() +
                                               QStringLiteral(" is too large to process."));
    // No value means that the part gave nothing to read; an empty list means that it was read and
    // holds no text.
    if (outcome == OfficePackage::Outcome::missing) return std::nullopt;
    if (outcome == OfficePackage::Outcome::unreadable) {
        package.noteUnreadable(part);
        return std::nullopt;
    }
    // Damage part way through ends here too, with the paragraphs gathered before it.
    return paragraphs;
}

ZINTU_OPERATION(PPTXToTextOperation){
    .id = QStringLiteral("office.pptx-text"),
    .title = QStringLiteral("PPTX → Text + Media"),
    .icon = QStringLiteral("rectangle.on.rectangle"),
    .category = OperationCategory::office,
    .keywords = {QStringLiteral("pptx to text"), QStringLiteral("powerpoint to text"),
                 QStringLiteral("extract pptx"), QStringLiteral("pptx")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("pptx")}}}},
};

FileResult PPTXToTextOperation::process(const InputFile& input, OperationContext& context) {
    const QString fileName = input.fileName();
    const OfficePackage package(input.path(), fileName + QStringLiteral(" isn't a valid Office file."),
                                &context);
    const QStringList slides = slideParts(package);
    if (slides.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No slides found in ") + fileName + u'.');

    QString document;
    for (qsizetype i = 0; i < slides.size(); ++i) {
        context.throwIfCancelled();
        // A slide that can't be read leaves its number out: the others keep theirs.
        const auto paragraphs = slideParagraphTexts(package, slides[i]);
        if (!paragraphs) continue;
        // A slide without text gives an empty title and body and still gets its "## Slide" line.
        const QString title = paragraphs->value(0);
        const QString body = paragraphs->mid(1).join(u'\n');
        const QString notesName = notesPart(package, slides[i]);
        // Joined with spaces, so that the paragraphs of the notes share the one quoted line. Notes
        // that can't be read are left out while the slide stays.
        const QString notes =
            notesName.isEmpty() ? QString()
                                : slideParagraphTexts(package, notesName).value_or(QStringList()).join(u' ');
        // Paragraphs "Plan", "Cost" and "Time" on the second slide give "## Slide 2 — Plan", an
        // empty line, then "Cost" and "Time" on a line each.
        document += QStringLiteral("## Slide ") + QString::number(i + 1);
        if (!title.isEmpty()) document += QStringLiteral(" — ") + title;
        document += QStringLiteral("\n\n");
        if (!body.isEmpty()) document += body + QStringLiteral("\n\n");
        if (!notes.trimmed().isEmpty())
            document += QStringLiteral("> Notes: ") + notes + QStringLiteral("\n\n");
        // slideParagraphTexts bounds one part, this all slides together. It is tested after each
        // slide, so the text can pass the limit by one slide before it is refused.
        if (document.size() * 2 > OfficePackage::kHeldPartLimit)
            throw OperationError::unsupportedInput(fileName + QStringLiteral(" is too large to process."));
    }

    // These point at the package's own entries, so `package` must outlive the list.
    QList<const ZipFileEntry*> media;
    for (const ZipFileEntry& entry : package.entries())
        if (!entry.isDirectory && entry.name.startsWith(u"ppt/media/") && !entry.name.endsWith(u'/'))
            media.append(&entry);
    // Damage that left neither text nor media fails the file before anything is written.
    if (document.isEmpty() && media.isEmpty() && package.isDamaged()) throw package.damagedError();

    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("slides"), QString(), OutputWriter::Kind::Directory,
                        package.outputBudget());
    OutputWriter::FileInside markdown = writer.createInside(QStringLiteral("slides.md"));
    // Trimming takes off the empty line after the last slide. With media but no readable slide the
    // file is a single line feed.
    markdown.write(QString(document.trimmed() + u'\n').toUtf8());
    markdown.close();

    if (!media.isEmpty()) {
        const QString mediaFolder = writer.temporaryPath() + QStringLiteral("/media");
        if (!QDir().mkdir(mediaFolder))
            throw OperationError::writeFailed(QUrl::fromLocalFile(mediaFolder),
                                              QStringLiteral("Couldn't create the media folder."));
        // Compared case-folded: names that differ only in case are one file where the file system
        // folds case, and one would overwrite the other. A name too long for a file is shortened.
        QSet<QString> used;
        for (const ZipFileEntry* entry : std::as_const(media)) {
            context.throwIfCancelled();
            // Only the last part of the path is kept, so "ppt/media/a/image1.png" and
            // "ppt/media/image1.png" propose the same name, and firstFree has to tell them apart.
            const QString proposed = OutputNaming::fromOutside(
                entry->name.mid(entry->name.lastIndexOf(u'/') + 1), QStringLiteral("media"));
            const QString name = OutputNaming::firstFree(
                proposed, [&](const QString& candidate) { return used.contains(candidate.toCaseFolded()); });
            // Stored folded, in the form the test above looks up.
            used.insert(name.toCaseFolded());
            OutputWriter::FileInside file = writer.createInside(QStringLiteral("media/") + name);
            // Bytes go to the file as they are handed over. Media that can't be unpacked fail the
            // whole file, unlike a slide, which is left out.
            if (!package.extract(*entry, [&](const char* bytes, qint64 count) {
                    file.write(QByteArrayView(bytes, count));
                }))
                throw OperationError::failedBecause(QStringLiteral("unzip"),
                                                    QStringLiteral("Couldn't unpack ") + proposed +
                                                        QStringLiteral(" from ") + fileName + u'.');
            file.close();
        }
    }
    // Comes after every file is closed; an exception before this point leaves the output
    // uncommitted.
    const QString path = writer.commit();
    // Counts the slides found, those whose text couldn't be read included.
    context.setStatus(QStringLiteral("Extracted ") + quantity(slides.size(), u"slide"));
    return made(path, package);
}

}  // namespace zintu
