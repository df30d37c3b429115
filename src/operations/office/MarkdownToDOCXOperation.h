#pragma once

#include "framework/Operation.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace zintu {

class MarkdownToDOCXOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// A stretch of one line's text with the inline formatting Markdown gave it.
struct InlineRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
    QString link;  // the destination, for text inside a link

    bool sameFormat(const InlineRun& other) const {
        return bold == other.bold && italic == other.italic && strike == other.strike && code == other.code &&
               link == other.link;
    }
};

// The inline Markdown of one line, as CommonMark reads it (emphasis, strong emphasis, code spans,
// links and autolinks, backslash escapes, character references) with strikethrough; block syntax
// is not looked at, and white space stays as written. Runs of the same format are joined.
QList<InlineRun> parseInlineMarkdown(QStringView line);

}  // namespace zintu
