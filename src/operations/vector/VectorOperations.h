#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QStringList>

#include <chrono>

namespace zintu {

class OutputWriter;

// What an SVG becomes, and how many pixels per unit of its size a bitmap gets.
class SVGRasterizeConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString formatName READ formatName WRITE setFormatName NOTIFY changed)
    Q_PROPERTY(QStringList formatNames READ formatNames CONSTANT)
    Q_PROPERTY(int scale READ scale WRITE setScale NOTIFY changed)
public:
    enum class Format { png, pdf, jpg };
    using OperationConfig::OperationConfig;

    Format format = Format::png;

    static QString label(Format format);  // "PNG", "PDF", "JPG"
    QString formatName() const { return label(format); }
    void setFormatName(const QString& name);
    QStringList formatNames() const;
    int scale() const { return m_scale; }
    void setScale(int scale);

Q_SIGNALS:
    void changed();

private:
    int m_scale = 2;
};

class EPSConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString formatName READ formatName WRITE setFormatName NOTIFY changed)
    Q_PROPERTY(QStringList formatNames READ formatNames CONSTANT)
    Q_PROPERTY(int scale READ scale WRITE setScale NOTIFY changed)
public:
    enum class Format { pdf, png };
    using OperationConfig::OperationConfig;

    Format format = Format::pdf;

    static QString label(Format format);  // "PDF", "PNG"
    QString formatName() const { return label(format); }
    void setFormatName(const QString& name);
    QStringList formatNames() const;
    int scale() const { return m_scale; }
    void setScale(int scale);

Q_SIGNALS:
    void changed();

private:
    int m_scale = 2;
};

class SVGRasterizeOperation final : public ConfigurablePerFileOperationOf<SVGRasterizeConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const SVGRasterizeConfig& config,
                       OperationContext& context) override;
};

class SVGMinifyOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

class EPSConvertOperation final : public ConfigurablePerFileOperationOf<EPSConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const EPSConvertConfig& config,
                       OperationContext& context) override;
};

// The drawing's own size in CSS pixels: width and height when both are given in px, pt or
// without unit and are above 0 (pt counts like px), else the viewBox's size, else 512 × 512.
struct VectorSize {
    double width = 512;
    double height = 512;
};
// Throws OperationError unsupportedInput ("<name> is not a valid SVG file.", or "<name> is too
// large to process." past librsvg's limits) when librsvg cannot read the file.
VectorSize svgSize(const QString& path);

// Draws an SVG file into `writer`'s temporary as a PNG or JPEG at `scale` times its size, or as a
// PDF page of its size. Refuses, before drawing, a drawing too large to hold or whose filters
// would take too long. A bitmap that draws longer than `timeout` is stopped (a failure naming the
// file), and CancellationError thrown when the run is cancelled while it draws.
void renderSVG(const QString& path, SVGRasterizeConfig::Format format, int scale, OutputWriter& writer,
               const OperationContext& context, std::chrono::milliseconds timeout = std::chrono::minutes(3));

// The SVG minus comments, metadata elements and everything in the editors' namespaces (matched by
// namespace URI), with white space removed only between elements of element-only content; text,
// style and script content is kept. None when the text is not well-formed XML.
std::optional<QByteArray> minifySVG(const QByteArray& svg);

// The "%%BoundingBox:" size of an EPS header (first 8192 bytes), else 612 × 792.
VectorSize boundingBoxSize(const QByteArray& bytes);

// Renders an EPS file with Ghostscript into `writer`'s temporary as a vector PDF page or a PNG at
// `scale` (at least 2) times 72 dpi. Throws OperationError unsupportedInput with the EPS message
// when Ghostscript fails, runs out of time or makes no page; CancellationError when cancelled.
void renderEPS(const QString& path, EPSConvertConfig::Format format, int scale, OutputWriter& writer,
               const OperationContext& context, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace zintu
