#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class EditMetadataConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString imageDescription MEMBER imageDescription NOTIFY changed)
    Q_PROPERTY(QString artist MEMBER artist NOTIFY changed)
    Q_PROPERTY(QString copyrightNotice MEMBER copyrightNotice NOTIFY changed)
    Q_PROPERTY(QString keywords MEMBER keywords NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    QString imageDescription;
    QString artist;
    QString copyrightNotice;
    QString keywords;  // separated by commas

    // Fills the fields from the file's metadata; what cannot be read leaves a field as it is.
    void prefill(const QString& path);
    // The keywords as a list: split at commas, blanks and tabs trimmed, empty pieces dropped.
    static QStringList keywordList(const QString& keywords);

Q_SIGNALS:
    void changed();
};

// Description, artist, copyright and keywords written into a copy of one image.
class EditMetadataOperation final : public ConfigurableOperationOf<EditMetadataConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<EditMetadataConfig> makeConfig(const InputList& inputs);

    OperationResult run(const InputList& inputs, EditMetadataConfig& config,
                        OperationContext& context) override;
    static OutputFile writeMetadata(const InputFile& input, const EditMetadataConfig& config,
                                    OperationContext& context);
};

}  // namespace zintu
