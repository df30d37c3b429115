/*
 * Defines the exiv2 storage behind ImageProperties, apart from its Qt-only header.
 */
#pragma once

#include "imageio/ImageProperties.h"

#include <exiv2/exiv2.hpp>

namespace zintu {

struct ImageProperties::Data {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
};

}  // namespace zintu
