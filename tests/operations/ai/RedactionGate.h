#pragma once

// The documents Smart Redact's answers are kept for (redaction-gate/README.md): letters, mails,
// lists, forms, tables and text that names nobody, in every language of the redaction set, written
// the same on every run from the lists and phrases of RedactionGate.cpp, with the people and the
// other items they hold marked as the set marks them, the shape each stands in after the kind:
// "[[name/greeting:Anna]]", "[[mention/later:Anna]]".

#include <QList>
#include <QString>

namespace zintu::testing {

struct GateDocument {
    QString id;        // "de/letter/017"
    QString language;  // as the set names it ("de")
    QString marked;
};

QList<GateDocument> gateDocuments();

}  // namespace zintu::testing
