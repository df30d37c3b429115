#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

class QPDF;

namespace zintu {

// The four document-information fields of one PDF, edited in place by the configuration view.
class PDFMetadataConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString title MEMBER title NOTIFY changed)
    Q_PROPERTY(QString author MEMBER author NOTIFY changed)
    Q_PROPERTY(QString subject MEMBER subject NOTIFY changed)
    Q_PROPERTY(QString keywords MEMBER keywords NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    QString title;
    QString author;
    QString subject;
    QString keywords;  // comma-separated

Q_SIGNALS:
    void changed();
};

class PDFMetadataOperation final : public ConfigurableOperationOf<PDFMetadataConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<PDFMetadataConfig> makeConfig(const InputList& inputs);
    OperationResult run(const InputList& inputs, PDFMetadataConfig& config,
                        OperationContext& context) override;
};

// Fills the configuration from the file's document information; leaves it empty for a file
// that does not open.
void loadPDFMetadata(const QString& path, PDFMetadataConfig& config);
OutputFile writePDFMetadata(const InputFile& input, const PDFMetadataConfig& config,
                            OperationContext& context);

// Split at commas, blanks trimmed from each piece (line breaks kept), empty pieces dropped.
QStringList normalizedKeywords(const QString& text);

// The document's XMP packet with the title, author, subject and keywords replaced (or a new
// packet holding them when there is none or it cannot be read).
QByteArray updatedXmp(const QByteArray& existing, const QString& title, const QString& author,
                      const QString& subject, const QStringList& keywords);

}  // namespace zintu
