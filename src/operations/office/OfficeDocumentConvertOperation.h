#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

#include <memory>

namespace zintu {

class OfficeConversionPlan;

class DocumentConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString targetName READ targetName WRITE setTargetName NOTIFY changed)
    Q_PROPERTY(QStringList targetNames READ targetNames CONSTANT)
public:
    enum class Target { txt, rtf, docx, pdf };
    using OperationConfig::OperationConfig;

    Target target = Target::pdf;

    static QString label(Target target);  // "TXT", "RTF", "DOCX", "PDF"
    QString targetName() const { return label(target); }
    void setTargetName(const QString& name);
    QStringList targetNames() const;

Q_SIGNALS:
    void changed();
};

// A rich-text document (RTF, RTFD, DOCX, DOC, ODT, WordML, web archive) as plain text, RTF, DOCX or
// a Letter PDF.
class DocumentConvertOperation final : public ConfigurablePerFileOperationOf<DocumentConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    DocumentConvertOperation();
    ~DocumentConvertOperation() override;
    FileResult process(const InputFile& input, const DocumentConvertConfig& config,
                       OperationContext& context) override;

protected:
    void prepareFiles(const InputList& inputs, const OperationConfig& config,
                      OperationContext& context) override;
    void finishFiles() override;

private:
    // The run's documents that go through the office suite, converted in groups.
    std::unique_ptr<OfficeConversionPlan> m_plan;
};

}  // namespace zintu
