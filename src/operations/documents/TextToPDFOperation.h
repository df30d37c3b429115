#pragma once

#include "framework/Operation.h"

#include <QString>

class QTextCursor;

namespace zintu {

class OperationContext;

// Plain text, Markdown and RTF set on US Letter pages as real, searchable text.
class TextToPDFOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

// The most of an RTF file that is read: it is held whole, with its styled text.
inline constexpr qint64 kMaxRTFBytes = qint64(256) << 20;

// Markdown restyled (headings, emphasis, code, bullets) through md4c's events, a stretch of blocks
// at a time: two blocks, whichever stretches they came in, have one blank line between them.
class MarkdownStyle {
public:
    void add(const QString& markdown, QTextCursor& cursor);

private:
    int m_nextIdentity = 1;
    int m_lastIdentity = 0;
    bool m_startOfBlocks = true;
    bool m_empty = true;
};

}  // namespace zintu
