#pragma once

// What the body of an OpenDocument text (ODT) hides, read from its own XML: the sections it does
// not display, and the paragraphs a hidden-paragraph field hides. Its printouts leave them out.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>

namespace zintu {

class OfficePackage;

struct OdtHiddenText {
    // The names of the sections not displayed: text:display "none", or "condition" with a condition
    // that holds (or none at all). Sections inside them are not named.
    QSet<QString> sections;
    // The body's paragraphs and headings outside those sections and outside notes, in order: a
    // paragraph inside another (in a text box) before the one it is in.
    struct Paragraph {
        QString text;
        bool hidden = false;  // a hidden-paragraph field in it says so
    };
    QList<Paragraph> paragraphs;

    bool hidesAnything() const;
};

// What the package's "content.xml" hides. Nothing when it has no such part, or holds more text than
// a reader holds (OfficePackage::kHeldPartLimit); what was read before damage stands. Throws what
// OfficePackage::walk throws.
OdtHiddenText odtHiddenText(const OfficePackage& package);

// The value of a condition in the writer's formula language ("ooow:Shown == 1", "ooow:TRUE"), after
// the prefix that names its language: numbers, TRUE and FALSE, quoted strings, the user fields in
// `fields` (numbers or strings), comparisons (== != <> < > <= >= and EQ NEQ LT GT LEQ GEQ),
// arithmetic (+ - * /), NOT, AND, OR and XOR (also ! && || ^), and parentheses. None when it says
// anything else (a variable it doesn't know, a function), so that nothing is hidden on a guess.
std::optional<bool> odtConditionHolds(const QString& condition, const QHash<QString, QVariant>& fields = {});

}  // namespace zintu
