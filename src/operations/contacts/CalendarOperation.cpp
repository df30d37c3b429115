#include "operations/contacts/CalendarOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/contacts/ContactText.h"
#include "platform/InternetDateTime.h"
#include "textcodec/DelimitedText.h"
#include "textcodec/TextDecoding.h"

#include <QDateTime>
#include <QUuid>

namespace zintu {

namespace {

QString lowerExtension(const InputFile& input) { return OutputNaming::extension(input.path()).toLower(); }

bool allNumeric(QStringView text) {
    for (const QChar c : text)
        if (!c.isNumber()) return false;
    return true;
}

void applyEventProperty(const QString& line, CalendarEvent& event) {
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) return;
    const QString value = unescapeText(line.mid(colon + 1));
    const QString name = line.left(colon).section(u';', 0, 0).toUpper();
    if (name == u"SUMMARY")
        event.summary = value;
    else if (name == u"DTSTART")
        event.start = normalizeICSDate(value);
    else if (name == u"DTEND")
        event.end = normalizeICSDate(value);
    else if (name == u"LOCATION")
        event.location = value;
    else if (name == u"DESCRIPTION")
        event.description = value;
    else if (name == u"UID")
        event.uid = value;
}

QString formatICS(const QDateTime& time, bool utc) {
    return time.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + (utc ? QStringLiteral("Z") : QString());
}

}  // namespace

ICSParser::ICSParser(std::function<void(CalendarEvent&&)> onEvent) : m_onEvent(std::move(onEvent)) {}

void ICSParser::add(const QString& line) {
    const QString upper = line.toUpper();
    if (m_current && upper.startsWith(u"BEGIN:") && upper != u"BEGIN:VEVENT") {
        ++m_nested;
    } else if (m_current && m_nested > 0 && upper.startsWith(u"END:")) {
        --m_nested;
    } else if (upper == u"BEGIN:VEVENT") {
        m_current = CalendarEvent();
        m_nested = 0;
    } else if (upper == u"END:VEVENT") {
        if (m_current) m_onEvent(std::move(*m_current));
        m_current.reset();
    } else if (m_current && m_nested == 0) {
        applyEventProperty(line, *m_current);
    }
}

void ICSParser::finish() {
    // A file cut off inside an event still gives what the event holds, when it holds anything the
    // table has a column for; a stub of an event is no event.
    if (m_current &&
        (!m_current->summary.isEmpty() || !m_current->start.isEmpty() || !m_current->end.isEmpty() ||
         !m_current->location.isEmpty() || !m_current->description.isEmpty()))
        m_onEvent(std::move(*m_current));
    m_current.reset();
}

QList<CalendarEvent> parseICSEvents(const QString& text) {
    QList<CalendarEvent> events;
    ICSParser parser([&](CalendarEvent&& event) { events.append(std::move(event)); });
    for (const QString& line : unfoldLines(text)) parser.add(line);
    parser.finish();
    return events;
}

QString normalizeICSDate(const QString& value) {
    const QString t = trimmedOfBlanks(value);
    if (t.size() == 8 && allNumeric(t)) return t.left(4) + u'-' + t.mid(4, 2) + u'-' + t.mid(6, 2);
    const qsizetype tee = t.indexOf(u'T');
    if (tee < 0) return t;
    const QString date = t.left(tee);
    QString time = t.mid(tee + 1);
    const bool utc = time.endsWith(u'Z');
    if (utc) time.chop(1);
    if (date.size() != 8 || time.size() < 6 || !allNumeric(date) || !allNumeric(QStringView(time).left(6)))
        return t;
    return date.left(4) + u'-' + date.mid(4, 2) + u'-' + date.mid(6, 2) + u'T' + time.left(2) + u':' +
           time.mid(2, 2) + u':' + time.mid(4, 2) + (utc ? QStringLiteral("Z") : QString());
}

QString eventsToCSV(const QList<CalendarEvent>& events) {
    CSVTable rows{{QStringLiteral("Summary"), QStringLiteral("Start"), QStringLiteral("End"),
                   QStringLiteral("Location"), QStringLiteral("Description")}};
    for (const CalendarEvent& e : events) rows.append({e.summary, e.start, e.end, e.location, e.description});
    return writeCSVTable(rows);
}

namespace {

// The events of a CSV's records, the first of them its header, one record at a time.
class CSVEvents {
public:
    // The event of the next record: none for the header, and for a row with nothing of one.
    std::optional<CalendarEvent> next(const CSVRow& row) {
        if (!m_header) {
            m_header = true;
            const QStringList headers = normalizedHeaders(row);
            const auto column = [&](QStringList aliases) { return columnIndex(aliases, headers); };
            m_summary = column({QStringLiteral("summary"), QStringLiteral("title"), QStringLiteral("subject"),
                                QStringLiteral("event")});
            m_start =
                column({QStringLiteral("start"), QStringLiteral("start date"), QStringLiteral("start time"),
                        QStringLiteral("begin"), QStringLiteral("dtstart")});
            m_end = column({QStringLiteral("end"), QStringLiteral("end date"), QStringLiteral("end time"),
                            QStringLiteral("finish"), QStringLiteral("dtend")});
            m_location =
                column({QStringLiteral("location"), QStringLiteral("place"), QStringLiteral("where")});
            m_description = column({QStringLiteral("description"), QStringLiteral("notes"),
                                    QStringLiteral("details"), QStringLiteral("note")});
            return std::nullopt;
        }
        CalendarEvent event{cellOf(row, m_summary),  cellOf(row, m_start),       cellOf(row, m_end),
                            cellOf(row, m_location), cellOf(row, m_description), {}};
        if (!event.summary.isEmpty() || !event.start.isEmpty() || !event.end.isEmpty() ||
            !event.location.isEmpty())
            return event;
        return std::nullopt;
    }

private:
    bool m_header = false;
    std::optional<qsizetype> m_summary, m_start, m_end, m_location, m_description;
};

}  // namespace

QList<CalendarEvent> eventsFromCSV(const QString& text, const QString& fileName) {
    CSVEvents reader;
    QList<CalendarEvent> events;
    forEachDelimitedRecord(text, u',', fileName, [&](CSVRow& row) {
        if (std::optional<CalendarEvent> event = reader.next(row)) events.append(std::move(*event));
        return true;
    });
    return events;
}

std::optional<QString> icsDateLine(const QString& name, const QString& value) {
    const QString t = trimmedOfBlanks(value);
    if (t.isEmpty()) return std::nullopt;
    if (!t.contains(u'T') && t.size() == 10 &&
        std::all_of(t.begin(), t.end(), [](QChar c) { return c.isNumber() || c == u'-'; })) {
        QString digits = t;
        digits.remove(u'-');
        return name + QStringLiteral(";VALUE=DATE:") + digits;
    }
    const std::optional<InternetDateTime> time = parseInternetDateTime(t.toStdString(), false);
    if (!time) return std::nullopt;
    // A time with a zone is written in UTC; one without stays the floating local time it was, so
    // a meeting at 09:30 is still at 09:30 wherever the calendar is opened.
    if (!time->offsetSeconds) return name + u':' + formatICS(time->local, false);
    return name + u':' + formatICS(QDateTime::fromMSecsSinceEpoch(*time->utcMilliseconds(), Qt::UTC), true);
}

QString foldICSLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    if (bytes.size() <= 75) return line;
    QList<QByteArray> pieces;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype limit = pieces.isEmpty() ? 75 : 74;
        qsizetype end = std::min(at + limit, bytes.size());
        while (end < bytes.size() && end > at && (uchar(bytes[end]) & 0xC0) == 0x80) --end;
        pieces.append(bytes.mid(at, end - at));
        at = end;
    }
    return QString::fromUtf8(pieces.join("\r\n "));
}

QString writeICS(const QList<CalendarEvent>& events, const QString& stamp,
                 const std::function<QString()>& newUid) {
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Zintu//Calendar//EN"), QStringLiteral("CALSCALE:GREGORIAN")};
    for (const CalendarEvent& event : events) {
        lines.append(QStringLiteral("BEGIN:VEVENT"));
        lines.append(QStringLiteral("UID:") + (event.uid.isEmpty() ? newUid() : event.uid));
        lines.append(QStringLiteral("DTSTAMP:") + stamp);
        if (const auto line = icsDateLine(QStringLiteral("DTSTART"), event.start)) lines.append(*line);
        if (const auto line = icsDateLine(QStringLiteral("DTEND"), event.end)) lines.append(*line);
        if (!event.summary.isEmpty()) lines.append(QStringLiteral("SUMMARY:") + escapeText(event.summary));
        if (!event.location.isEmpty()) lines.append(QStringLiteral("LOCATION:") + escapeText(event.location));
        if (!event.description.isEmpty())
            lines.append(QStringLiteral("DESCRIPTION:") + escapeText(event.description));
        lines.append(QStringLiteral("END:VEVENT"));
    }
    lines.append(QStringLiteral("END:VCALENDAR"));
    QString out;
    for (const QString& line : lines) out += foldICSLine(line) + QStringLiteral("\r\n");
    return out;
}

ZINTU_OPERATION(ICSConvertOperation){
    .id = QStringLiteral("contacts.ics-csv"),
    .title = QStringLiteral("ICS ↔ CSV"),
    .icon = QStringLiteral("calendar"),
    .category = OperationCategory::contacts,
    .keywords = {QStringLiteral("ics to csv"), QStringLiteral("csv to ics"), QStringLiteral("ical to csv"),
                 QStringLiteral("calendar to csv"), QStringLiteral("events"), QStringLiteral("calendar")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("ics"), QStringLiteral("csv")}}}, .folders = false},
};

FileResult ICSConvertOperation::process(const InputFile& input, OperationContext& context) {
    const QString extension = lowerExtension(input);
    if (extension != u"ics" && extension != u"csv")
        throw OperationError::unsupportedInput(QStringLiteral("Drop an .ics or .csv file."));
    QString path, status;
    if (extension == u"ics") {
        // Read a line at a time, so that the file is never held whole and no line past the bound.
        QList<CalendarEvent> events;
        ICSParser parser([&](CalendarEvent&& event) { events.append(std::move(event)); });
        forEachUnfoldedLine(
            input, [&](QString& line) { parser.add(line); }, context);
        parser.finish();
        if (events.isEmpty())
            throw OperationError::unsupportedInput(QStringLiteral("No events found in ") + input.fileName() +
                                                   u'.');
        path = writeTextOutput(eventsToCSV(events), input, QStringLiteral("calendar"), QStringLiteral("csv"),
                               context);
        status = QStringLiteral("ICS → CSV: ") + quantity(events.size(), u"event");
    } else {
        // Read as every delimited file is read, a record at a time.
        const DelimitedFile file(input.path(), u',', &context);
        CSVEvents reader;
        QList<CalendarEvent> events;
        file.read([&](CSVRow& row) {
            if (std::optional<CalendarEvent> event = reader.next(row)) events.append(std::move(*event));
            return true;
        });
        if (events.isEmpty())
            throw OperationError::unsupportedInput(QStringLiteral("No rows found in ") + input.fileName() +
                                                   u'.');
        const QString stamp = formatICS(QDateTime::currentDateTimeUtc(), true);
        const QString calendar = writeICS(events, stamp, []() -> QString {
            return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("@zintu");
        });
        path = writeTextOutput(calendar, input, QStringLiteral("calendar"), QStringLiteral("ics"), context);
        status = QStringLiteral("CSV → ICS: ") + quantity(events.size(), u"event");
    }
    context.setStatus(status);
    return OutputFile::primary(path);
}

}  // namespace zintu
