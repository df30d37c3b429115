/*
 * Declares the settings and the per-file operation that renders Markdown to HTML or PDF. QML picks
 * the target by its label, while process reads the enum from the const config.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class MarkdownConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString targetName READ targetName WRITE setTargetName NOTIFY changed)
    Q_PROPERTY(QStringList targetNames READ targetNames CONSTANT)
public:
    enum class Target { html, pdf };
    using OperationConfig::OperationConfig;

    // HTML is the default, so a config left untouched takes the direct path without the page
    // printer.
    Target target = Target::html;

    static QString label(Target target);  // "HTML", "PDF"
    QString targetName() const { return label(target); }
    void setTargetName(const QString& name);
    QStringList targetNames() const;

Q_SIGNALS:
    void changed();
};

class MarkdownConvertOperation final : public ConfigurablePerFileOperationOf<MarkdownConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const MarkdownConvertConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
