#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class SortGroupConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString groupByName READ groupByName WRITE setGroupByName NOTIFY changed)
    Q_PROPERTY(QStringList groupByNames READ groupByNames CONSTANT)
public:
    enum class GroupBy { type, date, size };
    using OperationConfig::OperationConfig;

    GroupBy groupBy = GroupBy::type;

    // "Type", "Date", "Size".
    static QString label(GroupBy groupBy);
    QString groupByName() const { return label(groupBy); }
    void setGroupByName(const QString& name);
    QStringList groupByNames() const;

Q_SIGNALS:
    void changed();
};

// Copies the inputs into a new "Sorted" folder, one subfolder per kind, month or size class; the
// originals stay where they are.
class SortGroupOperation final : public ConfigurableOperationOf<SortGroupConfig> {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, SortGroupConfig& config, OperationContext& context) override;
};

// The group a file of that many bytes falls in: "Under 1 MB", "1–10 MB", "10–100 MB", "Over 100 MB".
QString sizeGroupName(qint64 bytes);

}  // namespace zintu
