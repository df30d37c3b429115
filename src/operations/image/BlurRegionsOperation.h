#pragma once

#include "framework/EditorCallbacks.h"
#include "framework/Operation.h"
#include "framework/Parallel.h"
#include "imageio/ImageIO.h"
#include "vision/RegionEffect.h"

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QVariantList>

#include <optional>

namespace zintu {

// Rectangles dragged over one image, blurred or pixelated in a full-resolution copy.
class BlurRegionsOperation final : public InteractiveOperation {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder);
};

// The effect on `regions` (unit coordinates of the upright picture, origin top left) with the
// edges softened by `featherFraction` of the picture's shorter side.
vips::VImage blurRegions(const vips::VImage& upright, const QList<QRectF>& regions, RegionEffect::Mode mode,
                         double intensity, double featherFraction);

// The editor: the picture shown small with the effect previewed on every change, the regions, and
// the save at full size.
class BlurRegionsEditor : public QObject, public ReportingEditor {
    Q_OBJECT
    Q_INTERFACES(zintu::ReportingEditor)
    QML_ELEMENT
    QML_UNCREATABLE("Made by Blur / Pixelate Regions")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QImage previewImage READ previewImage NOTIFY previewChanged)
    Q_PROPERTY(qreal aspect READ aspect NOTIFY previewChanged)
    Q_PROPERTY(QVariantList rects READ rects NOTIFY regionsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY regionsChanged)
    Q_PROPERTY(bool hasRegions READ hasRegions NOTIFY regionsChanged)
    // 0 blur, 1 pixelate.
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY settingsChanged)
    Q_PROPERTY(qreal intensity READ intensity WRITE setIntensity NOTIFY settingsChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY savingChanged)

public:
    // Regions this small on either side (unit coordinates) are dropped at release.
    static constexpr double kSmallestRegion = 0.01;

    BlurRegionsEditor(const InputList& inputs, const QString& outputFolder, QObject* parent = nullptr);
    ~BlurRegionsEditor() override;

    QString title() const;
    QString fileName() const;
    QImage previewImage() const { return m_preview; }
    qreal aspect() const { return m_aspect; }
    QVariantList rects() const;
    QString countText() const;
    bool hasRegions() const { return !m_rects.isEmpty(); }
    int mode() const { return m_mode == RegionEffect::Mode::pixelate ? 1 : 0; }
    void setMode(int mode);
    qreal intensity() const { return m_intensity; }
    void setIntensity(qreal intensity);
    bool saving() const { return m_saving; }
    bool canSave() const { return !m_saving && hasRegions(); }

    // The drag in progress, as the mark layer reports it; its end; a press that never became one.
    Q_INVOKABLE void dragChanged(QRectF rect);
    Q_INVOKABLE void dragEnded(QRectF rect);
    Q_INVOKABLE void dragCancelled();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void save();

    void start();
    void setCallbacks(const EditorCallbacks& callbacks) override;
    // True once the picture has been loaded for the preview.
    bool previewReady() const { return m_base.has_value(); }

Q_SIGNALS:
    void previewChanged();
    void regionsChanged();
    void settingsChanged();
    void savingChanged();

private:
    QList<QRectF> regionsShown() const;
    void requestPreview();

    EditorCallbacks m_callbacks;
    std::optional<vips::VImage> m_base;
    QImage m_preview;
    qreal m_aspect = 1.0;
    QList<QRectF> m_rects;
    std::optional<QRectF> m_current;
    RegionEffect::Mode m_mode = RegionEffect::Mode::blur;
    double m_intensity = 0.6;
    bool m_saving = false;
    quint64 m_previewGeneration = 0;
    parallel::PreviewExecutor m_previews;
};

}  // namespace zintu
