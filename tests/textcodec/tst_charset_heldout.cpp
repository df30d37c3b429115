// How often the one decoder reads text that nobody wrote for it, beside uchardet alone: running
// text the charset model never learned from (heldout/passages.txt, made by heldout/make-passages
// from translated documentation and program text), in every language and charset of prose.txt,
// composed into the shapes ordinary files have, from one word to whole files: a word, a label, a
// sentence, a paragraph, a file, a list, a mail's header, settings, a CSV row, a sparse table,
// Markdown, a subtitle, a commit log, words joined by a sign, a late line in a log or CSV, a line
// appended to UTF-16 or written between two UTF-16 writes, two pages in one file, Western text whose
// only bytes beyond ASCII are signs, and DOS frames. Every text is made the same way on every run.
//
// Two checks:
// - heldout: the rate of each shape beside uchardet's. A shape the decoder reads worse than
//   uchardet fails, unless below-bar.txt lists it with today's figures; a listed shape fails where
//   it gets worse, or where it meets the bar and its line is still there (BelowBar.h). Once the
//   decoder reads no shape worse than uchardet, below-bar.txt holds no line of this table.
// - answersKept: heldout/answers.txt keeps what each text was read as when it was last renewed
//   (renew-answers); a text right there that is read otherwise now fails, until the file is renewed
//   on purpose, the commit saying why.
//
// ZINTU_HELDOUT_TEXTS=<folder> writes every text there too, as <shape>/<id>.txt with the text it
// was written from beside it (.utf8), for reading with other builds or tools.

#include "textcodec/TextDecoding.h"

#include "AnswerGate.h"
#include "BelowBar.h"
#include "CharsetSamples.h"
#include "TestTools.h"
#include "TextShapes.h"
#include "UchardetName.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdio>

using namespace zintu;
using namespace zintu::testing;
using namespace Qt::StringLiterals;

namespace {

// The shapes in the order they print.
const QStringList kShapes{u"word"_s,     u"label"_s,    u"sentence"_s, u"paragraph"_s, u"file"_s,
                          u"list"_s,     u"header"_s,   u"config"_s,   u"row"_s,       u"sparse"_s,
                          u"markdown"_s, u"subtitle"_s, u"commits"_s,  u"joined"_s,    u"late"_s,
                          u"tail"_s,     u"midutf16"_s, u"twopages"_s, u"signs"_s,     u"frames"_s};
// How many texts of each shape every language and charset gets; signs and frames only where they
// are written (Western languages, DOS pages).
const QHash<QString, int> kVariants{
    {u"word"_s, 6},     {u"label"_s, 6},    {u"sentence"_s, 10}, {u"paragraph"_s, 3}, {u"file"_s, 1},
    {u"list"_s, 2},     {u"header"_s, 2},   {u"config"_s, 2},    {u"row"_s, 2},       {u"sparse"_s, 1},
    {u"markdown"_s, 2}, {u"subtitle"_s, 2}, {u"commits"_s, 2},   {u"joined"_s, 2},    {u"late"_s, 2},
    {u"tail"_s, 2},     {u"midutf16"_s, 2}, {u"twopages"_s, 2},  {u"signs"_s, 4},     {u"frames"_s, 3}};
// Shapes whose files are in more than one encoding: read right only where the reader is told so,
// unless one of the pages reads the whole file as it was written (an English paragraph whose only
// signs are the dashes and quotes that Windows-1251 writes alike is no page of its own).
const QStringList kNoted{u"midutf16"_s, u"twopages"_s};

const QStringList kWestern{u"en"_s, u"fr"_s, u"de"_s, u"es"_s, u"pt"_s, u"it"_s, u"ca"_s,
                           u"nl"_s, u"da"_s, u"sv"_s, u"nb"_s, u"fi"_s, u"is"_s};
const QStringList kDosPages{u"IBM437"_s, u"IBM850"_s, u"IBM852"_s, u"IBM866"_s};

struct Language {
    QString code;
    QStringList charsets;
    QStringList passages, labels;
};

// prose.txt's languages and charsets, with each language's running text from passages.txt.
QList<Language> load() {
    QHash<QString, Language> text;
    {
        QFile file(u":/passages.txt"_s);
        if (!file.open(QIODevice::ReadOnly)) qFatal("the passages are missing");
        QString code;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.startsWith(u"== ")) {
                code = line.section(u' ', 1, 1);
            } else if (line.startsWith(u"p ")) {
                text[code].passages.append(line.mid(2));
            } else if (line.startsWith(u"l ")) {
                text[code].labels.append(line.mid(2));
            }
        }
    }
    QFile file(u":/prose.txt"_s);
    if (!file.open(QIODevice::ReadOnly)) qFatal("prose.txt is missing");
    QList<Language> languages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.startsWith(u"== ")) continue;
        const qsizetype colon = line.indexOf(u':');
        Language language = text.value(line.mid(3, colon - 3).section(u' ', 0, 0));
        language.code = line.mid(3, colon - 3).section(u' ', 0, 0);
        language.charsets = line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts);
        if (language.passages.size() < 100 || language.labels.size() < 50)
            qFatal("too little running text for %s", qPrintable(language.code));
        languages.append(language);
    }
    return languages;
}

// A language's text as one of its charsets writes it: the passages and labels that the charset
// has every character of, as its writers type them.
struct Written {
    QString charset;
    QStringList passages, labels;
    QStringList asciiPassages;  // those whose letters are all ASCII, for signs-only text
    QStringList beyondAscii;    // those with a character beyond ASCII, for a page of a two-page file
};

Written written(const Language& language, const QString& charset) {
    Written out{charset, {}, {}, {}, {}};
    QHash<QChar, QString> known;
    for (const auto& [from, to] :
         {std::pair(&language.passages, &out.passages), std::pair(&language.labels, &out.labels)})
        for (const QString& text : *from) {
            const QString fit = fitted(text, charset, &known);
            if (encoded(fit, charset)) to->append(fit);
        }
    for (const QString& passage : out.passages) {
        if (std::all_of(passage.begin(), passage.end(),
                        [](QChar c) { return c.unicode() < 0x80 || !c.isLetter(); }))
            out.asciiPassages.append(passage);
        if (std::any_of(passage.begin(), passage.end(), [](QChar c) { return c.unicode() >= 0x80; }))
            out.beyondAscii.append(passage);
    }
    return out;
}

bool unspaced(const QString& code) {
    return code == u"ja" || code == u"zh-Hans" || code == u"zh-Hant" || code == u"th";
}

// A passage cut at a word's end to at most `most` characters, without its closing stop: a commit
// message's, a log line's length.
QString cut(const QString& passage, qsizetype most, bool unspacedScript) {
    QString text = passage;
    if (text.size() > most) {
        const qsizetype space = unspacedScript ? -1 : text.lastIndexOf(u' ', most);
        text.truncate(space > most / 2 ? space : most);
    }
    while (!text.isEmpty() && (text.back().isPunct() || text.back().isSpace())) text.chop(1);
    return text;
}

// The longest word of a passage that has a letter beyond ASCII (in unspaced scripts, three
// characters from the first such letter); none where it has no such letter.
QString wordOf(const QString& passage, bool unspacedScript) {
    if (unspacedScript) {
        for (qsizetype i = 0; i < passage.size(); ++i)
            if (passage[i].unicode() >= 0x80 && passage[i].isLetter()) return passage.mid(i, 3);
        return {};
    }
    QString best;
    for (QString word : passage.split(u' ', Qt::SkipEmptyParts)) {
        while (!word.isEmpty() && !word.back().isLetterOrNumber()) word.chop(1);
        while (!word.isEmpty() && !word.front().isLetterOrNumber()) word.remove(0, 1);
        if (word.size() > best.size() && std::any_of(word.begin(), word.end(), [](QChar c) {
                return c.unicode() >= 0x80 && c.isLetter();
            }))
            best = word;
    }
    return best;
}

// A subtitle of four cues, the second in italics and the third coloured, as players show tags.
QString subtitleOf(const QStringList& lines) {
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int start = 1000 + int(i) * 3500;
        const auto time = [](int ms) {
            return u"00:00:%1,%2"_s.arg(ms / 1000, 2, 10, QChar(u'0')).arg(ms % 1000, 3, 10, QChar(u'0'));
        };
        const QString line = i == 1   ? u"<i>"_s + lines[i] + u"</i>"_s
                             : i == 2 ? u"<font color=\"#ffff00\">"_s + lines[i] + u"</font>"_s
                                      : lines[i];
        text += QString::number(i + 1) + u'\n' + time(start) + u" --> "_s + time(start + 3000) + u'\n' +
                line + u"\n\n"_s;
    }
    return text;
}

// A DOS program's screen: a frame around a title and lines of text, CR LF at each line's end.
QString framed(const QString& title, const QStringList& lines) {
    constexpr int kWidth = 56;
    const auto row = [&](const QString& text) -> QString {
        return u"║ "_s + text.leftJustified(kWidth, u' ', true) + u" ║\r\n"_s;
    };
    QString text = u"╔"_s + QString(kWidth + 2, u'═') + u"╗\r\n"_s + row(title) + u"╠"_s +
                   QString(kWidth + 2, u'═') + u"╣\r\n"_s;
    for (const QString& line : lines) text += row(line);
    return text + u"╚"_s + QString(kWidth + 2, u'═') + u"╝\r\n"_s;
}

// How each Western language quotes, and writes a price in euros.
QString quoted(const QString& code, const QString& text) {
    if (code == u"de" || code == u"is") return u"„"_s + text + u"“"_s;
    if (code == u"fr") return u"« "_s + text + u" »"_s;
    if (code == u"es" || code == u"pt" || code == u"it" || code == u"ca" || code == u"nb")
        return u"«"_s + text + u"»"_s;
    if (code == u"sv" || code == u"fi") return u"”"_s + text + u"”"_s;
    if (code == u"da") return u"»"_s + text + u"«"_s;
    return u"“"_s + text + u"”"_s;
}

QString price(const QString& code, int cents) {
    const QString units = QString::number(cents / 100),
                  rest = QString::number(cents % 100).rightJustified(2, u'0');
    if (code == u"en") return u"€"_s + units + u'.' + rest;
    if (code == u"nl") return u"€ "_s + units + u',' + rest;
    return units + u',' + rest + u" €"_s;
}

// One text: what it was written as, its bytes, and what it is kept by.
struct Text {
    QString shape, id, text;
    QByteArray bytes;
    QStringList pages;  // of a two-page file
};

// Makes the texts of one language in one charset; `partner` is the text two-page files go on in.
class Composer {
public:
    Composer(const Language& language, const Written& page, int pageIndex, const Written& partner)
        : m_language(language),
          m_page(page),
          m_pageIndex(pageIndex),
          m_partner(partner),
          m_unspaced(unspaced(language.code)) {}

    QList<Text> texts() {
        QList<Text> out;
        for (int s = 0; s < kShapes.size(); ++s) {
            const QString& shape = kShapes[s];
            if (shape == u"signs" && (!kWestern.contains(m_language.code) || m_page.asciiPassages.size() < 4))
                continue;
            if (shape == u"frames" && !kDosPages.contains(m_page.charset)) continue;
            for (int v = 0; v < kVariants[shape]; ++v) {
                // Each shape and variant starts elsewhere in the text, and so does each charset.
                m_next = (m_pageIndex * 37 + s * 101 + v * 13) % int(m_page.passages.size());
                m_nextLabel = (m_pageIndex * 17 + s * 29 + v * 7) % int(m_page.labels.size());
                compose(shape, v, out);
            }
        }
        return out;
    }

private:
    QString passage() { return m_page.passages[m_next++ % m_page.passages.size()]; }
    QString label() { return m_page.labels[m_nextLabel++ % m_page.labels.size()]; }
    QStringList passages(int count) {
        QStringList out;
        for (int i = 0; i < count; ++i) out.append(passage());
        return out;
    }
    // Chinese and Japanese run sentences on without a space; Thai parts them with one.
    QString joined(const QStringList& parts) const {
        const bool run = m_unspaced && m_language.code != u"th";
        return parts.join(run ? QString() : u" "_s);
    }

    // Signs as a writer in this charset types them: what the charset lacks as fitted() writes it,
    // or as plain ASCII, or left out.
    QString inPage(const QString& text) const {
        static const QHash<QChar, QString> plain{{u'©', u"(c)"_s}, {u'±', u"+/-"_s}, {u'²', u"2"_s},
                                                 {u'×', u"x"_s},   {u'•', u"*"_s},   {u'°', QString()}};
        QString out;
        for (const QChar c : fitted(text, m_page.charset)) {
            if (c.unicode() < 0x80 || encoded(QString(c), m_page.charset))
                out += c;
            else
                out += plain.value(c);
        }
        return out;
    }

    void add(QList<Text>& out, const QString& shape, int v, const QString& text,
             std::optional<QByteArray> bytes = std::nullopt) {
        if (!bytes) bytes = encoded(text, m_page.charset);
        if (!bytes) qFatal("%s: a text not in %s", qPrintable(shape), qPrintable(m_page.charset));
        out.append({shape,
                    AnswerGate::idOf({m_language.code, m_page.charset, shape, QString::number(v)}),
                    text,
                    *bytes,
                    {}});
    }

    // The bytes of `before` in UTF-16 with its mark, `line` in this charset, and `after` (where
    // not empty) in UTF-16 again without one.
    std::optional<QByteArray> inUtf16(const QString& before, const QString& line, const QString& after,
                                      bool little) const {
        const QString utf16 = little ? u"UTF-16LE"_s : u"UTF-16BE"_s;
        const std::optional<QByteArray> middle = encoded(line, m_page.charset);
        if (!middle) return std::nullopt;
        return (little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2)) + *encoded(before, utf16) +
               *middle + (after.isEmpty() ? QByteArray() : *encoded(after, utf16));
    }

    void compose(const QString& shape, int v, QList<Text>& out) {
        if (shape == u"word") {
            QString word;
            for (int tries = 0; word.isEmpty() && tries < 50; ++tries) word = wordOf(passage(), m_unspaced);
            if (!word.isEmpty()) add(out, shape, v, word);
        } else if (shape == u"label") {
            add(out, shape, v, label());
        } else if (shape == u"sentence") {
            add(out, shape, v, passage());
        } else if (shape == u"paragraph") {
            add(out, shape, v, joined(passages(5)) + u'\n');
        } else if (shape == u"file") {
            QString text = label() + u"\n\n"_s;
            for (int p = 0; p < 9; ++p) text += joined(passages(4)) + u"\n\n"_s;
            add(out, shape, v, text);
        } else if (shape == u"list") {
            QStringList items;
            for (int i = 0; i < 8; ++i) items.append(label());
            add(out, shape, v, items.join(u'\n') + u'\n');
        } else if (shape == u"header") {
            add(out, shape, v,
                headerBlock(v == 0 ? QString(u"From: "_s + label() + u" <office@example.com>"_s)
                                   : QString(u"Subject: "_s + cut(passage(), 60, m_unspaced))));
        } else if (shape == u"config") {
            add(out, shape, v, settings(u"app.title="_s + label(), v == 1));
        } else if (shape == u"row") {
            add(out, shape, v, csvWithRow(label() + u';' + label()));
        } else if (shape == u"sparse") {
            add(out, shape, v, priceList({{311, label()}, {1207, label()}, {1790, label()}}, 2000));
        } else if (shape == u"markdown") {
            add(out, shape, v,
                u"# "_s + label() + u"\n\n"_s + joined(passages(2)) +
                    u"\n\n```sh\n./configure --prefix=/usr\nmake && make install\n```\n\n- "_s + label() +
                    u"\n- "_s + label() + u"\n\n"_s + passage() + u'\n');
        } else if (shape == u"subtitle") {
            add(out, shape, v, subtitleOf(passages(4)));
        } else if (shape == u"commits") {
            add(out, shape, v, commitLog(cut(passage(), 72, m_unspaced)));
        } else if (shape == u"joined") {
            const QString sign = m_language.code == u"ja"                                         ? u"、"_s
                                 : m_language.code == u"zh-Hans" || m_language.code == u"zh-Hant" ? u"，"_s
                                 : v == 0                                                         ? u" – "_s
                                          : u" • "_s;
            add(out, shape, v, inPage(label() + sign + label() + sign + label()));
        } else if (shape == u"late") {
            add(out, shape, v, lateText(cut(passage(), 80, m_unspaced), v == 0));
        } else if (shape == u"tail" || shape == u"midutf16") {
            const QString line = cut(passage(), 80, m_unspaced) + (v == 0 ? u"\n"_s : u"\r\n"_s);
            static const QString more = u"Maria Rossi\t+39 06 5550 123\tRoma\r\n"_s;
            const QString after = shape == u"tail" ? QString() : more;
            const bool little = (m_pageIndex + v) % 2 == 0;
            add(out, shape, v, kUtf16Heads[v % 2] + line + after,
                inUtf16(kUtf16Heads[v % 2], line, after, little));
        } else if (shape == u"twopages") {
            // Each page's part has bytes beyond ASCII, or the file would be in one page.
            QStringList firstPart, second;
            for (int i = 0; i < 3; ++i) {
                firstPart.append(m_page.beyondAscii[(m_next + i) % m_page.beyondAscii.size()]);
                second.append(m_partner.beyondAscii[(m_next + i * 7 + v) % m_partner.beyondAscii.size()]);
            }
            const QString first = joined(firstPart) + u"\n\n"_s;
            const QString rest = second.join(u' ') + u'\n';
            const std::optional<QByteArray> a = encoded(first, m_page.charset),
                                            b = encoded(rest, m_partner.charset);
            if (a && b) {
                add(out, shape, v, first + rest, *a + *b);
                out.last().pages = {m_page.charset, m_partner.charset};
            }
        } else if (shape == u"signs") {
            const QString text = m_page.asciiPassages[(m_next + v) % m_page.asciiPassages.size()];
            const QString code = m_language.code;
            const QString withSigns =
                v == 0   ? QString(quoted(code, cut(text, 70, false)) + u" – "_s + price(code, 1250))
                : v == 1 ? QString(u"© 2024 "_s + text)
                : v == 2 ? QString(text + u" (20 °C, ±2 %)"_s)
                         : QString(text + u" • 3 × 4 m² • "_s + price(code, 9990));
            // Where the charset has none of the signs, the text is ASCII and says nothing.
            const QString typed = inPage(withSigns);
            if (std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.unicode() >= 0x80; }))
                add(out, shape, v, typed);
        } else if (shape == u"frames") {
            QStringList lines;
            const QString text = passage();
            for (qsizetype at = 0; at < text.size(); at += 56) lines.append(text.mid(at, 56));
            add(out, shape, v, framed(label(), lines));
        }
    }

    const Language& m_language;
    const Written& m_page;
    int m_pageIndex;
    const Written& m_partner;
    bool m_unspaced;
    int m_next = 0, m_nextLabel = 0;
};

}  // namespace

class CharsetHeldoutTest : public QObject {
    Q_OBJECT

    AnswerGate m_gate{u"heldout"_s};

private Q_SLOTS:
    void heldout() {
        const QList<Language> languages = load();
        const auto find = [&](const QString& code) {
            return *std::find_if(languages.begin(), languages.end(),
                                 [&](const Language& l) { return l.code == code; });
        };
        // Two-page files go on in Russian in Windows-1251, or, where the first page is Cyrillic,
        // in German in Windows-1252.
        const Written russian = written(find(u"ru"_s), u"windows-1251"_s);
        const Written german = written(find(u"de"_s), u"windows-1252"_s);
        const QString folder = qEnvironmentVariable("ZINTU_HELDOUT_TEXTS");

        QHash<QString, int> texts, ours, theirs;
        QStringList rows;
        int pageIndex = 0;
        for (const Language& language : languages) {
            const bool cyrillic = language.charsets.contains(u"windows-1251"_s);
            for (const QString& charset : language.charsets) {
                const Written page = written(language, charset);
                QVERIFY2(page.passages.size() >= 50 && page.labels.size() >= 20,
                         qPrintable(language.code + u" in "_s + charset + u": too little text it writes"_s));
                Composer composer(language, page, pageIndex++, cyrillic ? german : russian);
                int pageTexts = 0, pageOurs = 0, pageTheirs = 0;
                for (const Text& text : composer.texts()) {
                    const std::optional<QString> read = decodeText(text.bytes, TextFallback::windows1252);
                    const std::optional<QString> strict = decodeText(text.bytes, TextFallback::refuse);
                    // Romanian's ş in one charset of the language is ș in another: either is the
                    // bytes read right.
                    const auto right = [&](const std::optional<QString>& reading) {
                        if (sameText(reading, text.text)) return true;
                        if (!reading || !otherLettersOnly(*reading, text.text)) return false;
                        return std::any_of(language.charsets.begin(), language.charsets.end(),
                                           [&](const QString& other) {
                                               return decoded(text.bytes, other.toLatin1()) == *reading;
                                           });
                    };
                    bool decoderRight = right(read) && strict == read;
                    const bool onePage =
                        std::any_of(text.pages.begin(), text.pages.end(), [&](const QString& page) {
                            return decoded(text.bytes, page.toLatin1()) == text.text;
                        });
                    if (decoderRight && kNoted.contains(text.shape) && !onePage) {
                        const std::optional<TextEncoding> encoding = detectTextEncoding(text.bytes);
                        decoderRight = encoding && !encodingNote(*encoding, u"f"_s).isEmpty();
                    }
                    const bool detectorRight = right(decoded(text.bytes, uchardetName(text.bytes)));
                    const QString id =
                        m_gate.record(text.id, decoderRight, text.bytes, text.text, read, strict);
                    ++texts[text.shape];
                    ours[text.shape] += decoderRight;
                    theirs[text.shape] += detectorRight;
                    ++pageTexts;
                    pageOurs += decoderRight;
                    pageTheirs += detectorRight;
                    if (!folder.isEmpty()) {
                        const QString path =
                            folder + u'/' + text.shape + u'/' + QString(id).replace(u'/', u'_');
                        QVERIFY(QDir().mkpath(folder + u'/' + text.shape));
                        writeFile(path + u".txt"_s, text.bytes);
                        writeFile(path + u".utf8"_s, text.text.toUtf8());
                    }
                }
                rows.append(u"%1 %2 %3 %4% %5%"_s.arg(language.code, -8)
                                .arg(charset, -18)
                                .arg(pageTexts, 5)
                                .arg(100.0 * pageOurs / pageTexts, 6, 'f', 1)
                                .arg(100.0 * pageTheirs / pageTexts, 6, 'f', 1));
            }
        }
        std::printf("%-8s %-18s %5s %7s %7s\n%s\n", "language", "charset", "texts", "decoder", "uchardet",
                    qPrintable(rows.join(u'\n')));
        std::printf("%-10s %6s %10s %10s\n", "shape", "texts", "decoder", "uchardet");
        QList<ClassFigures> figures;
        int all = 0, allOurs = 0, allTheirs = 0;
        for (const QString& shape : kShapes) {
            std::printf("%-10s %6d %9.1f%% %9.1f%%\n", qPrintable(shape), texts[shape],
                        100.0 * ours[shape] / texts[shape], 100.0 * theirs[shape] / texts[shape]);
            figures.append({shape, texts[shape], ours[shape], theirs[shape],
                            u"uchardet "_s + QString::number(theirs[shape])});
            all += texts[shape];
            allOurs += ours[shape];
            allTheirs += theirs[shape];
        }
        std::printf("%-10s %6d %9.1f%% %9.1f%%\n", "all", all, 100.0 * allOurs / all,
                    100.0 * allTheirs / all);
        std::fflush(stdout);
        QVERIFY2(all >= 5000, "fewer than 5,000 texts");
        const QStringList failures = BelowBar(u"heldout"_s).failures(figures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
    }

    // No text read right when the answers were last renewed is read otherwise now.
    void answersKept() {
        QVERIFY(!m_gate.empty());
        const QStringList worse = m_gate.regressions();
        QVERIFY2(worse.isEmpty(), qPrintable(QString::number(worse.size()) + u" read otherwise now: "_s +
                                             worse.mid(0, 50).join(u", "_s)));
    }
};

QTEST_GUILESS_MAIN(CharsetHeldoutTest)
#include "tst_charset_heldout.moc"
