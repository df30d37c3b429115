#pragma once

// The classes of a charset table that the decoder reads worse than their bar today, kept in
// below-bar.txt beside the tables: one line a class, "<table>\t<class>\t<right> of <texts>\t<bar>",
// where the bar is uchardet's count of texts read right, or "all" where every text must be.
//
// A class below its bar that the file does not list fails its table, and so does a listed class
// that reads a smaller share right than the file says: no class slides further. A listed class
// that meets its bar fails too, until its line is taken out, so that it cannot slide back. Where
// the decoder gets better, renew-answers writes the file anew (ZINTU_BAR_OUT names where a table
// writes its lines); once every class meets its bar the file holds no line.

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <utility>

namespace zintu::testing {

// How a class of texts was read: how many there were, how many the decoder read right, and how
// many its bar asks for, with the bar's name as below-bar.txt writes it ("uchardet 12", "all").
struct ClassFigures {
    QString name;
    int texts = 0;
    int right = 0;
    int bar = 0;
    QString barName;
};

class BelowBar {
public:
    explicit BelowBar(QString table) : m_table(std::move(table)) {}

    // The figures against the file: prints each class below its bar with what the file holds, and
    // gives why the table fails, one line a class.
    QStringList failures(const QList<ClassFigures>& classes) const {
        const QHash<QString, std::pair<int, int>> listed = this->listed();
        QStringList failures, lines;
        for (const ClassFigures& c : classes) {
            const auto found = listed.constFind(c.name);
            if (c.right >= c.bar) {
                if (found != listed.constEnd())
                    failures.append(c.name +
                                    QStringLiteral(" meets its bar now: take its line out of below-bar.txt"));
                continue;
            }
            lines.append(m_table + u'\t' + c.name + u'\t' + QString::number(c.right) +
                         QStringLiteral(" of ") + QString::number(c.texts) + u'\t' + c.barName);
            const QString figures = QString::number(c.right) + QStringLiteral(" of ") +
                                    QString::number(c.texts) + QStringLiteral(" right, bar ") + c.barName;
            if (found == listed.constEnd()) {
                failures.append(c.name + QStringLiteral(" below its bar: ") + figures);
            } else if (qint64(c.right) * found->second < qint64(found->first) * c.texts) {
                failures.append(c.name + QStringLiteral(" worse than below-bar.txt holds (") +
                                QString::number(found->first) + QStringLiteral(" of ") +
                                QString::number(found->second) + QStringLiteral("): ") + figures);
            } else {
                std::printf("below its bar, as below-bar.txt holds: %s: %s\n", qPrintable(c.name),
                            qPrintable(figures));
            }
        }
        if (const QByteArray out = qgetenv("ZINTU_BAR_OUT"); !out.isEmpty()) {
            QFile file(QString::fromLocal8Bit(out));
            const QByteArray bytes = lines.isEmpty() ? QByteArray() : (lines.join(u'\n') + u'\n').toUtf8();
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
                !file.flush())
                qFatal("cannot write %s", out.constData());
        }
        std::fflush(stdout);
        return failures;
    }

private:
    // What below-bar.txt holds for this table: each class's count right and count of texts.
    QHash<QString, std::pair<int, int>> listed() const {
        QFile file(QStringLiteral(":/below-bar.txt"));
        if (!file.open(QIODevice::ReadOnly)) qFatal("below-bar.txt is missing");
        QHash<QString, std::pair<int, int>> listed;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList fields = line.split(u'\t');
            const QStringList figures = fields.value(2).split(QStringLiteral(" of "));
            if (fields.size() != 4 || figures.size() != 2) qFatal("a line of no class: %s", qPrintable(line));
            if (fields[0] == m_table) listed.insert(fields[1], {figures[0].toInt(), figures[1].toInt()});
        }
        return listed;
    }

    QString m_table;
};

}  // namespace zintu::testing
