#include "officetext/DocxText.h"

#include "platform/XMLWalker.h"

#include <QStringList>

#include <algorithm>

namespace zintu {

namespace {

// Trims blanks, tabs and other spaces, but not line breaks, which a paragraph's breaks put there.
QString trimSpaces(const QString& text) {
    const auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.sliced(begin, end - begin);
}

bool isOffValue(const QString& value) {
    if (value.isNull()) return false;
    const QString lower = value.toLower();
    return lower == u"0" || lower == u"false" || lower == u"off";
}

// A run's text with the emphasis it is shown with.
struct Segment {
    QString text;
    bool bold = false;
    bool italic = false;
};

bool isBlank(QStringView text) {
    for (QChar c : text)
        if (!c.isSpace()) return false;
    return true;
}

// The segments of a paragraph as Markdown: emphasis is opened where it starts and closed where it
// ends, so that runs of equal emphasis read as one span ("**The**", never "**T****h****e**"), and
// white space stays outside the markers, where a reader takes them for emphasis ("*  *" would be
// a list item or literal asterisks). White space alone takes the emphasis around it.
QString markdownOf(const QList<Segment>& segments) {
    QString out;
    QString pending;  // white space not placed yet: it goes after closing and before opening markers
    bool bold = false;
    bool italic = false;
    bool boldOutside = true;  // with both open, which was opened first
    const auto close = [&](bool which) {
        out += which ? QStringLiteral("**") : QStringLiteral("*");
        (which ? bold : italic) = false;
    };
    const auto open = [&](bool which) {
        if (!bold && !italic) boldOutside = which;
        out += which ? QStringLiteral("**") : QStringLiteral("*");
        (which ? bold : italic) = true;
    };
    for (const Segment& segment : segments) {
        if (isBlank(segment.text)) {
            pending += segment.text;
            continue;
        }
        qsizetype begin = 0, end = segment.text.size();
        while (segment.text[begin].isSpace()) ++begin;
        while (segment.text[end - 1].isSpace()) --end;
        pending += QStringView(segment.text).first(begin);
        // Closed from the inside out: an outer one closing closes the inner one too.
        const bool inner = !boldOutside;
        if ((inner ? bold : italic) && (inner ? !segment.bold : !segment.italic)) close(inner);
        if ((inner ? italic : bold) && (inner ? !segment.italic : !segment.bold)) {
            if (inner ? bold : italic) close(inner);
            close(!inner);
        }
        out += pending;
        pending.clear();
        if (segment.bold && !bold) open(true);
        if (segment.italic && !italic) open(false);
        out += QStringView(segment.text).sliced(begin, end - begin);
        pending = QStringView(segment.text).sliced(end).toString();
    }
    if (bold || italic) {
        if (boldOutside ? italic : bold) close(!boldOutside);
        if (bold || italic) close(boldOutside);
    }
    return out + pending;
}

// The text of a document part as it reads: tracked deletions, text moved away from here, field
// instructions, hidden text and the readings of ruby text are not part of it, nor the older forms of content
// a writer also stored (mc:Fallback). A paragraph inside another (a text box's) is read as a paragraph of its
// own, before the one it is in.
class BodyText {
public:
    explicit BodyText(bool markdown) : m_markdown(markdown) {}

    void start(const XMLWalker::Element& element) {
        if (m_alternatives.skipStart(element.uri, element.local)) return;
        if (!officens::matches(element.uri, officens::wordprocessing)) return;
        const QString& name = element.local;
        if (isUnshownDocxElement(name)) {
            ++m_hidden;
            return;
        }
        if (m_hidden) return;
        m_hiddenRuns.start(name, name == u"vanish" ? element.attribute(element.uri, u"val") : QString());
        Frame& f = m_frame;
        if (name == u"p") {
            if (m_depth++ > 0) m_outer.push_back(std::exchange(m_frame, Frame()));
            m_frame = Frame();
            // A text box's paragraph inside a hidden run is hidden with it.
            m_frame.hidden = m_hiddenRuns.hidden();
        } else if (name == u"pStyle") {
            const auto level = headingLevelForStyle(element.attribute(element.uri, u"val"));
            if (level) f.headingLevel = *level;
        } else if (name == u"numPr") {
            f.inList = true;
        } else if (name == u"r") {
            flushRun();
            f.bold = f.italic = false;
        } else if (name == u"rPr") {
            f.inRunProperties = true;
        } else if (name == u"b" && f.inRunProperties) {
            f.bold = !isOffValue(element.attribute(element.uri, u"val"));
        } else if (name == u"i" && f.inRunProperties) {
            f.italic = !isOffValue(element.attribute(element.uri, u"val"));
        } else if (name == u"tabs") {
            ++m_tabStops;
        } else if (name == u"tab" && !m_tabStops && !m_hiddenRuns.hidden()) {
            add(QStringLiteral(" "));
        } else if ((name == u"br" || name == u"cr") && !m_hiddenRuns.hidden()) {
            add(m_markdown ? QStringLiteral("  \n") : QStringLiteral("\n"));
        } else if (name == u"t") {
            m_inText = true;
        }
    }

    void end(const QString& uri, const QString& name) {
        if (m_alternatives.skipEnd(uri, name)) return;
        if (!officens::matches(uri, officens::wordprocessing)) return;
        if (isUnshownDocxElement(name)) {
            m_hidden = std::max(0, m_hidden - 1);
            return;
        }
        if (m_hidden) return;
        m_hiddenRuns.end(name);
        if (name == u"rPr") {
            m_frame.inRunProperties = false;
        } else if (name == u"tabs") {
            m_tabStops = std::max(0, m_tabStops - 1);
        } else if (name == u"t") {
            m_inText = false;
        } else if (name == u"r") {
            flushRun();
        } else if (name == u"p") {
            endParagraph();
            if (m_depth > 0) --m_depth;
            if (!m_outer.empty()) {
                m_frame = std::move(m_outer.back());
                m_outer.pop_back();
            }
        }
    }

    void text(const QString& text) {
        if (!m_inText || m_hidden || m_alternatives.skipping() || m_frame.inRunProperties) return;
        if (!m_hiddenRuns.hidden())
            add(text);
        else if (!m_holdsHidden)
            m_holdsHidden = !isBlank(text);
    }

    // Whether the part holds text that it hides.
    bool holdsHiddenText() const { return m_holdsHidden; }

    // The text, once the part has been read; a part that broke off ends its open paragraphs.
    QString finish() {
        for (;;) {
            if (!m_frame.segments.isEmpty() || !m_frame.run.isEmpty()) endParagraph();
            if (m_outer.empty()) break;
            m_frame = std::move(m_outer.back());
            m_outer.pop_back();
        }
        return m_lines.join(QStringLiteral("\n\n")).trimmed();
    }

    bool tooLarge() const { return m_held > OfficePackage::kHeldPartLimit; }

private:
    // A paragraph being read, with the run being read in it.
    struct Frame {
        QList<Segment> segments;
        int headingLevel = 0;
        bool inList = false;
        QString run;
        bool bold = false;
        bool italic = false;
        bool inRunProperties = false;
        bool hidden = false;
    };

    void add(const QString& text) {
        m_frame.run += text;
        m_held += text.size() * 2;
    }

    void flushRun() {
        Frame& f = m_frame;
        if (f.run.isEmpty()) return;
        f.segments.append({std::exchange(f.run, QString()), f.bold, f.italic});
    }

    void endParagraph() {
        flushRun();
        Frame& f = m_frame;
        if (f.hidden) {
            f = Frame();
            return;
        }
        QString line;
        if (m_markdown) {
            line = markdownOf(f.segments);
        } else {
            for (const Segment& segment : std::as_const(f.segments)) line += segment.text;
        }
        line = trimSpaces(line);
        if (m_markdown && f.headingLevel >= 1 && !line.isEmpty())
            line = QString(f.headingLevel, u'#') + u' ' + line;
        else if (f.inList)
            line = QStringLiteral("- ") + line;
        m_held += 2 * line.size() + 32;
        m_lines.append(line);
        f = Frame();
    }

    bool m_markdown;
    QStringList m_lines;
    Frame m_frame;
    std::vector<Frame> m_outer;  // the paragraphs the one being read is inside
    qint64 m_depth = 0;
    AlternateContentFilter m_alternatives;
    bool m_inText = false;
    int m_hidden = 0;
    DocxHiddenRuns m_hiddenRuns;
    int m_tabStops = 0;
    qint64 m_held = 0;
    bool m_holdsHidden = false;
};

}  // namespace

bool isUnshownDocxElement(QStringView local) {
    return local == u"del" || local == u"moveFrom" || local == u"delText" || local == u"instrText" ||
           local == u"rt" || local == u"pPrChange";
}

void DocxHiddenRuns::start(QStringView local, const QString& value) {
    ++m_depth;
    if (local == u"r") {
        m_runs.push_back({.depth = m_depth});
        return;
    }
    if (m_runs.empty()) return;
    Run& run = m_runs.back();
    if (local == u"rPr" && m_depth == run.depth + 1)
        run.inProperties = true;
    else if (local == u"vanish" && run.inProperties && m_depth == run.depth + 2)
        run.hidden = !isOffValue(value);
}

void DocxHiddenRuns::end(QStringView local) {
    if (!m_runs.empty()) {
        Run& run = m_runs.back();
        if (local == u"r" && m_depth == run.depth)
            m_runs.pop_back();
        else if (local == u"rPr" && m_depth == run.depth + 1)
            run.inProperties = false;
    }
    m_depth = std::max<qint64>(0, m_depth - 1);
}

bool DocxHiddenRuns::hidden() const {
    return std::any_of(m_runs.begin(), m_runs.end(), [](const Run& run) { return run.hidden; });
}

std::optional<int> headingLevelForStyle(const QString& style) {
    const QString s = style.toLower();
    if (s.startsWith(u"title")) return 1;
    if (!s.startsWith(u"heading")) return std::nullopt;
    qsizetype end = 7;
    while (end < s.size() && s[end].isDigit() && s[end].unicode() < 0x80) ++end;
    if (end == 7) return 1;
    bool ok = false;
    const int value = s.mid(7, end - 7).toInt(&ok);
    if (!ok) return 1;
    return std::clamp(value, 1, 6);
}

namespace {

// The body read into `reader`, up to what it may hold.
OfficePackage::Outcome readBody(const OfficePackage& package, BodyText& reader) {
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& element) { reader.start(element); };
    walker.onElementEnd = [&](const QString& uri, const QString& local) { reader.end(uri, local); };
    walker.onText = [&](const QString& text) { reader.text(text); };
    // A damaged part gives the text read before the damage, and the package notes the damage.
    return package.walk(package.mainPart(QStringLiteral("word/document.xml")), walker,
                        [&] { return reader.tooLarge(); });
}

}  // namespace

QString docxText(const OfficePackage& package, DocxTextForm form, bool* holdsHiddenText) {
    BodyText reader(form == DocxTextForm::markdown);
    const auto outcome = readBody(package, reader);
    if (outcome == OfficePackage::Outcome::missing || outcome == OfficePackage::Outcome::unreadable)
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't find the document body in ") +
                                               package.fileName() + u'.');
    if (reader.tooLarge())
        throw OperationError::unsupportedInput(package.fileName() +
                                               QStringLiteral(" is too large to process."));
    if (holdsHiddenText) *holdsHiddenText = reader.holdsHiddenText();
    return reader.finish();
}

}  // namespace zintu
