#include "officetext/DocxNumbering.h"

#include "officetext/DocxText.h"
#include "officetext/OfficePackage.h"
#include "platform/XMLWalker.h"

#include <QHash>
#include <QRegularExpression>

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
    QString format;
    QString text;
};
using Levels = QHash<int, Level>;

// The numbering definitions: the abstract ones, and the instances paragraphs name, each with the
// abstract definition it uses and the levels it overrides.
struct Numbering {
    QHash<int, Levels> abstracts;
    QHash<int, std::pair<int, Levels>> instances;

    // The level a paragraph names; none when its instance is not defined.
    std::optional<Level> level(int instance, int level) const {
        const auto found = instances.constFind(instance);
        if (found == instances.constEnd()) return std::nullopt;
        if (const auto own = found->second.constFind(level); own != found->second.constEnd()) return *own;
        return abstracts.value(found->first).value(level, Level{QStringLiteral("decimal"), QString()});
    }
};

Numbering readNumbering(const OfficePackage& package, const QString& part) {
    Numbering numbering;
    QHash<int, Levels>& abstracts = numbering.abstracts;
    QHash<int, std::pair<int, Levels>>& instances = numbering.instances;
    Levels* levels = nullptr;  // the definition being read
    std::pair<int, Levels>* instance = nullptr;
    int level = -1;
    AlternateContentFilter alternatives;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& e) {
        if (alternatives.skipStart(e.uri, e.local) || !officens::matches(e.uri, officens::wordprocessing))
            return;
        const QString value = e.attribute(e.uri, u"val");
        if (e.local == u"abstractNum") {
            levels = &abstracts[e.attribute(e.uri, u"abstractNumId").toInt()];
            instance = nullptr;
        } else if (e.local == u"num") {
            instance = &instances[e.attribute(e.uri, u"numId").toInt()];
            levels = &instance->second;
        } else if (e.local == u"abstractNumId" && instance) {
            instance->first = value.toInt();
        } else if (e.local == u"lvl" && levels) {
            level = e.attribute(e.uri, u"ilvl").toInt();
            (*levels)[level] = Level{QStringLiteral("decimal"), QString()};
        } else if (e.local == u"numFmt" && levels && level >= 0) {
            (*levels)[level].format = value;
        } else if (e.local == u"lvlText" && levels && level >= 0) {
            (*levels)[level].text = value;
        }
    };
    walker.onElementEnd = [&](const QString& uri, const QString& local) {
        if (alternatives.skipEnd(uri, local) || !officens::matches(uri, officens::wordprocessing)) return;
        if (local == u"lvl") level = -1;
        if (local == u"abstractNum" || local == u"num") levels = nullptr, instance = nullptr;
    };
    package.walk(part, walker);
    return numbering;
}

}  // namespace

QList<NumberedParagraph> docxNumberedParagraphs(const OfficePackage& package) {
    const QString body = package.mainPart(QStringLiteral("word/document.xml"));
    QString numbering;
    for (const OfficeRelationship& relationship : package.relationships(body))
        if (!relationship.external && relationship.type.endsWith(u"/numbering"))
            numbering = relationship.target;
    if (numbering.isEmpty()) return {};
    const Numbering definitions = readNumbering(package, numbering);
    if (definitions.instances.isEmpty()) return {};

    // A paragraph inside another (a text box's) is one of its own, read before the one it is in.
    struct Paragraph {
        NumberedParagraph read;
        bool numbered = false;
    };
    std::vector<Paragraph> open;
    QList<NumberedParagraph> found;
    AlternateContentFilter alternatives;
    int hidden = 0;
    bool inText = false;
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& e) {
        if (alternatives.skipStart(e.uri, e.local) || !officens::matches(e.uri, officens::wordprocessing))
            return;
        if (isUnshownDocxElement(e.local)) ++hidden;
        if (hidden) return;
        if (e.local == u"p") {
            open.emplace_back();
        } else if (open.empty()) {
            return;
        } else if (e.local == u"ilvl") {
            open.back().read.level = e.attribute(e.uri, u"val").toInt();
        } else if (e.local == u"numId") {
            open.back().read.list = e.attribute(e.uri, u"val").toInt();
            open.back().numbered = open.back().read.list != 0;
        } else if (e.local == u"t") {
            inText = true;
        } else if (e.local == u"tab") {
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
        if (local == u"t") inText = false;
        if (local != u"p" || open.empty()) return;
        Paragraph paragraph = std::move(open.back());
        open.pop_back();
        if (!paragraph.numbered) return;
        const std::optional<Level> level = definitions.level(paragraph.read.list, paragraph.read.level);
        if (!level) return;  // names no numbering: not a list paragraph
        paragraph.read.unmarked = showsNothing(level->format, level->text);
        found.append(std::move(paragraph.read));
    };
    qint64 held = 0;
    walker.onText = [&](const QString& text) {
        if (!inText || hidden || open.empty() || alternatives.skipping()) return;
        open.back().read.text += text;
        held += text.size() * 2;
    };
    // A body whose text passes what a part may hold gives nothing rather than part of its lists.
    const auto tooLarge = [&] { return held > OfficePackage::kHeldPartLimit; };
    package.walk(body, walker, tooLarge);
    return tooLarge() ? QList<NumberedParagraph>() : found;
}

}  // namespace zintu
