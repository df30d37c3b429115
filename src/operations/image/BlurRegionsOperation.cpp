/*
 * Lets the user mark rectangles on one image and blurs or pixelates them. The editor keeps
 * finished regions and the drag in progress apart, and each edit asks for a new preview, rendered
 * on a worker from a small copy of the picture that start loads. Saving runs the same blurRegions
 * over the full-size image in the background. Workers get copies of the editor's state, and their
 * results are queued back through the application object, where a QPointer tells whether the
 * editor still exists.
 */
#include "operations/image/BlurRegionsOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/LiveAdjustPreview.h"

#include <QCoreApplication>
#include <QPointer>

namespace zintu {

using vips::VImage;

ZINTU_OPERATION(BlurRegionsOperation){
    .id = QStringLiteral("image.blur-regions"),
    .title = QStringLiteral("Blur / Pixelate Regions"),
    .icon = QStringLiteral("rectangle.dashed"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("blur regions"), QStringLiteral("pixelate"), QStringLiteral("censor"),
                 QStringLiteral("hide"), QStringLiteral("mosaic"), QStringLiteral("obscure")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}, .maximum = 1, .folders = false},
    .view = ZINTU_VIEW("BlurRegionsEditor"),
};

std::unique_ptr<QObject> BlurRegionsOperation::makeEditor(const InputList& inputs,
                                                          const QString& outputFolder) {
    // start comes after construction and only queues the loading, so the editor is returned before
    // it has a picture to show.
    auto editor = std::make_unique<BlurRegionsEditor>(inputs, outputFolder);
    editor->start();
    return editor;
}

namespace {

// The preview's picture: at most this many pixels on its longer side.
constexpr int kPreviewSide = 1400;

}  // namespace

VImage blurRegions(const VImage& upright, const QList<QRectF>& regions, RegionEffect::Mode mode,
                   double intensity, double featherFraction) {
    // Without regions the picture comes back untouched and no mask is built, which is also what
    // the preview shows before the first drag.
    if (regions.isEmpty()) return upright;
    const double w = upright.width(), h = upright.height();
    // The feather is scaled by the shorter side, so edges look alike at any size and in either
    // orientation: 0.004 of a 4000 by 3000 picture is 12 pixels.
    const VImage mask = RegionEffect::rectangleMask(regions, w, h, featherFraction * std::min(w, h));
    return RegionEffect::apply(upright, mode, mask, intensity);
}

BlurRegionsEditor::BlurRegionsEditor(const InputList& inputs, const QString& outputFolder, QObject* parent)
    : QObject(parent) {
    // The file name, the preview and the save all take the first input without checking, so the
    // list must hold one.
    Q_ASSERT(!inputs.isEmpty());
    m_callbacks.inputs = inputs;
    m_callbacks.outputFolder = outputFolder;
}

void BlurRegionsEditor::setCallbacks(const EditorCallbacks& callbacks) {
    // The inputs given at construction outlast the exchange, because the preview and the regions
    // belong to that picture. Everything else, the output folder included, comes from the new
    // callbacks.
    const InputList inputs = m_callbacks.inputs;
    m_callbacks = callbacks;
    m_callbacks.inputs = inputs;
}

BlurRegionsEditor::~BlurRegionsEditor() = default;

QString BlurRegionsEditor::title() const { return BlurRegionsOperation::descriptor.title; }
QString BlurRegionsEditor::fileName() const {
    return withEscapedControls(m_callbacks.inputs.first().fileName());
}

QVariantList BlurRegionsEditor::rects() const {
    QVariantList list;
    // The drag in progress is drawn by the mark layer itself.
    for (const QRectF& r : m_rects) list.append(r);
    return list;
}

QString BlurRegionsEditor::countText() const { return quantity(m_rects.size(), u"region"); }

void BlurRegionsEditor::setMode(int mode) {
    // 1 means pixelate; every other number falls back to blur.
    const RegionEffect::Mode chosen = mode == 1 ? RegionEffect::Mode::pixelate : RegionEffect::Mode::blur;
    if (chosen == m_mode) return;
    m_mode = chosen;
    Q_EMIT settingsChanged();
    requestPreview();
}

void BlurRegionsEditor::setIntensity(qreal intensity) {
    // Clamping comes before the comparison, so 0.1 asked for while the value is already 0.2
    // changes nothing and starts no render.
    intensity = std::clamp(intensity, 0.2, 1.0);
    if (intensity == m_intensity) return;
    m_intensity = intensity;
    Q_EMIT settingsChanged();
    requestPreview();
}

// The preview includes the rectangle still being dragged; save reads m_rects alone, so an
// unfinished drag never reaches the file.
QList<QRectF> BlurRegionsEditor::regionsShown() const {
    QList<QRectF> regions = m_rects;
    if (m_current) regions.append(*m_current);
    return regions;
}

void BlurRegionsEditor::dragChanged(QRectF rect) {
    m_current = rect;
    Q_EMIT regionsChanged();
    requestPreview();
}

void BlurRegionsEditor::dragEnded(QRectF rect) {
    m_current.reset();
    // Both sides must exceed the limit: a 0.3 by 0.005 sliver is dropped, as is a side of exactly
    // 0.01. The preview is refreshed either way, since the dragged rectangle was part of it.
    if (rect.width() > kSmallestRegion && rect.height() > kSmallestRegion) m_rects.append(rect);
    Q_EMIT regionsChanged();
    // canSave depends on there being regions but is notified by savingChanged, so changes to the
    // list send both signals. Without this one the save button would not follow the first region
    // added or the last one removed.
    Q_EMIT savingChanged();
    requestPreview();
}

void BlurRegionsEditor::dragCancelled() {
    if (!m_current) return;
    m_current.reset();
    Q_EMIT regionsChanged();
    requestPreview();
}

void BlurRegionsEditor::undo() {
    if (m_rects.isEmpty()) return;
    m_rects.removeLast();
    Q_EMIT regionsChanged();
    Q_EMIT savingChanged();
    requestPreview();
}

void BlurRegionsEditor::clear() {
    if (m_rects.isEmpty()) return;
    m_rects.clear();
    Q_EMIT regionsChanged();
    Q_EMIT savingChanged();
    requestPreview();
}

void BlurRegionsEditor::start() {
    const QPointer<BlurRegionsEditor> self(this);
    m_previews.request([self, path = m_callbacks.inputs.first().path()] {
        auto base = LiveAdjustPreview::loadThumbnail(path, kPreviewSide);
        if (!base) return;
        // The editor's members are touched only on the application's thread. The application is
        // the receiver because the editor may be gone by the time the call is delivered, which is
        // what the check of self is for.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, base = std::move(base)]() mutable {
                if (!self) return;
                self->m_base = std::move(base);
                // A 1400 by 1050 thumbnail gives 1.33. The new aspect is announced by
                // previewChanged, so it reaches the view together with the first rendered picture.
                if (self->m_base->height() > 0)
                    self->m_aspect = double(self->m_base->width()) / self->m_base->height();
                self->requestPreview();
            },
            Qt::QueuedConnection);
    });
}

void BlurRegionsEditor::requestPreview() {
    // Edits made before the thumbnail has arrived are not lost: start calls this again once it is
    // there, and the regions and settings are read at that moment.
    if (!m_base) return;
    const quint64 generation = ++m_previewGeneration;
    const QPointer<BlurRegionsEditor> self(this);
    // Everything the render needs is copied here, on the editor's thread, so later edits cannot
    // change a render under way. If request 7 is made while 6 is rendering, the result of 6 no
    // longer matches the generation and is discarded.
    m_previews.request(
        [self, generation, base = *m_base, regions = regionsShown(), mode = m_mode, intensity = m_intensity] {
            const QImage image = LiveAdjustPreview::render(base, [&](const VImage& picture) {
                return blurRegions(picture, regions, mode, intensity, 0.006);
            });
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, image] {
                    // Only the latest request's picture is shown; a failed render shows the spinner.
                    if (!self || generation != self->m_previewGeneration) return;
                    self->m_preview = image;
                    Q_EMIT self->previewChanged();
                },
                Qt::QueuedConnection);
        });
}

void BlurRegionsEditor::save() {
    // Refuses a second save while one is running, and a save without regions.
    if (!canSave()) return;
    m_saving = true;
    Q_EMIT savingChanged();
    const QPointer<BlurRegionsEditor> self(this);
    // The job owns copies of the callbacks, regions and settings, so it can finish even if the
    // editor is closed meanwhile.
    parallel::background([self, callbacks = m_callbacks, regions = m_rects, mode = m_mode,
                          intensity = m_intensity] {
        const InputFile& input = callbacks.inputs.first();
        const bool saved =
            reportSave(callbacks, QStringLiteral("Couldn't save the image."), [&]() -> QStringList {
                OperationContext context(1, callbacks.outputFolder);
                const OutputFile output =
                    rewriteImageFile(input, context,
                                     {.transform =
                                          [&](const VImage& upright) {
                                              return blurRegions(upright, regions, mode, intensity, 0.004);
                                          },
                                      .stage = QStringLiteral("blur-regions"),
                                      .suffix = QStringLiteral("blurred"),
                                      .statusVerb = QStringLiteral("Blurred"),
                                      .quality = 0.92,
                                      .readsTopToBottom = false,
                                      .outputPixels = nullptr,
                                      .dropsThumbnail = true});
                return {output.path()};
            });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, saved] {
                // Only a failed save makes the editor ready to try again. After a successful one
                // m_saving stays true, so canSave stays false and the same edit is not written
                // twice.
                if (!self || saved) return;
                self->m_saving = false;
                Q_EMIT self->savingChanged();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zintu
