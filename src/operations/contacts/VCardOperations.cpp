#include "operations/contacts/VCardOperations.h"

#include "framework/DisplayText.h"
#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/contacts/ContactText.h"
#include "textcodec/DelimitedText.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/TextLines.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace zintu {

namespace {

QString lowerExtension(const InputFile& input) { return OutputNaming::extension(input.path()).toLower(); }

// The parameters of a property ("TEL;TYPE=CELL;ENCODING=QUOTED-PRINTABLE"), upper-cased, after its name.
QStringList parametersOf(const QString& head) {
    QStringList parameters = head.toUpper().split(u';');
    parameters.removeFirst();
    return parameters;
}

bool isQuotedPrintable(const QStringList& parameters) {
    return parameters.contains(QStringLiteral("ENCODING=QUOTED-PRINTABLE")) ||
           parameters.contains(QStringLiteral("QUOTED-PRINTABLE"));
}

// vCard 2.1 writes non-ASCII values as quoted-printable bytes in the card's CHARSET (UTF-8 when
// it names none).
QString decodeQuotedPrintable(const QString& value, const QStringList& parameters) {
    QByteArray bytes;
    const QByteArray raw = value.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '=' && i + 2 < raw.size()) {
            bool ok = false;
            const int byte = raw.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(byte));
                i += 2;
                continue;
            }
        }
        bytes.append(raw[i]);
    }
    QString charset = QStringLiteral("UTF-8");
    for (const QString& parameter : parameters)
        if (parameter.startsWith(u"CHARSET=")) charset = parameter.mid(8);
    QStringDecoder decoder(charset.toLatin1().constData());
    if (decoder.isValid()) {
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError()) return text;
    }
    return *decodeText(bytes, TextFallback::latin1);
}

void applyStructuredName(const QString& value, Contact& contact) {
    const QStringList parts = value.split(u';');
    contact.last = trimmedOfBlanks(parts.value(0));
    contact.first = trimmedOfBlanks(parts.value(1));
}

void applyVCardProperty(const QString& line, Contact& contact) {
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) return;
    const QString head = line.left(colon);
    const QStringList parameters = parametersOf(head);
    QString raw = line.mid(colon + 1);
    if (isQuotedPrintable(parameters)) raw = decodeQuotedPrintable(raw, parameters);
    const QString value = unescapeText(raw);
    QString name = head.section(u';', 0, 0);
    const qsizetype dot = name.indexOf(u'.');
    if (dot > 0) name = name.mid(dot + 1);
    name = name.toUpper();
    if (name == u"FN") {
        contact.fullName = value;
    } else if (name == u"N") {
        applyStructuredName(value, contact);
    } else if (name == u"ORG") {
        contact.organization = trimmedOfBlanks(value.section(u';', 0, 0));
    } else if (name == u"TITLE") {
        contact.title = value;
    } else if (name == u"EMAIL") {
        if (!value.isEmpty()) contact.emails.append(value);
    } else if (name == u"TEL") {
        if (!value.isEmpty()) contact.phones.append(value);
    } else if (name == u"URL") {
        if (contact.url.isEmpty()) contact.url = value;
    } else if (name == u"NOTE") {
        contact.note = value;
    }
}

Contact completedContact(Contact contact) {
    if (contact.fullName.isEmpty()) contact.fullName = contact.displayName();
    return contact;
}

QString writeVCard(const Contact& contact) {
    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:3.0"),
                      QStringLiteral("FN:") + escapeText(contact.displayName()),
                      QStringLiteral("N:") + escapeText(contact.last) + u';' + escapeText(contact.first) +
                          QStringLiteral(";;;")};
    if (!contact.organization.isEmpty())
        lines.append(QStringLiteral("ORG:") + escapeText(contact.organization));
    if (!contact.title.isEmpty()) lines.append(QStringLiteral("TITLE:") + escapeText(contact.title));
    for (const QString& email : contact.emails)
        if (!email.isEmpty()) lines.append(QStringLiteral("EMAIL;TYPE=INTERNET:") + escapeText(email));
    for (const QString& phone : contact.phones)
        if (!phone.isEmpty()) lines.append(QStringLiteral("TEL:") + escapeText(phone));
    if (!contact.url.isEmpty()) lines.append(QStringLiteral("URL:") + escapeText(contact.url));
    if (!contact.note.isEmpty()) lines.append(QStringLiteral("NOTE:") + escapeText(contact.note));
    lines.append(QStringLiteral("END:VCARD"));
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

struct ContactColumns {
    std::optional<qsizetype> fullName, first, last, email, email2, email3, phone, phone2, phone3,
        organization, title, url, note;
};

ContactColumns contactColumns(const QStringList& headers) {
    const auto column = [&](std::initializer_list<const char16_t*> aliases) {
        QStringList list;
        for (const char16_t* alias : aliases) list.append(QString::fromUtf16(alias));
        return columnIndex(list, headers);
    };
    return ContactColumns{
        .fullName = column({u"full name", u"name", u"display name"}),
        .first = column({u"first", u"first name", u"given name"}),
        .last = column({u"last", u"last name", u"family name", u"surname"}),
        .email = column({u"email", u"email 1", u"e-mail", u"email address"}),
        .email2 = column({u"email 2", u"email2", u"secondary email"}),
        .email3 = column({u"email 3", u"email3"}),
        .phone = column({u"phone", u"phone 1", u"telephone", u"mobile", u"tel"}),
        .phone2 = column({u"phone 2", u"phone2", u"secondary phone"}),
        .phone3 = column({u"phone 3", u"phone3"}),
        .organization = column({u"organization", u"organisation", u"company", u"org"}),
        .title = column({u"title", u"job title", u"role"}),
        .url = column({u"url", u"website", u"homepage"}),
        .note = column({u"note", u"notes", u"comment"}),
    };
}

// The lines of one card, continuation lines joined.
QStringList unfoldVCardLines(const QString& card) {
    QString text = card;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList result;
    for (const QString& line : text.split(u'\n')) {
        if (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t') && !result.isEmpty())
            result.last() += line.mid(1);
        else
            result.append(line);
    }
    return result;
}

QString vCardPropertyName(const QString& line) {
    qsizetype end = line.size();
    for (const QChar stop : {QChar(u':'), QChar(u';')}) {
        const qsizetype at = line.indexOf(stop);
        if (at >= 0) end = std::min(end, at);
    }
    QString name = line.left(end);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name = name.mid(dot + 1);
    return trimmedOfBlanks(name.toUpper());
}

// The contacts of a CSV's records, the first of them its header, one record at a time.
class CSVContacts {
public:
    // The contact of the next record: none for the header, and for a row without a name, an
    // e-mail or a phone.
    std::optional<Contact> next(const CSVRow& row) {
        if (!m_header) {
            m_header = true;
            m_columns = contactColumns(normalizedHeaders(row));
            return std::nullopt;
        }
        ++m_rows;
        const ContactColumns& columns = m_columns;
        Contact contact;
        contact.fullName = cellOf(row, columns.fullName);
        contact.first = cellOf(row, columns.first);
        contact.last = cellOf(row, columns.last);
        for (const auto& column : {columns.email, columns.email2, columns.email3})
            if (const QString value = cellOf(row, column); !value.isEmpty()) contact.emails.append(value);
        for (const auto& column : {columns.phone, columns.phone2, columns.phone3})
            if (const QString value = cellOf(row, column); !value.isEmpty()) contact.phones.append(value);
        contact.organization = cellOf(row, columns.organization);
        contact.title = cellOf(row, columns.title);
        contact.url = cellOf(row, columns.url);
        contact.note = cellOf(row, columns.note);
        const bool named = !contact.fullName.isEmpty() || !contact.first.isEmpty() || !contact.last.isEmpty();
        if (named || !contact.emails.isEmpty() || !contact.phones.isEmpty()) return contact;
        return std::nullopt;
    }
    // Rows after the header.
    qint64 rows() const { return m_rows; }
    // Whether the header names a column that a contact is taken by.
    bool hasContactColumns() const {
        const ContactColumns& c = m_columns;
        return c.fullName || c.first || c.last || c.email || c.email2 || c.email3 || c.phone || c.phone2 ||
               c.phone3;
    }

private:
    bool m_header = false;
    ContactColumns m_columns;
    qint64 m_rows = 0;
};

}  // namespace

QString Contact::displayName() const {
    if (!fullName.isEmpty()) return fullName;
    QStringList names;
    if (!first.isEmpty()) names.append(first);
    if (!last.isEmpty()) names.append(last);
    return names.join(u' ');
}

VCardParser::VCardParser(std::function<void(Contact&&)> onContact, const QString& fileName)
    : m_onContact(std::move(onContact)), m_fileName(fileName) {}

void VCardParser::add(const QString& line) {
    // A quoted-printable value goes on over the next lines while a line ends in "=".
    if (m_quotedPrintable) {
        if (m_quotedPrintable->size() + line.size() > kTextLengthBound)
            throw longerThanCanBeRead(m_fileName, QStringLiteral("a property"));
        m_quotedPrintable->chop(1);
        m_quotedPrintable->append(line);
        if (!m_quotedPrintable->endsWith(u'=')) {
            applyVCardProperty(*m_quotedPrintable, *m_current);
            m_quotedPrintable.reset();
        }
        return;
    }
    const QString upper = line.toUpper();
    if (upper == u"BEGIN:VCARD") {
        m_current = Contact();
    } else if (upper == u"END:VCARD") {
        if (m_current) m_onContact(completedContact(*m_current));
        m_current.reset();
    } else if (m_current) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && line.endsWith(u'=') && isQuotedPrintable(parametersOf(line.left(colon))))
            m_quotedPrintable = line;
        else
            applyVCardProperty(line, *m_current);
    }
}

void VCardParser::finish() {
    // A value still going on at the end is what it is.
    if (m_quotedPrintable) applyVCardProperty(*m_quotedPrintable, *m_current);
    m_quotedPrintable.reset();
    // A file cut off inside a card still gives what the card holds, when it holds anything; a stub
    // of a card is no contact.
    if (m_current && *m_current != Contact()) m_onContact(completedContact(*m_current));
    m_current.reset();
}

QList<Contact> parseVCards(const QString& text) {
    QList<Contact> contacts;
    VCardParser parser([&](Contact&& contact) { contacts.append(std::move(contact)); });
    for (const QString& line : unfoldLines(text)) parser.add(line);
    parser.finish();
    return contacts;
}

QString writeVCards(const QList<Contact>& contacts) {
    QString out;
    for (const Contact& contact : contacts) out += writeVCard(contact);
    return out;
}

QList<Contact> contactsFromCSV(const QString& text, const QString& fileName) {
    CSVContacts reader;
    QList<Contact> contacts;
    forEachDelimitedRecord(text, u',', fileName, [&](CSVRow& row) {
        if (std::optional<Contact> contact = reader.next(row)) contacts.append(std::move(*contact));
        return true;
    });
    return contacts;
}

QString contactsToCSV(const QList<Contact>& contacts) {
    CSVTable rows{{QStringLiteral("Full Name"), QStringLiteral("First"), QStringLiteral("Last"),
                   QStringLiteral("Email"), QStringLiteral("Email 2"), QStringLiteral("Phone"),
                   QStringLiteral("Phone 2"), QStringLiteral("Organization"), QStringLiteral("Title"),
                   QStringLiteral("URL"), QStringLiteral("Note")}};
    for (const Contact& c : contacts)
        rows.append({c.fullName, c.first, c.last, c.emails.value(0), c.emails.value(1), c.phones.value(0),
                     c.phones.value(1), c.organization, c.title, c.url, c.note});
    return writeCSVTable(rows);
}

VCardSplitter::VCardSplitter(std::function<void(QString&&)> onCard) : m_onCard(std::move(onCard)) {}

void VCardSplitter::add(const QString& line) {
    const QString upper = line.toUpper();
    if (upper.startsWith(u"BEGIN:VCARD")) {
        m_current = {line};
        m_inside = true;
    } else if (upper.startsWith(u"END:VCARD") && m_inside) {
        m_current.append(line);
        m_onCard(m_current.join(u'\n'));
        m_current.clear();
        m_inside = false;
    } else if (m_inside) {
        m_current.append(line);
    }
}

void VCardSplitter::finish() {
    // A file cut off inside its last card keeps that card as far as it goes, when it has got as far
    // as anything the card says.
    if (!m_inside) return;
    while (m_current.size() > 1 && m_current.last().isEmpty()) m_current.removeLast();
    QString card = m_current.join(u'\n');
    m_current.clear();
    m_inside = false;
    if (!parseVCards(card).isEmpty()) m_onCard(std::move(card));
}

QStringList splitVCards(const QString& text) {
    QStringList cards;
    VCardSplitter splitter([&](QString&& card) { cards.append(std::move(card)); });
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& line : normalized.split(u'\n')) splitter.add(line);
    splitter.finish();
    return cards;
}

QString contactDedupeKey(const QString& card) {
    QString name;
    QStringList emails, phones;
    for (const QString& line : unfoldVCardLines(card)) {
        const QString property = vCardPropertyName(line);
        const qsizetype colon = line.indexOf(u':');
        const QString value = colon < 0 ? QString() : trimmedOfBlanks(line.mid(colon + 1));
        if (property == u"FN") {
            name = value.toLower();
        } else if (property == u"EMAIL") {
            emails.append(value.toLower());
        } else if (property == u"TEL") {
            QString digits;
            for (const QChar c : value)
                if (c.isNumber()) digits += c;
            phones.append(digits);
        }
    }
    // A card with nothing to tell it by is never anyone's duplicate.
    if (name.isEmpty() && emails.isEmpty() && phones.isEmpty()) return {};
    const auto sorted = [](QStringList list) {
        for (QString& item : list) item = item.normalized(QString::NormalizationForm_C);
        std::sort(list.begin(), list.end());
        return list;
    };
    return (QStringList{name} + sorted(emails) + sorted(phones)).join(u'|');
}

ZINTU_OPERATION(VCardCSVOperation){
    .id = QStringLiteral("contacts.vcard-csv"),
    .title = QStringLiteral("vCard ↔ CSV"),
    .icon = QStringLiteral("person.crop.rectangle.stack"),
    .category = OperationCategory::contacts,
    .keywords = {QStringLiteral("vcard to csv"), QStringLiteral("csv to vcard"), QStringLiteral("vcf to csv"),
                 QStringLiteral("csv to vcf"), QStringLiteral("contacts"), QStringLiteral("address book")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("vcf"), QStringLiteral("csv")}}}, .folders = false},
};

FileResult VCardCSVOperation::process(const InputFile& input, OperationContext& context) {
    const QString extension = lowerExtension(input);
    if (extension != u"vcf" && extension != u"csv")
        throw OperationError::unsupportedInput(QStringLiteral("Drop a .vcf or .csv file."));
    QString path, status;
    if (extension == u"vcf") {
        // Read a line at a time, so that the file is never held whole and no line past the bound.
        QList<Contact> contacts;
        VCardParser parser([&](Contact&& contact) { contacts.append(std::move(contact)); }, input.fileName());
        forEachUnfoldedLine(
            input, [&](QString& line) { parser.add(line); }, context);
        parser.finish();
        if (contacts.isEmpty())
            throw OperationError::unsupportedInput(QStringLiteral("No contacts found in ") +
                                                   input.fileName() + u'.');
        path = writeTextOutput(contactsToCSV(contacts), input, QStringLiteral("contacts"),
                               QStringLiteral("csv"), context);
        status = QStringLiteral("vCard → CSV: ") + quantity(contacts.size(), u"contact");
    } else {
        // Read and written a record at a time, so that neither file is ever held whole.
        const DelimitedFile file(input.path(), u',', &context);
        OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                            QStringLiteral("contacts"), QStringLiteral("vcf"));
        CSVContacts reader;
        qint64 count = 0;
        QByteArray pending;
        file.read([&](CSVRow& row) {
            if (const std::optional<Contact> contact = reader.next(row)) {
                pending += writeVCard(*contact).toUtf8();
                ++count;
                if (pending.size() >= (1 << 20)) {
                    output.write(pending);
                    pending.resize(0);
                }
            }
            return true;
        });
        if (count == 0) {
            if (reader.rows() > 0 && !reader.hasContactColumns())
                throw OperationError::unsupportedInput(
                    QStringLiteral("No contact columns found in ") + input.fileName() +
                    QStringLiteral(": no column is headed with a name, an e-mail or a phone."));
            throw OperationError::unsupportedInput((reader.rows() > 0
                                                        ? QStringLiteral("No contacts found in ")
                                                        : QStringLiteral("No rows found in ")) +
                                                   input.fileName() + u'.');
        }
        output.write(pending);
        path = output.commit();
        status = QStringLiteral("CSV → vCard: ") + quantity(count, u"contact");
    }
    context.setStatus(status);
    return OutputFile::primary(path);
}

ZINTU_OPERATION(ContactDedupeOperation){
    .id = QStringLiteral("contacts.dedupe"),
    .title = QStringLiteral("Dedupe Contacts"),
    .icon = QStringLiteral("person.crop.circle.badge.xmark"),
    .category = OperationCategory::contacts,
    .keywords = {QStringLiteral("dedupe contacts"), QStringLiteral("remove duplicate contacts"),
                 QStringLiteral("merge contacts"), QStringLiteral("vcard dedupe")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("vcf")}}}, .folders = false},
};

FileResult ContactDedupeOperation::process(const InputFile& input, OperationContext& context) {
    // Read a line at a time, so that the file is never held whole and no line past the bound.
    QStringList cards;
    VCardSplitter splitter([&](QString&& card) { cards.append(std::move(card)); });
    bool utf8 = false;
    bool readable = true;
    // The text, and why it is none, are read from the one file opened here.
    std::optional<OpenedFile> file;
    try {
        file.emplace(input.path());
        utf8 = forEachUtf8Line(
            *file, LineBreaks::lineFeeds, [&](QString& line) { splitter.add(line); }, &context);
    } catch (const OperationError& error) {
        if (error.kind() != OperationError::Kind::readFailed) throw;
        readable = false;
    }
    if (!readable)
        throw OperationError::readFailed(input.url, QStringLiteral("Couldn't read the vCard file."));
    // Read as UTF-8 only: the refusal says where it stops being UTF-8 and what the text looks like.
    if (!utf8)
        throw OperationError::unsupportedInput(
            QStringLiteral("Couldn't read ") + input.fileName() + QStringLiteral(": ") +
            file->readThrough([&](const QString& openable) { return notUtf8Reason(openable, &context); }) +
            u'.');
    splitter.finish();
    if (cards.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("No vCards found in ") + input.fileName() +
                                               u'.');
    QSet<QString> seen;
    QStringList kept;
    qsizetype removed = 0;
    for (const QString& card : cards) {
        const QString key = contactDedupeKey(card);
        if (key.isEmpty() || !seen.contains(key)) {
            seen.insert(key);
            kept.append(card);
        } else {
            ++removed;
        }
    }
    const QString path = writeTextOutput(kept.join(u'\n') + u'\n', input, QStringLiteral("deduped"),
                                         QStringLiteral("vcf"), context);
    context.setStatus(QStringLiteral("Kept ") + quantity(kept.size(), u"contact") +
                      QStringLiteral(", removed ") + quantity(removed, u"duplicate") + u'.');
    return OutputFile::primary(path);
}

}  // namespace zintu
