#pragma once

#include <vips/vips8>

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

namespace zintu {

// Finds faces, frontal and in profile (both ways), with the Haar cascades OpenCV's data package
// ships. Each thread keeps its own classifiers: they are not safe to share while detecting.
namespace FaceDetector {

// Where the Haar cascade files are looked for, by this and by the people segmenter; tests point
// it elsewhere.
QString cascadeFolder();
void setCascadeFolder(const QString& folder);

// The faces of an upright picture, as boxes in unit coordinates with the origin at the bottom
// left, one per face (overlapping detections merged), ordered left to right. Throws
// OperationError (stage "face-blur", saying why) when a cascade cannot be loaded or the detector
// fails.
QList<QRectF> detect(const vips::VImage& image);
// The same for a picture already in memory, such as a drawn page.
QList<QRectF> detect(const QImage& image);

}  // namespace FaceDetector

}  // namespace zintu
