#pragma once

#include <vips/vips8>

#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace zintu {

// What the finders here share between OpenCV and the rest: Haar cascades loaded with a reason,
// and pictures and masks carried between libvips and OpenCV.

// Loads one of the Haar cascades of OpenCV's data package into `classifier`. Throws OperationError
// failedBecause(stage, "Couldn't load the <what> <path>.") when the file is missing or unusable.
void loadCascade(cv::CascadeClassifier& classifier, const QString& path, const QString& stage,
                 const QString& what);

// The pixels of an 8-bit image in memory as a matrix with its bands as channels: a copy.
// Throws vips::VError.
cv::Mat matFromImage(const vips::VImage& image);

// A one-band 8-bit matrix as a mask of width × height, stretched on each axis with a linear kernel
// when the sizes differ. Throws vips::VError.
vips::VImage maskFromMat(const cv::Mat& mask, int width, int height);

}  // namespace zintu
