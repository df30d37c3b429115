#pragma once

// The files the charset tables build around a line or a few cells of text beyond ASCII: a table
// of ASCII rows, a log, a mail's header, a program's settings, a CSV, a commit log, and what a
// program writing UTF-16 wrote before another appended a line. Shared by the shapes table, whose
// lines are written for it, and the held-out table, whose lines are running text from outside.

#include <QHash>
#include <QString>
#include <QStringList>

#include <iterator>

namespace zintu::testing {

using namespace Qt::StringLiterals;

// A price list exported as CSV: `rows` rows of ASCII, but for the customers `cells` names by row.
inline QString priceList(const QHash<int, QString>& cells, int rows) {
    static const char* const names[] = {"John Smith", "Mary Jones", "Peter Brown", "Linda Clark",
                                        "Tom Walker", "Anna Berg",  "Carlos Diaz", "Sarah Lee"};
    static const char* const cities[] = {"Boston", "Leeds", "Dublin", "Austin", "Perth", "Toronto"};
    QString text = u"id,customer,city,quantity,price\n"_s;
    for (int row = 0; row < rows; ++row)
        text += QString::number(10000 + row) + u',' +
                cells.value(row, QString::fromLatin1(names[row % std::size(names)])) + u',' +
                QString::fromLatin1(cities[row * 7 % std::size(cities)]) + u',' +
                QString::number(row % 9 + 1) + u',' + QString::number(row % 97 + 3) + u'.' +
                QString::number(row % 9) + u"0\n"_s;
    return text;
}

// Twenty lines of ASCII before a file's one legacy line: a service's log, or a CSV's header and
// rows.
inline QString lateText(const QString& line, bool log) {
    QString text;
    if (log) {
        for (int i = 0; i < 20; ++i)
            text += u"2024-03-12 10:%1:%2 INFO worker %3: job %4 done in %5 ms\n"_s.arg(10 + i)
                        .arg(i * 3 % 60, 2, 10, QChar(u'0'))
                        .arg(i % 4)
                        .arg(1180 + i)
                        .arg(40 + i * 13 % 50);
        return text + u"2024-03-12 10:31:07 INFO new contact: "_s + line + u'\n';
    }
    static const char* const rows[] = {"John Smith, Boston",  "Mary Jones, Leeds", "Peter Brown, Dublin",
                                       "Linda Clark, Austin", "Tom Walker, Perth", "Anna Berg, Oslo"};
    text = u"name, city\n"_s;
    for (int i = 0; i < 19; ++i) text += QString::fromLatin1(rows[i % std::size(rows)]) + u'\n';
    return text + line + u'\n';
}

// A mail's header block whose one field beyond ASCII is `field` ("From: …" or "Subject: …").
inline QString headerBlock(const QString& field) {
    QStringList lines{u"Return-Path: <office@example.com>"_s,
                      u"Date: Tue, 12 Mar 2024 10:31:07 +0200"_s,
                      u"From: Office <office@example.com>"_s,
                      u"To: team@example.com"_s,
                      u"Subject: invoice 2024-031"_s,
                      u"Message-ID: <20240312083107.1234@example.com>"_s,
                      u"MIME-Version: 1.0"_s,
                      u"Content-Type: text/plain"_s};
    const QString name = field.section(u':', 0, 0) + u':';
    for (QString& line : lines)
        if (line.startsWith(name)) line = field;
    return lines.join(u'\n') + u'\n';
}

// A program's settings whose one value beyond ASCII is that of `line` ("app.user=…"): as a
// .properties file, or as an INI file with the key in a section of its own.
inline QString settings(const QString& line, bool ini) {
    const QString key = line.section(u'=', 0, 0), value = line.section(u'=', 1);
    if (ini)
        return u"[general]\nname = Ledger\nversion = 2.4.1\n\n[user]\n"_s + key.section(u'.', -1) + u" = "_s +
               value + u"\ntheme = dark\n\n[backup]\nenabled = true\nfolder = /var/backups/ledger\n"_s;
    return u"# Ledger settings\napp.name=Ledger\napp.version=2.4.1\napp.locale=en_US\n"_s + line +
           u"\napp.theme=dark\napp.autosave=true\napp.autosave.interval=300\n"_s;
}

// A CSV of thirty ASCII rows with `line` among them, its fields parted as the line's are.
inline QString csvWithRow(const QString& line) {
    static const char* const rows[][2] = {{"John Smith", "Boston"},  {"Mary Jones", "Leeds"},
                                          {"Peter Brown", "Dublin"}, {"Linda Clark", "Austin"},
                                          {"Tom Walker", "Perth"},   {"Anna Berg", "Oslo"}};
    const QChar separator = line.contains(u';') ? u';' : u',';
    QString text = u"name"_s + separator + u"city\n"_s;
    for (int i = 0; i < 30; ++i) {
        if (i == 20) text += line + u'\n';
        text += QString::fromLatin1(rows[i % std::size(rows)][0]) + separator +
                QString::fromLatin1(rows[i % std::size(rows)][1]) + u'\n';
    }
    return text;
}

// A project's log, one commit a line, whose one message beyond ASCII is `message`.
inline QString commitLog(const QString& message) {
    static const char* const messages[] = {"Fix crash when the config file is empty",
                                           "Update translations",
                                           "Bump version to 2.4.1",
                                           "Add tests for the CSV reader",
                                           "Remove unused imports",
                                           "Merge branch 'release-2.4'",
                                           "Document the --quiet option",
                                           "Handle missing home directory",
                                           "Speed up startup",
                                           "Fix typo in README",
                                           "Use UTC timestamps in the log",
                                           "Refactor the settings dialog",
                                           "Check write errors on save",
                                           "Drop support for Python 3.7",
                                           "Add a man page"};
    QString text;
    quint32 hash = 0x5f3e2a1u;
    for (int i = 0; i < int(std::size(messages)); ++i) {
        hash = hash * 1103515245u + 12345u;
        text += QString::number(hash & 0xFFFFFFF, 16).rightJustified(7, u'0') + u' ' +
                (i == 9 ? message : QString::fromLatin1(messages[i])) + u'\n';
    }
    return text;
}

// What a program that writes UTF-16 with a byte-order mark wrote before another appended a line.
inline const QString kUtf16Heads[] = {
    u"Name\tPhone\tCity\r\nAnna Lindqvist\t+46 8 555 0142\tStockholm\r\nJürgen Weiß\t+49 30 5550 199\tBerlin\r\n"_s,
    u"Список контактов\r\nОльга Смирнова\t+7 495 555-01-42\r\nΓιάννης Νικολάου\t+30 210 555 0199\r\n"_s,
};

}  // namespace zintu::testing
