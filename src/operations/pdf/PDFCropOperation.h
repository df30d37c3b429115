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
    // Why a run would refuse these margins, for the view to say before Run: the pair of margins
    // concerned, and either (empty while the margins leave some of the page).
    Q_PROPERTY(QString verticalProblem READ verticalProblem NOTIFY changed)
    Q_PROPERTY(QString horizontalProblem READ horizontalProblem NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;

    // The view's text for a margin, in the user's locale ("12.5" or "12,5").
    Q_INVOKABLE static QString marginText(double value);
    // Sets the margin called `edge` ("top", "right", "bottom", "left") from what the user typed,
    // read in the user's locale; an empty field is 0, as its placeholder shows. Text that is no
    // number leaves the margin as it was and gives false.
    Q_INVOKABLE bool setMarginText(const QString& edge, const QString& text);

    // The run refuses margins whose sum across the page, top and bottom or left and right,
    // reaches 100 % (or is no number): nothing of the page would be left.
    QString verticalProblem() const;
    QString horizontalProblem() const;
    QString problem() const;

Q_SIGNALS:
    void changed();
};

class PDFCropOperation final : public ConfigurablePerFileOperationOf<PDFCropConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const PDFCropConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
