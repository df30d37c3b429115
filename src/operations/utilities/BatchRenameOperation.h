#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>
#include <QVariantList>

namespace zintu {

// The pattern ("{name}", "{n}"), the first number and its zero fill; `preview` pairs each input's
// name with its new one and follows every edit.
class BatchRenameConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString templateText MEMBER templateText NOTIFY changed)
    Q_PROPERTY(int start READ start WRITE setStart NOTIFY changed)
    Q_PROPERTY(int padding READ padding WRITE setPadding NOTIFY changed)
    Q_PROPERTY(QVariantList preview READ preview NOTIFY changed)
public:
    using OperationConfig::OperationConfig;

    QString templateText = QStringLiteral("{name}");
    int start() const { return m_start; }
    void setStart(int start);
    int padding() const { return m_padding; }
    void setPadding(int padding);

    // The files the preview shows, in input order.
    QStringList inputPaths;
    // One {"from", "to"} row per input.
    QVariantList preview() const;

Q_SIGNALS:
    void changed();

private:
    int m_start = 1;
    int m_padding = 2;
};

// Copies each input under a name made from the pattern, next to it or into the output folder;
// the inputs are never renamed.
class BatchRenameOperation final : public ConfigurableOperationOf<BatchRenameConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<BatchRenameConfig> makeConfig(const InputList& inputs);
    OperationResult run(const InputList& inputs, BatchRenameConfig& config,
                        OperationContext& context) override;
};

struct RenamedName {
    QString base;       // before any collision counter
    QString extension;  // "." + the input's last extension, or empty
    QString fileName() const { return base + extension; }
};

// The new name of the input at that zero-based index.
RenamedName renamedFileName(const QString& templateText, int start, int padding, qsizetype index,
                            const QString& inputPath);

}  // namespace zintu
