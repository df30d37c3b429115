/*
 * Declares the settings and the per-file operation for a conversion whose output is JSON, CSV or
 * TSV. QML reads and sets the config through its properties, and each process call receives it as
 * const, so a run can read the choices but not alter them.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class CSVConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString targetName READ targetName WRITE setTargetName NOTIFY changed)
    Q_PROPERTY(QStringList targetNames READ targetNames CONSTANT)
    Q_PROPERTY(bool inferTypes READ inferTypes WRITE setInferTypes NOTIFY changed)
public:
    enum class Target { json, csv, tsv };
    using OperationConfig::OperationConfig;

    Target target = Target::json;

    // "JSON", "CSV", "TSV": the label, and the output's extension in lower case.
    static QString label(Target target);
    QString targetName() const { return label(target); }
    void setTargetName(const QString& name);
    QStringList targetNames() const;
    bool inferTypes() const { return m_inferTypes; }
    void setInferTypes(bool infer);

Q_SIGNALS:
    // Shared by targetName and inferTypes, so emitting it makes QML read both again; targetNames
    // is CONSTANT and has to stay the same.
    void changed();

private:
    bool m_inferTypes = true;
};

class CSVConvertOperation final : public ConfigurablePerFileOperationOf<CSVConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const CSVConvertConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
