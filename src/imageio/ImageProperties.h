#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace zintu {

// The names of image properties, defined once. A key is an exiv2 key ("Exif.GPSInfo.GPSLatitude");
// a dictionary is the key prefix that groups one family of properties.
namespace ImagePropertyKey {
inline constexpr const char* orientation = "Exif.Image.Orientation";
inline constexpr const char* tiffDictionary = "Exif.Image.";  // camera make, model, software, dates
inline constexpr const char* exifDictionary = "Exif.Photo.";  // exposure, lens, capture time
inline constexpr const char* exifAuxDictionary = "Xmp.aux.";  // lens and serial extras
inline constexpr const char* gpsDictionary = "Exif.GPSInfo.";
inline constexpr const char* iptcDictionary = "Iptc.";
inline constexpr const char* pngDictionary = "Xmp.png.";  // text chunks travel as XMP
inline constexpr const char* gifDictionary = "Xmp.gif.";
inline constexpr const char* apngDictionary = "Xmp.apng.";
}  // namespace ImagePropertyKey

// The metadata of one image frame: its EXIF, IPTC and XMP properties. A value type (copies are
// independent). Read from and written to files through exiv2 by the image I/O helpers.
class ImageProperties {
public:
    ImageProperties();
    ImageProperties(const ImageProperties&);
    ImageProperties& operator=(const ImageProperties&);
    ImageProperties(ImageProperties&&) noexcept;
    ImageProperties& operator=(ImageProperties&&) noexcept;
    ~ImageProperties();

    bool isEmpty() const;
    // Every key present, in the order of the file.
    QStringList keys() const;
    bool contains(const char* key) const;
    // The value as text ("" when absent).
    QString value(const char* key) const;
    // Sets a property; the type is the key's own (numbers for numeric tags). False for an unknown key.
    bool setValue(const char* key, const QString& value);
    void remove(const char* key);
    // Removes every key that begins with the dictionary's prefix.
    void removeDictionary(const char* dictionary);

    // EXIF orientation 1-8; 1 when missing or not a number in that range.
    int orientation() const;
    void setOrientation(int code);

    // The EXIF block as stored in a JPEG APP1 segment ("Exif\0\0" + TIFF structure); empty when none.
    QByteArray exifBlock() const;
    // Replaces the EXIF properties with those of such a block (with or without its "Exif\0\0").
    void setExifBlock(const QByteArray& block);
    QByteArray xmpPacket() const;
    void setXmpPacket(const QByteArray& packet);
    QByteArray iptcBlock() const;  // IPTC-IIM records
    void setIptcBlock(const QByteArray& block);

    struct Data;
    Data& data() { return *m_data; }
    const Data& data() const { return *m_data; }

private:
    std::unique_ptr<Data> m_data;
};

}  // namespace zintu
