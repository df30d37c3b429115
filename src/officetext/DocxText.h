#pragma once

// The text of a word-processor document in Office Open XML (DOCX), read from its own XML: no
// office suite is involved.

#include "officetext/OfficePackage.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace zintu {

// How the text is written: Markdown (headings, list items, emphasis) or plain text (list items
// still marked "- ").
enum class DocxTextForm { markdown, plain };

// The text of the package's document body as it reads: paragraphs apart by a blank line, tracked
// deletions, field instructions, hidden text and the older forms of content a writer also stored
// left out;
// pictures and other drawings give no text. Empty for a document without text. A body damaged
// part way gives what was read before the damage, and the package notes it (isDamaged()).
// `holdsHiddenText`, when given, is set to whether the body holds hidden text (more than white
// space), which is left out.
// Throws unsupportedInput "Couldn't find the document body in <file>." when the body is missing
// or can't be unpacked, "<file> is too large to process." when its text passes what a part may
// hold, and what OfficePackage::walk throws.
QString docxText(const OfficePackage& package, DocxTextForm form, bool* holdsHiddenText = nullptr);

// Whether a word-processing element holds nothing the document shows as its text: a tracked
// deletion or move, a field's instructions, a ruby's reading, or paragraph properties a revision
// replaced. Its contents are passed over whole.
bool isUnshownDocxElement(QStringView local);

// Whether the text being read is hidden: in a run whose own properties hold w:vanish (not off).
// Hidden text is what the document doesn't show, and its printouts leave out; w:vanish in a
// paragraph mark's properties hides only the mark. Told the start and end of every
// word-processing element a reader takes in, in pairs.
class DocxHiddenRuns {
public:
    void start(QStringView local, const QString& value);  // `value`: the element's w:val
    void end(QStringView local);
    bool hidden() const;

private:
    struct Run {
        qint64 depth = 0;  // of its element
        bool inProperties = false;
        bool hidden = false;
    };
    std::vector<Run> m_runs;  // the runs open now, a text box's run inside the run that holds it
    qint64 m_depth = 0;
};

// The heading level a paragraph style names ("Title" 1, "Heading2" 2, up to 6), or none.
std::optional<int> headingLevelForStyle(const QString& style);

}  // namespace zintu
