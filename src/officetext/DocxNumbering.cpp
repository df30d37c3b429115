#include "officetext/DocxNumbering.h"

#include "officetext/DocxText.h"
#include "officetext/OfficePackage.h"
#include "platform/XMLWalker.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <array>
#include <optional>
#include <vector>

namespace zintu {

namespace {

// What a level's marker shows: with format "none" its number places show nothing.
bool showsNothing(const QString& format, QString text) {
    if (format == u"none") {
        static const QRegularExpression places(QStringLiteral("%[1-9]"));
        text.remove(places);
    }
    return text.trimmed().isEmpty();
}

struct Level {
    QString format = QStringLiteral("decimal");
    QString text;
    qint64 start = 0;  // as the standard has it when the level names none
    QString gap;       // what follows its label: a tab unless it says otherwise
    // The deepest level whose paragraphs start it again; by default every level above it.
    std::optional<int> restartAfter;
    bool legal = false;  // its label shows every level's number in decimal
};
using Levels = QHash<int, Level>;

// A numbering instance: the abstract definition it uses, the levels it redefines and the numbers
// it starts levels at.
struct Instance {
    int abstract = 0;
    Levels levels;
    QHash<int, qint64> starts;
};

// Levels a label may name (%1 to %9).
constexpr int kLevels = 9;
// The longest text of a level read.
constexpr qsizetype kLabelLength = 64;

// The numbering definitions: the abstract ones, and the instances paragraphs name.
struct Numbering {
    QHash<int, Levels> abstracts;
    QHash<int, Instance> instances;

    // The level a paragraph names; none when its instance is not defined.
    std::optional<Level> level(int instance, int level) const {
        const auto found = instances.constFind(instance);
        if (found == instances.constEnd()) return std::nullopt;
        if (const auto own = found->levels.constFind(level); own != found->levels.constEnd()) return *own;
        return abstracts.value(found->abstract).value(level, Level());
    }
};

Numbering readNumbering(const OfficePackage& package, const QString& part) {
    Numbering numbering;
    Levels* levels = nullptr;  // the definition being read
    Instance* instance = nullptr;
    int level = -1;
    int overridden = -1;  // the level of the instance's w:lvlOverride being read
    AlternateContentFilter alternatives;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& e) {
        if (alternatives.skipStart(e.uri, e.local) || !officens::matches(e.uri, officens::wordprocessing))
            return;
        const QString value = e.attribute(e.uri, u"val");
        Level* defined = levels && level >= 0 ? &(*levels)[level] : nullptr;
        if (e.local == u"abstractNum") {
            levels = &numbering.abstracts[e.attribute(e.uri, u"abstractNumId").toInt()];
            instance = nullptr;
        } else if (e.local == u"num") {
            instance = &numbering.instances[e.attribute(e.uri, u"numId").toInt()];
            levels = &instance->levels;
        } else if (e.local == u"abstractNumId" && instance) {
            instance->abstract = value.toInt();
        } else if (e.local == u"lvlOverride" && instance) {
            overridden = e.attribute(e.uri, u"ilvl").toInt();
        } else if (e.local == u"startOverride" && instance && overridden >= 0) {
            instance->starts[overridden] = value.toLongLong();
        } else if (e.local == u"lvl" && levels) {
            level = e.attribute(e.uri, u"ilvl").toInt();
            (*levels)[level] = Level();
        } else if (!defined) {
            return;
        } else if (e.local == u"numFmt") {
            defined->format = value;
        } else if (e.local == u"lvlText") {
            // Every paragraph of the level holds its label: a label is a few characters.
            defined->text = value.left(kLabelLength);
        } else if (e.local == u"start") {
            defined->start = value.toLongLong();
        } else if (e.local == u"suff") {
            defined->gap = value;
        } else if (e.local == u"lvlRestart") {
            // 0 (never) to the deepest level, a number past it as the deepest; a negative one says
            // nothing, and the default holds.
            if (const qint64 after = value.toLongLong(); after >= 0)
                defined->restartAfter = int(std::min<qint64>(after, kLevels)) - 1;
        } else if (e.local == u"isLgl") {
            defined->legal = value.isNull() || (value != u"0" && value != u"false" && value != u"off");
        }
    };
    walker.onElementEnd = [&](const QString& uri, const QString& local) {
        if (alternatives.skipEnd(uri, local) || !officens::matches(uri, officens::wordprocessing)) return;
        if (local == u"lvl") level = -1;
        if (local == u"lvlOverride") overridden = -1;
        if (local == u"abstractNum" || local == u"num") levels = nullptr, instance = nullptr;
    };
    package.walk(part, walker);
    return numbering;
}

QString romanNumeral(qint64 number) {
    static const std::pair<int, const char*> numerals[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString numeral;
    for (const auto& [value, letters] : numerals)
        for (; number >= value; number -= value) numeral += QLatin1String(letters);
    return numeral;
}

// A level's number as its format writes it. Formats other than these are written in decimal, and
// so are numbers a format has no form for (none below one, no letters past thirty in a row).
QString formatNumber(qint64 number, const QString& format) {
    if (format == u"none") return {};
    if (number >= 1 && (format == u"lowerLetter" || format == u"upperLetter") && number <= 26 * 30) {
        const QChar letter(char16_t((format == u"lowerLetter" ? u'a' : u'A') + (number - 1) % 26));
        return QString(qsizetype((number - 1) / 26 + 1), letter);
    }
    if (number >= 1 && number < 4000 && (format == u"lowerRoman" || format == u"upperRoman"))
        return format == u"upperRoman" ? romanNumeral(number).toUpper() : romanNumeral(number);
    if (format == u"decimalZero" && number >= 0 && number < 10) return u'0' + QString::number(number);
    return QString::number(number);
}

// A bullet as it reads: the symbol fonts' own characters (U+F000 on) by the characters they draw.
QString bulletText(const QString& text) {
    QString bullet;
    for (const QChar c : text) {
        if (c.unicode() < 0xF000 || c.unicode() > 0xF0FF) {
            bullet += c;
            continue;
        }
        switch (c.unicode()) {
            case 0xF0A7:
                bullet += QChar(0x25AA);  // small square
                break;
            case 0xF0D8:
                bullet += QChar(0x27A2);  // arrowhead
                break;
            case 0xF076:
                bullet += QChar(0x2756);  // diamond of four
                break;
            case 0xF0FC:
                bullet += QChar(0x2713);  // check mark
                break;
            default:
                bullet += QChar(0x2022);
        }
    }
    return bullet;
}

// The numbers of the document's lists as its paragraphs reach them. The instances of one abstract
// definition number on from each other; an instance that starts a level at a number of its own
// starts it again there when a paragraph first names it.
class Counters {
public:
    explicit Counters(const Numbering& numbering) : m_numbering(numbering) {}

    // The label of the next paragraph of `instance` at `level`, counted.
    QString next(int instance, int level, const Level& definition) {
        if (level < 0 || level >= kLevels) return {};
        const Instance& own = m_numbering.instances[instance];
        std::array<std::optional<qint64>, kLevels>& numbers = m_numbers[own.abstract];
        if (!m_named.contains(instance)) {
            m_named.insert(instance);
            for (auto it = own.starts.constBegin(); it != own.starts.constEnd(); ++it)
                if (it.key() >= 0 && it.key() < kLevels) numbers[it.key()].reset();
        }
        const auto startOf = [&](int at) {
            return own.starts.contains(at) ? own.starts[at] : m_numbering.level(instance, at)->start;
        };
        // A level above this one that no paragraph has reached yet counts as reached at its start,
        // as word processors number a list whose paragraphs skip a level: its first paragraph
        // then follows that number ("A", "i", "a", then "2." on the skipped level).
        for (int above = 0; above < level; ++above)
            if (!numbers[above]) numbers[above] = startOf(above);
        numbers[level] = numbers[level] ? std::min<qint64>(*numbers[level], kMaxNumber) + 1 : startOf(level);
        for (int deeper = level + 1; deeper < kLevels; ++deeper) {
            const Level below = *m_numbering.level(instance, deeper);
            if (level <= below.restartAfter.value_or(deeper - 1)) numbers[deeper].reset();
        }

        QString label;
        if (definition.format == u"bullet") {
            label = bulletText(definition.text);
        } else {
            for (qsizetype i = 0; i < definition.text.size(); ++i) {
                const QChar c = definition.text[i];
                const QChar digit = i + 1 < definition.text.size() ? definition.text[i + 1] : QChar();
                if (c != u'%' || digit < u'1' || digit > u'9') {
                    label += c;
                    continue;
                }
                const int named = digit.unicode() - u'1';
                const Level shown = *m_numbering.level(instance, named);
                label += formatNumber(numbers[named].value_or(startOf(named)),
                                      definition.legal ? QStringLiteral("decimal") : shown.format);
                ++i;
            }
        }
        if (label.isEmpty()) return label;
        if (definition.gap == u"space") return label + u' ';
        if (definition.gap == u"nothing") return label;
        return label + u'\t';
    }

private:
    static constexpr qint64 kMaxNumber = qint64(1) << 40;
    const Numbering& m_numbering;
    QHash<int, std::array<std::optional<qint64>, kLevels>> m_numbers;  // by abstract definition
    QSet<int> m_named;
};

// The numbering paragraph styles give their paragraphs, each style's own or the one it is based
// on, by style identifier.
struct StyleNumbering {
    std::optional<int> list;
    std::optional<int> level;
};

QHash<QString, StyleNumbering> readStyleNumbering(const OfficePackage& package, const QString& part) {
    struct Style {
        QString basedOn;
        StyleNumbering own;
    };
    QHash<QString, Style> styles;
    Style* style = nullptr;
    int depth = 0;  // inside the style: its own properties are its children's
    AlternateContentFilter alternatives;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& e) {
        if (alternatives.skipStart(e.uri, e.local) || !officens::matches(e.uri, officens::wordprocessing))
            return;
        if (style) ++depth;
        const QString value = e.attribute(e.uri, u"val");
        if (e.local == u"style" && !style) {
            style = e.attribute(e.uri, u"type") == u"paragraph" ? &styles[e.attribute(e.uri, u"styleId")]
                                                                : nullptr;
            depth = 0;
        } else if (!style || isUnshownDocxElement(e.local)) {
            return;
        } else if (e.local == u"basedOn" && depth == 1) {
            style->basedOn = value;
        } else if (e.local == u"numId") {
            style->own.list = value.toInt();
        } else if (e.local == u"ilvl") {
            style->own.level = value.toInt();
        }
    };
    walker.onElementEnd = [&](const QString& uri, const QString& local) {
        if (alternatives.skipEnd(uri, local) || !officens::matches(uri, officens::wordprocessing)) return;
        if (!style) return;
        if (depth-- == 0 && local == u"style") style = nullptr;
    };
    package.walk(part, walker);

    QHash<QString, StyleNumbering> numbering;
    for (auto it = styles.constBegin(); it != styles.constEnd(); ++it) {
        StyleNumbering resolved = it->own;
        // A chain of styles is followed a few steps, and never round.
        QString base = it->basedOn;
        for (int step = 0; step < 16 && !base.isEmpty() && (!resolved.list || !resolved.level); ++step) {
            const auto found = styles.constFind(base);
            if (found == styles.constEnd()) break;
            if (!resolved.list) resolved.list = found->own.list;
            if (!resolved.level) resolved.level = found->own.level;
            base = found->basedOn;
        }
        if (resolved.list) numbering.insert(it.key(), resolved);
    }
    return numbering;
}

}  // namespace

QList<NumberedParagraph> docxNumberedParagraphs(const OfficePackage& package) {
    const QString body = package.mainPart(QStringLiteral("word/document.xml"));
    QString numbering, stylesPart;
    for (const OfficeRelationship& relationship : package.relationships(body)) {
        if (relationship.external) continue;
        if (relationship.type.endsWith(u"/numbering")) numbering = relationship.target;
        if (relationship.type.endsWith(u"/styles")) stylesPart = relationship.target;
    }
    if (numbering.isEmpty()) return {};
    const Numbering definitions = readNumbering(package, numbering);
    if (definitions.instances.isEmpty()) return {};
    const QHash<QString, StyleNumbering> styles =
        stylesPart.isEmpty() ? QHash<QString, StyleNumbering>() : readStyleNumbering(package, stylesPart);

    // A paragraph inside another (a text box's) is one of its own, read before the one it is in.
    // What its own properties leave out of its numbering, its style gives.
    struct Paragraph {
        NumberedParagraph read;
        QString style;
        std::optional<int> list;
        std::optional<int> level;
    };
    std::vector<Paragraph> open;
    QList<NumberedParagraph> found;
    Counters counters(definitions);
    qint64 held = 0;
    AlternateContentFilter alternatives;
    int hidden = 0;
    DocxHiddenRuns hiddenRuns;
    bool inText = false;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& e) {
        if (alternatives.skipStart(e.uri, e.local) || !officens::matches(e.uri, officens::wordprocessing))
            return;
        if (isUnshownDocxElement(e.local)) ++hidden;
        if (hidden) return;
        hiddenRuns.start(e.local, e.local == u"vanish" ? e.attribute(e.uri, u"val") : QString());
        if (e.local == u"p") {
            open.emplace_back();
        } else if (open.empty()) {
            return;
        } else if (e.local == u"ilvl") {
            open.back().level = e.attribute(e.uri, u"val").toInt();
        } else if (e.local == u"numId") {
            open.back().list = e.attribute(e.uri, u"val").toInt();
        } else if (e.local == u"pStyle") {
            open.back().style = e.attribute(e.uri, u"val");
        } else if (e.local == u"t") {
            inText = true;
        } else if (e.local == u"tab" && !hiddenRuns.hidden()) {
            open.back().read.text += u'\t';
        }
    };
    walker.onElementEnd = [&](const QString& uri, const QString& local) {
        if (alternatives.skipEnd(uri, local) || !officens::matches(uri, officens::wordprocessing)) return;
        if (isUnshownDocxElement(local)) {
            hidden = std::max(0, hidden - 1);
            return;
        }
        if (hidden) return;
        hiddenRuns.end(local);
        if (local == u"t") inText = false;
        if (local != u"p" || open.empty()) return;
        Paragraph paragraph = std::move(open.back());
        open.pop_back();
        const StyleNumbering styled = styles.value(paragraph.style);
        paragraph.read.list = paragraph.list.value_or(styled.list.value_or(0));
        paragraph.read.level = paragraph.level.value_or(paragraph.list ? 0 : styled.level.value_or(0));
        if (paragraph.read.list == 0) return;
        const std::optional<Level> level = definitions.level(paragraph.read.list, paragraph.read.level);
        if (!level) return;  // names no numbering: not a list paragraph
        paragraph.read.unmarked = showsNothing(level->format, level->text);
        const QString label = counters.next(paragraph.read.list, paragraph.read.level, *level);
        if (!paragraph.read.unmarked) paragraph.read.label = label;
        held += label.size() * 2;
        found.append(std::move(paragraph.read));
    };
    walker.onText = [&](const QString& text) {
        if (!inText || hidden || open.empty() || alternatives.skipping() || hiddenRuns.hidden()) return;
        open.back().read.text += text;
        held += text.size() * 2;
    };
    // A body whose text passes what a part may hold gives nothing rather than part of its lists.
    const auto tooLarge = [&] { return held > OfficePackage::kHeldPartLimit; };
    package.walk(body, walker, tooLarge);
    return tooLarge() ? QList<NumberedParagraph>() : found;
}

}  // namespace zintu
