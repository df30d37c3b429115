/*
 * Declares the operation that turns DOCX files into text, one input at a time, with a single
 * setting that QML can read, write and watch. Each process call receives that setting as a typed
 * config beside its input.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QString>

namespace zintu {

// Whether the text comes out as Markdown (headings, lists, emphasis) or plain.
class DOCXToTextConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(bool markdown READ markdown WRITE setMarkdown NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    bool markdown() const { return m_markdown; }
    void setMarkdown(bool markdown);

Q_SIGNALS:
    void changed();

private:
    // Markdown is what a config gives until setMarkdown says otherwise.
    bool m_markdown = true;
};

class DOCXToTextOperation final : public ConfigurablePerFileOperationOf<DOCXToTextConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const DOCXToTextConfig& config,
                       OperationContext& context) override;

protected:
    void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                   const QStringList& notes) const override;
};

}  // namespace zintu
