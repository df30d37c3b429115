#include "operations/office/DOCXToTextOperation.h"

#include "framework/OperationContext.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/office/OfficePackage.h"
#include "platform/XMLWalker.h"

#include <QStringList>
#include <QUrl>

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

// The text of a document part as it reads: tracked deletions, text moved away from here and
// field instructions are not part of it.
class BodyText {
public:
    explicit BodyText(bool markdown) : m_markdown(markdown) {}

    void start(const XMLWalker::Element& element) {
        if (!officens::matches(element.uri, officens::wordprocessing)) return;
        const QString& name = element.local;
        if (name == u"del" || name == u"moveFrom" || name == u"delText" || name == u"instrText") {
            ++m_hidden;
            return;
        }
        if (m_hidden) return;
        if (name == u"p") {
            m_paragraph.clear();
            m_run.clear();
            m_headingLevel = 0;
            m_inList = m_bold = m_italic = m_inRunProperties = false;
        } else if (name == u"pStyle") {
            const auto level = headingLevelForStyle(element.attribute(element.uri, u"val"));
            if (level) m_headingLevel = *level;
        } else if (name == u"numPr") {
            m_inList = true;
        } else if (name == u"r") {
            flushRun();
            m_bold = m_italic = false;
        } else if (name == u"rPr") {
            m_inRunProperties = true;
        } else if (name == u"b" && m_inRunProperties) {
            m_bold = !isOffValue(element.attribute(element.uri, u"val"));
        } else if (name == u"i" && m_inRunProperties) {
            m_italic = !isOffValue(element.attribute(element.uri, u"val"));
        } else if (name == u"tabs") {
            ++m_tabStops;
        } else if (name == u"tab" && !m_tabStops) {
            add(QStringLiteral(" "));
        } else if (name == u"br" || name == u"cr") {
            add(m_markdown ? QStringLiteral("  \n") : QStringLiteral("\n"));
        } else if (name == u"t") {
            m_inText = true;
        }
    }

    void end(const QString& uri, const QString& name) {
        if (!officens::matches(uri, officens::wordprocessing)) return;
        if (name == u"del" || name == u"moveFrom" || name == u"delText" || name == u"instrText") {
            m_hidden = std::max(0, m_hidden - 1);
            return;
        }
        if (m_hidden) return;
        if (name == u"rPr") {
            m_inRunProperties = false;
        } else if (name == u"tabs") {
            m_tabStops = std::max(0, m_tabStops - 1);
        } else if (name == u"t") {
            m_inText = false;
        } else if (name == u"r") {
            flushRun();
        } else if (name == u"p") {
            endParagraph();
        }
    }

    void text(const QString& text) {
        if (m_inText && !m_hidden && !m_inRunProperties) add(text);
    }

    // The text, once the part has been read.
    QString finish() {
        if (!m_paragraph.isEmpty() || !m_run.isEmpty()) endParagraph();
        return m_lines.join(QStringLiteral("\n\n")).trimmed();
    }

    bool tooLarge() const { return m_held > OfficePackage::kHeldPartLimit; }

private:
    void add(const QString& text) {
        m_run += text;
        m_held += text.size() * 2;
    }

    void flushRun() {
        if (m_run.isEmpty()) return;
        QString run = std::exchange(m_run, QString());
        if (m_markdown) {
            if (m_bold) run = QStringLiteral("**") + run + QStringLiteral("**");
            if (m_italic) run = u'*' + run + u'*';
        }
        m_paragraph += run;
    }

    void endParagraph() {
        flushRun();
        QString line = trimSpaces(m_paragraph);
        if (m_markdown && m_headingLevel >= 1 && !line.isEmpty())
            line = QString(m_headingLevel, u'#') + u' ' + line;
        else if (m_inList)
            line = QStringLiteral("- ") + line;
        m_held += 2 * line.size() + 32;
        m_lines.append(line);
        m_paragraph.clear();
        m_headingLevel = 0;
        m_inList = false;
    }

    bool m_markdown;
    QStringList m_lines;
    QString m_paragraph;
    QString m_run;
    int m_headingLevel = 0;
    bool m_inList = false;
    bool m_bold = false;
    bool m_italic = false;
    bool m_inRunProperties = false;
    bool m_inText = false;
    int m_hidden = 0;
    int m_tabStops = 0;
    qint64 m_held = 0;
};

}  // namespace

void DOCXToTextConfig::setMarkdown(bool markdown) {
    if (markdown == m_markdown) return;
    m_markdown = markdown;
    Q_EMIT changed();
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

ZINTU_OPERATION(DOCXToTextOperation){
    .id = QStringLiteral("office.docx-text"),
    .title = QStringLiteral("DOCX → Markdown / Text"),
    .icon = QStringLiteral("doc.plaintext"),
    .category = OperationCategory::office,
    .keywords = {QStringLiteral("docx to text"), QStringLiteral("docx to markdown"),
                 QStringLiteral("word to markdown"), QStringLiteral("extract docx text")},
    .accepts = {.kinds = {{.extensions = {QStringLiteral("docx")}}}},
    .view = ZINTU_VIEW("DOCXToTextConfigView"),
    .badConfigReason = QStringLiteral("Bad extraction settings."),
};

FileResult DOCXToTextOperation::process(const InputFile& input, const DOCXToTextConfig& config,
                                        OperationContext& context) {
    const bool markdown = config.markdown();
    const QString fileName = input.fileName();
    const OfficePackage package(input.path(), fileName + QStringLiteral(" isn't a valid Office file."),
                                &context);
    const QString body = package.mainPart(QStringLiteral("word/document.xml"));

    BodyText reader(markdown);
    XMLWalker walker;
    walker.onElement = [&](const XMLWalker::Element& element) { reader.start(element); };
    walker.onElementEnd = [&](const QString& uri, const QString& local) { reader.end(uri, local); };
    walker.onText = [&](const QString& text) { reader.text(text); };
    // A damaged part gives the text read before the damage.
    const auto outcome = package.walk(body, walker, [&] { return reader.tooLarge(); });
    if (outcome == OfficePackage::Outcome::missing || outcome == OfficePackage::Outcome::unreadable)
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't find the document body in ") +
                                               fileName + u'.');
    if (reader.tooLarge())
        throw OperationError::unsupportedInput(fileName + QStringLiteral(" is too large to process."));
    const QString text = reader.finish();
    if (text.isEmpty())
        throw OperationError::unsupportedInput(fileName + QStringLiteral(" has no extractable text."));

    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("text"), markdown ? QStringLiteral("md") : QStringLiteral("txt"));
    const QByteArray bytes = text.toUtf8();
    writer.write(bytes);
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Extracted ") + fileName + QStringLiteral(" → ") +
                      (markdown ? QStringLiteral("Markdown") : QStringLiteral("text")));
    return OutputFile::primary(path);
}

}  // namespace zintu
