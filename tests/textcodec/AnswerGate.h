#pragma once

// What the charset tables read last time, kept in answers.txt beside them: one line a text, the
// table, the text's id and "right" or what it was read as. A text that the file holds as right
// and a run reads otherwise fails the table, by its id; texts that came out right where the file
// holds them wrong are printed, for the file to be renewed on purpose (renew-answers, which runs
// the tables with ZINTU_ANSWERS_OUT naming where each writes its lines).

#include "textcodec/TextDecoding.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <utility>

namespace zintu::testing {

class AnswerGate {
public:
    explicit AnswerGate(QString table) : m_table(std::move(table)) {}

    // An id holds no tab or line break, so that it stays one field of one line.
    static QString idOf(QStringList parts) {
        for (QString& part : parts)
            part.replace(u'\t', u'⇥').replace(u'\r', u'␍').replace(u'\n', u'⏎').replace(u'/', u'∕');
        return parts.join(u'/');
    }

    // What a text read otherwise was read as: the charset chosen and the text from the first
    // word where it differs, or that it was refused.
    static QString misread(const QByteArray& bytes, const QString& text, const std::optional<QString>& read,
                           const std::optional<QString>& strict) {
        if (!read) return QStringLiteral("refused");
        qsizetype at = 0;
        while (at < text.size() && at < read->size() && text[at] == (*read)[at]) ++at;
        while (at > 0 && !(*read)[at - 1].isSpace()) --at;
        const std::optional<TextEncoding> encoding = detectTextEncoding(bytes);
        QString got = read->mid(at, 30);
        got.replace(u'\t', u'⇥').replace(u'\r', u'␍').replace(u'\n', u'⏎');
        return QString::fromLatin1(encoding ? encoding->name : QByteArray("none")) +
               (strict ? QString() : QStringLiteral(", refused")) + QStringLiteral(": ") + got;
    }

    // A second text of the same id (two rows that begin alike) is told apart by its number. What a
    // text was read as is worked out only where it was read otherwise: it reads the bytes once
    // more, which would add half again to a table that reads most of its texts right. Gives the id
    // the text is kept under.
    QString record(const QString& id, bool right, const QByteArray& bytes, const QString& text,
                   const std::optional<QString>& read, const std::optional<QString>& strict) {
        const int seen = m_seen[id]++;
        const QString kept = seen ? id + QStringLiteral(" #") + QString::number(seen + 1) : id;
        m_answers.append({kept, right ? QStringLiteral("right") : misread(bytes, text, read, strict)});
        return kept;
    }

    // What answers.txt holds for this table: "right" or what each text was read as, by id.
    QHash<QString, QString> kept() const {
        QFile file(QStringLiteral(":/answers.txt"));
        if (!file.open(QIODevice::ReadOnly)) qFatal("the kept answers are missing");
        QHash<QString, QString> answers;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            const QStringList fields = line.split(u'\t');
            if (fields.size() == 3 && fields[0] == m_table) answers.insert(fields[1], fields[2]);
        }
        return answers;
    }

    // Writes this table's lines where ZINTU_ANSWERS_OUT says (to renew the file), prints the texts
    // that are right now and not in the file, and gives the texts right in the file that are
    // read otherwise now, with what they were read as.
    QStringList regressions() const {
        if (const QByteArray out = qgetenv("ZINTU_ANSWERS_OUT"); !out.isEmpty()) {
            QFile file(QString::fromLocal8Bit(out));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                qFatal("cannot write %s", out.constData());
            QByteArray lines;
            for (const auto& [id, answer] : m_answers)
                lines += (m_table + u'\t' + id + u'\t' + answer + u'\n').toUtf8();
            if (file.write(lines) != lines.size() || !file.flush())
                qFatal("cannot write %s", out.constData());
        }
        const QHash<QString, QString> kept = this->kept();
        QStringList worse, better, unknown;
        for (const auto& [id, answer] : m_answers) {
            const auto found = kept.constFind(id);
            const bool right = answer == u"right";
            if (found == kept.constEnd())
                unknown.append(id);
            else if (*found == u"right" && !right)
                worse.append(id + QStringLiteral(" (") + answer + u')');
            else if (*found != u"right" && right)
                better.append(id);
        }
        const auto print = [](const char* what, const QStringList& ids) {
            if (ids.isEmpty()) return;
            std::printf("%s (%lld):\n", what, static_cast<long long>(ids.size()));
            for (const QString& id : ids) std::printf("  %s\n", qPrintable(id));
        };
        print("read right now, otherwise in answers.txt (renew it to keep them)", better);
        print("not in answers.txt (renew it to keep them)", unknown);
        print("right in answers.txt, read otherwise now", worse);
        std::fflush(stdout);
        return worse;
    }

    bool empty() const { return m_answers.isEmpty(); }

private:
    QString m_table;
    QList<std::pair<QString, QString>> m_answers;
    QHash<QString, int> m_seen;
};

}  // namespace zintu::testing
