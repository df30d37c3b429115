#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

// Margins, in percent of the page's width (left, right) and height (top, bottom), trimmed off
// every page by moving its crop box; the content itself stays.
class PDFCropConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double top MEMBER top NOTIFY changed)
    Q_PROPERTY(double right MEMBER right NOTIFY changed)
    Q_PROPERTY(double bottom MEMBER bottom NOTIFY changed)
    Q_PROPERTY(double left MEMBER left NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;

    // The view's text for a margin, in the user's locale ("12.5" or "12,5").
    Q_INVOKABLE static QString marginText(double value);
    // Sets the margin called `edge` ("top", "right", "bottom", "left") from what the user typed,
    // read in the user's locale; text that is no number leaves the margin as it was.
    Q_INVOKABLE void setMarginText(const QString& edge, const QString& text);

Q_SIGNALS:
    void changed();
};

class PDFCropOperation final : public ConfigurablePerFileOperationOf<PDFCropConfig> {
public:
    static const OperationDescriptor descriptor;

    OutputFile process(const InputFile& input, const PDFCropConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
