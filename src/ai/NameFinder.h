#pragma once

// The patterns the name finder reads a window with, and their matches, each asked only where in
// the window one may start.

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace zintu::ai {

enum class NamePattern {
    // A run of capitalised words, with the particles between them ("Anna van der Berg").
    run,
    // A title and the name after it ("Frau Dr. Schneider").
    cued,
    // A name and the Turkish title after it ("Ahmet Bey").
    cuedAfter,
    // A company's name and its legal form ("Acme Widgets Inc.").
    organisation,
    // A surname, a comma and a given name ("VOGEL, Anna").
    commaForm,
    // A given name and a surname in capitals ("Peter SCHMIDT").
    capitalsAfter,
    // An initial and a surname ("A. Vogel").
    initial,
};

const QRegularExpression& namePattern(NamePattern);

// The matches of the pattern over `text`, the very ones its globalMatch gives.
QList<QRegularExpressionMatch> namePatternMatches(NamePattern, const QString& text);

}  // namespace zintu::ai
