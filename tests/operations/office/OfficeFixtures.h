#pragma once

// Office packages for the tests, made from parts written here: zipped by the standard tool, in
// the order given, or by Python's zipfile where an entry needs a method the tool doesn't write.

#include "OperationRuns.h"
#include "TestTools.h"

#include <QDir>
#include <QList>
#include <QStringList>
#include <QtTest>

#include <utility>

namespace zintu::testing {

using Parts = QList<std::pair<QString, QByteArray>>;

// The parts as a ZIP at `path`, entries in the order given.
inline QString zipParts(const QString& path, const Parts& parts) {
    QTemporaryDir staging;
    QStringList names;
    for (const auto& [name, bytes] : parts) {
        writeFile(staging.filePath(name), bytes);
        names.append(name);
    }
    QFile::remove(path);
    mustRun(QStringLiteral("zip"), QStringList{QStringLiteral("-X"), QStringLiteral("-q"), path} + names,
            staging.path());
    return path;
}

// Runs a Python script with the system's interpreter, where the distribution's modules are.
inline QByteArray python(const QString& script, const QStringList& arguments = {}) {
    return mustRun(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
}

// The failure a run of one file ended with, as the person reads it; empty when it did not fail.
template <class T>
QString failureText(const QString& path, OperationConfig* config = nullptr) {
    try {
        const OperationResult result = runOperation<T>({path}, config);
        return result.failures.isEmpty() ? QString() : result.failures.front().message;
    } catch (const OperationError& error) {
        return error.userMessage();
    }
}

// A DOCX at `path` built byte by byte as hostile input of the named kind, with entries a ZIP tool
// would refuse to write: "inflates" (a body a thousand times its packed size), "overlapping"
// (entries that share one stored body), "laughs" (nested entities), "external" (an entity naming
// a file), "deep" (100,000 nested paragraphs).
QString hostileDocx(const QString& path, const QString& kind);

// A DOCX at `path` with a DOCX embedded in it whose body, megabytes of a comment, no text, is
// stored as it is: the embedded package is as large as its body and packs a thousandfold into the
// outer file, which is padded so that, with no fixed allowance, unpacking the embedded package and
// then its body passes the outer file's budget though either alone is within it (and the body
// within the embedded package's own).
QString embeddedPastTheBudget(const QString& path);

// In `folder`, packages whose parts beside a short body ("Short body.") hold a little more text
// than a reader holds, 18 million characters, each a few tens of kilobytes packed: header.docx (in
// a header), notes.docx (deleted text of a footnote), chunk.docx (an HTML chunk the body takes in),
// embedded.docx (a DOCX embedded in it), deepest.docx (the same DOCX at the end of a chain of four
// packages, each embedded in the one before), content.odt and styles.odt (an OpenDocument's content
// and a header among its styles), bound.docx (custom XML data a content control of the body shows);
// deeper.docx, a chain of five packages whose last holds the short body alone;
// as much that is no text, beside the same body: data.docx (custom XML data nothing is bound to),
// meta.odt (an OpenDocument's description among its metadata); documents of other kinds
// under a word processor's extension: sheet.odt (an OpenDocument spreadsheet), book.docx (a
// workbook), slides.docx (a presentation); and fine.docx, of the short body alone.
void packagesPastTheirText(const QString& folder);

// In `folder`, parts.docx: "Running head", a body of "Opening words.", "Before", "after." (between
// them "Concealed", hidden), "Unseen paragraph" (hidden), "Kept words" (its w:vanish off) and
// "Closing words.", with a footnote ("Footnote words") and an endnote ("Endnote words") in its
// second paragraph, and "Running foot"; and hidden.odt: "Shown words." with "Masked" between the
// two words, in a span whose style doesn't display it.
void runningPartsAndHiddenText(const QString& folder);

// An OpenDocument text at `path` with sections not displayed ("Hidden section words"), hidden on a
// condition of a user field ("Conditional section words") and shown on one that fails ("Kept section
// words"), a hidden section inside a shown one ("Nested hidden words"), and paragraphs hidden by a
// hidden-paragraph field ("Hidden paragraph words", the first of two "Repeated words") or kept by
// one whose condition fails ("Kept paragraph words"), between "Visible before" and "Visible after".
// Hidden sections stand in a footnote ("Footnote words"), an endnote ("Endnote words"), a table
// cell ("Cell words"), a frame ("Frame words", anchored in "Anchor words"), a list item ("Item
// words"), the header ("Header words") and the footer ("Footer words"), each "<Place> section
// words"; the footnote and the header have a hidden paragraph too ("... paragraph words"), and
// "Field words" a hidden-text field whose condition holds ("Concealed value") and one whose
// condition can't be read ("Unread value").
void hiddenOpenDocumentParts(const QString& path);

// A DOCX at `docx` and an OpenDocument text at `odt` with one paragraph for each of `lines`, the
// last one right to left.
void documentsOfLines(const QString& docx, const QString& odt, const QStringList& lines);

}  // namespace zintu::testing
