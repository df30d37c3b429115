/*
 * Declares the format, sample rate and bit rate settings of the conversion, with the text forms
 * and option lists QML binds to, and the operation that applies them to one file at a time.
 */
#pragma once

#include "framework/Operation.h"
#include "media/AudioOutputFormat.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class AudioConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // Raw values: "M4A" … "CAF", and "Keep", "48k", "44.1k", "22k", "16k", "8k".
    Q_PROPERTY(QString format READ formatRaw WRITE setFormatRaw NOTIFY changed)
    Q_PROPERTY(QString rate READ rateRaw WRITE setRateRaw NOTIFY changed)
    Q_PROPERTY(double bitRateKbps READ bitRateKbpsValue WRITE setBitRateKbps NOTIFY changed)
    Q_PROPERTY(bool showsBitRate READ showsBitRate NOTIFY changed)
    Q_PROPERTY(QString bitRateText READ bitRateText NOTIFY changed)
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)
    Q_PROPERTY(QVariantList rateOptions READ rateOptions CONSTANT)

public:
    enum class Rate { keep, r48, r44, r22, r16, r8 };

    using OperationConfig::OperationConfig;

    AudioOutputFormat format = AudioOutputFormat::m4a;
    Rate rate = Rate::keep;
    // In kbps, and kept as a double with whatever fraction is set; the fraction is cut off both
    // for display and for encoding.
    double bitRateKbps = 192;

    static QList<Rate> allRates();
    static QString rawValue(Rate rate);
    // 0 for keep.
    static int sampleRate(Rate rate);

    // The namespace has to be spelled out: the class's own rawValue(Rate) hides the overload that
    // takes a format.
    QString formatRaw() const { return zintu::rawValue(format); }
    void setFormatRaw(const QString& raw);
    QString rateRaw() const { return rawValue(rate); }
    void setRateRaw(const QString& raw);
    double bitRateKbpsValue() const { return bitRateKbps; }
    void setBitRateKbps(double value);
    // The same condition decides in process whether the bit rate is used at all, so the two should
    // change together.
    bool showsBitRate() const { return format == AudioOutputFormat::m4a; }
    // "192 kbps"
    QString bitRateText() const;
    static QVariantList formatOptions();
    static QVariantList rateOptions();

Q_SIGNALS:
    // Shared by all the non-constant properties, so a new format also makes bindings to
    // showsBitRate re-evaluate.
    void changed();
};

class AudioConvertOperation final : public ConfigurablePerFileOperationOf<AudioConvertConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const AudioConvertConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
