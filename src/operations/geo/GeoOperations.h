#pragma once

#include "framework/Operation.h"
#include "operations/geo/GeoData.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

// The format a GPS file is converted to; its label is also the name in the status text.
class GPXConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString targetName READ targetName WRITE setTargetName NOTIFY changed)
    Q_PROPERTY(QStringList targetNames READ targetNames CONSTANT)
public:
    enum class Target { geoJSON, gpx, kml };
    using OperationConfig::OperationConfig;

    Target target = Target::geoJSON;

    // "GeoJSON", "GPX", "KML".
    static QString label(Target target);
    QString targetName() const { return label(target); }
    void setTargetName(const QString& name);
    QStringList targetNames() const;

Q_SIGNALS:
    void changed();
};

// How far, in metres, a point may lie off the simplified line and still be dropped.
class GPXSimplifyConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double tolerance READ tolerance WRITE setTolerance NOTIFY changed)
public:
    using OperationConfig::OperationConfig;

    double tolerance() const { return m_tolerance; }
    void setTolerance(double metres);

Q_SIGNALS:
    void changed();

private:
    double m_tolerance = 10.0;
};

class GPXConvertOperation final : public ConfigurablePerFileOperationOf<GPXConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const GPXConvertConfig& config,
                       OperationContext& context) override;
};

class GPXSimplifyOperation final : public ConfigurablePerFileOperationOf<GPXSimplifyConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const GPXSimplifyConfig& config,
                       OperationContext& context) override;
};

// Douglas-Peucker on a flat projection of the track around its mean latitude, without recursion:
// the kept points in order, always the first and the last.
GeoTrack simplifyTrack(const GeoTrack& track, double toleranceMetres);

}  // namespace zintu
