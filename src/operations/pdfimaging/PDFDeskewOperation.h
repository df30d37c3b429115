#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QImage>

#include <optional>

namespace vips {
class VImage;
}

namespace zintu {

class PDFDeskewConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double dpi MEMBER dpi NOTIFY changed)
    Q_PROPERTY(QString dpiText READ dpiText NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    // Not clamped here: the rasteriser has its own floor.
    double dpi = 200;

    // "200 DPI": the whole number of dots per inch, the fraction dropped.
    QString dpiText() const;

Q_SIGNALS:
    void changed();
};

// Each page rendered, the photographed sheet on it found and straightened, and put back as an
// image page measuring what the straightened sheet measures at the rendering resolution. A page
// on which no sheet is found goes over as it was, still vector.
class PDFDeskewOperation final : public ConfigurablePerFileOperationOf<PDFDeskewConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const PDFDeskewConfig& config,
                       OperationContext& context) override;
};

// The sheet of paper on a page bitmap mapped onto an upright rectangle of the sheet's own
// proportions, as 3-band 8-bit RGB; nothing when no sheet outline is found. Throws std::exception
// when the pixels cannot be had.
std::optional<vips::VImage> deskewedPageImage(const QImage& page);

}  // namespace zintu
