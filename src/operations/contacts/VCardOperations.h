#pragma once

#include "framework/Operation.h"

#include <QString>
#include <QStringList>

namespace zintu {

struct Contact {
    QString fullName;
    QString first;
    QString last;
    QStringList emails;
    QStringList phones;
    QString organization;
    QString title;
    QString url;
    QString note;

    // The formatted name, else first and last name joined by a space.
    QString displayName() const;
    friend bool operator==(const Contact&, const Contact&) = default;
};

// Cards of vCard 2.1, 3.0 and 4.0 alike; a card the file ends inside of is kept as far as it goes,
// unless it has not got as far as anything the card says.
QList<Contact> parseVCards(const QString& text);
QString writeVCards(const QList<Contact>& contacts);
// Rows with a name, an e-mail or a phone, found through the header aliases. Throws OperationError
// unsupportedInput naming `fileName` when a record passes the limits every delimited reader keeps.
QList<Contact> contactsFromCSV(const QString& text, const QString& fileName);
QString contactsToCSV(const QList<Contact>& contacts);

// vCard → CSV and CSV → vCard, by each file's extension.
class VCardCSVOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The cards of each vCard file, the first of every set with the same name, e-mails and phones.
class ContactDedupeOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The raw cards of a vCard text, each its lines joined by LF; an unfinished last card included when
// it says anything.
QStringList splitVCards(const QString& text);
// What two duplicate cards share: the name, the sorted e-mails and the sorted phone digits; empty
// for a card with none of them.
QString contactDedupeKey(const QString& card);

}  // namespace zintu
