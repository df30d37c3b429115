#pragma once

// What an OpenDocument text (ODT) hides, read from its own XML: the sections it does not display,
// the paragraphs a hidden-paragraph field hides and the text a hidden-text field hides, in its body,
// its notes, its frames and tables and its pages' headers and footers. Its printouts leave them out.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace zintu {

class OfficePackage;

struct OdtHiddenText {
    // The names of the sections not displayed: text:display "none", or "condition" with a condition
    // that holds (or none at all). Sections inside them are not named.
    QSet<QString> sections;
    // The paragraphs and headings outside those sections, in the order the office suite's page
    // has them: the headers' (of every page style), the body's, the footnotes', the endnotes' and
    // the footers'; a paragraph inside another (in a text box) before the one it is in. A note's
    // citation is in the paragraph that cites it and at the start of the note's first paragraph,
    // where the page puts its number.
    struct Paragraph {
        // What the suite's page shows of it: a hidden-text field shows its value there when the
        // document last found it hidden (text:is-hidden), whatever its condition says now.
        QString text;
        bool hidden = false;  // a hidden-paragraph field in it says so
        // The values of the hidden-text fields in it that the page shows and whose condition holds,
        // which the printouts leave out.
        QStringList hiddenValues;
    };
    QList<Paragraph> paragraphs;

    bool hidesAnything() const;
};

// What the package's "content.xml" and the page styles of its "styles.xml" hide (the user fields
// declared in the first decide conditions in both). Nothing when it has no content part, or they
// hold more text than a reader holds (OfficePackage::kHeldPartLimit); what was read before damage
// stands. Throws what OfficePackage::walk throws.
OdtHiddenText odtHiddenText(const OfficePackage& package);

// The value of a condition in the writer's formula language ("ooow:Shown == 1", "ooow:TRUE"), after
// the prefix that names its language: numbers, TRUE and FALSE, quoted strings, the user fields in
// `fields` (numbers or strings), comparisons (== != <> < > <= >= and EQ NEQ LT GT LEQ GEQ),
// arithmetic (+ - * /), NOT, AND, OR and XOR (also ! && || ^), and parentheses. None when it says
// anything else (a variable it doesn't know, a function), so that nothing is hidden on a guess.
std::optional<bool> odtConditionHolds(const QString& condition, const QHash<QString, QVariant>& fields = {});

}  // namespace zintu
