/*
 * Holds a picture's EXIF, IPTC and XMP metadata in three exiv2 containers behind m_data, and
 * carries it between single values and the raw blocks image files store. Calls that take a full
 * key choose the container by its first part, "Exif.", "Iptc." or "Xmp."; each block setter
 * replaces one container whole, and the matching getter encodes it again. exiv2's own errors in
 * these calls end as an empty result, false or an unchanged or emptied container. Copies are deep,
 * so two objects share no metadata.
 */
#include "imageio/ImageProperties.h"
#include "imageio/ImagePropertiesData.h"

#include <cstring>
#include <string>

namespace zintu {

namespace {
// rfind with position 0 tests the start of the key alone, so a long key isn't searched further on.
bool startsWith(const std::string& key, const char* prefix) { return key.rfind(prefix, 0) == 0; }
// Holds two zero bytes, so its length must come from sizeof: a C string function would stop after
// four of the six.
const char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
}  // namespace

ImageProperties::ImageProperties() : m_data(std::make_unique<Data>()) {}
ImageProperties::ImageProperties(const ImageProperties& other)
    : m_data(std::make_unique<Data>(*other.m_data)) {}
ImageProperties& ImageProperties::operator=(const ImageProperties& other) {
    // Assigns into the existing Data rather than replacing it, so m_data keeps its address.
    if (this != &other) *m_data = *other.m_data;
    return *this;
}
// A moved-from value stays usable (empty), like the copy it would otherwise have been.
ImageProperties::ImageProperties(ImageProperties&& other) noexcept : m_data(std::move(other.m_data)) {
    try {
        other.m_data = std::make_unique<Data>();
    } catch (...) {
    }
}
ImageProperties& ImageProperties::operator=(ImageProperties&& other) noexcept {
    // Nothing is freed here: the other object leaves with this one's former metadata, not empty.
    std::swap(m_data, other.m_data);
    return *this;
}
ImageProperties::~ImageProperties() = default;

bool ImageProperties::isEmpty() const {
    return m_data->exif.empty() && m_data->iptc.empty() && m_data->xmp.empty();
}

// Order is EXIF, IPTC, XMP, and a key stored twice is listed twice.
QStringList ImageProperties::keys() const {
    QStringList keys;
    for (const auto& d : m_data->exif) keys << QString::fromStdString(d.key());
    for (const auto& d : m_data->iptc) keys << QString::fromStdString(d.key());
    for (const auto& d : m_data->xmp) keys << QString::fromStdString(d.key());
    return keys;
}

// Compares text and never parses the key, so a malformed one simply gives false. Each call builds
// the whole list.
bool ImageProperties::contains(const char* key) const { return keys().contains(QString::fromUtf8(key)); }

// Gives the first entry under the key. A missing key, an unknown prefix and a key exiv2 rejects
// all give an empty string, as does an entry whose text is empty; contains() tells a stored entry
// from a missing one.
QString ImageProperties::value(const char* key) const {
    const std::string k(key);
    try {
        if (startsWith(k, "Exif.")) {
            auto it = m_data->exif.findKey(Exiv2::ExifKey(k));
            if (it != m_data->exif.end()) return QString::fromStdString(it->toString());
        } else if (startsWith(k, "Iptc.")) {
            auto it = m_data->iptc.findKey(Exiv2::IptcKey(k));
            if (it != m_data->iptc.end()) return QString::fromStdString(it->toString());
        } else if (startsWith(k, "Xmp.")) {
            auto it = m_data->xmp.findKey(Exiv2::XmpKey(k));
            if (it != m_data->xmp.end()) return QString::fromStdString(it->toString());
        }
    } catch (const Exiv2::AnyError&) {
    }
    return {};
}

bool ImageProperties::setValue(const char* key, const QString& value) {
    const std::string k(key);
    const std::string v = value.toStdString();
    try {
        if (startsWith(k, "Exif.")) {
            const Exiv2::ExifKey exifKey(k);
            auto parsed = Exiv2::Value::create(exifKey.defaultTypeId());
            // Parsed before the old entry is touched: text that doesn't fit the key's type returns
            // false and leaves the stored value as it was.
            if (parsed->read(v) != 0) return false;
            auto it = m_data->exif.findKey(exifKey);
            // add() appends without looking for the same key, so the old entry has to go first.
            // The new one also takes the key's default type instead of the type the file happened
            // to use.
            if (it != m_data->exif.end()) m_data->exif.erase(it);
            m_data->exif.add(exifKey, parsed.get());
            return true;
        }
        if (startsWith(k, "Iptc.")) {
            m_data->iptc[k] = v;
            return true;
        }
        if (startsWith(k, "Xmp.")) {
            m_data->xmp[k] = v;
            return true;
        }
    } catch (const Exiv2::AnyError&) {
    }
    return false;
}

void ImageProperties::remove(const char* key) {
    const std::string k(key);
    try {
        if (startsWith(k, "Exif.")) {
            auto it = m_data->exif.findKey(Exiv2::ExifKey(k));
            if (it != m_data->exif.end()) m_data->exif.erase(it);
        } else if (startsWith(k, "Iptc.")) {
            auto it = m_data->iptc.findKey(Exiv2::IptcKey(k));
            if (it != m_data->iptc.end()) m_data->iptc.erase(it);
        } else if (startsWith(k, "Xmp.")) {
            auto it = m_data->xmp.findKey(Exiv2::XmpKey(k));
            if (it != m_data->xmp.end()) m_data->xmp.erase(it);
        }
    } catch (const Exiv2::AnyError&) {
    }
}

// Matches by plain prefix across all three containers, so the final dot matters: "Xmp.dc" takes
// "Xmp.dc.title" but would also take a group whose name merely begins with "dc". erase() returns
// the following entry, which is why the loops step forward only when they keep one.
void ImageProperties::removeDictionary(const char* dictionary) {
    for (auto it = m_data->exif.begin(); it != m_data->exif.end();)
        it = startsWith(it->key(), dictionary) ? m_data->exif.erase(it) : std::next(it);
    for (auto it = m_data->iptc.begin(); it != m_data->iptc.end();)
        it = startsWith(it->key(), dictionary) ? m_data->iptc.erase(it) : std::next(it);
    for (auto it = m_data->xmp.begin(); it != m_data->xmp.end();)
        it = startsWith(it->key(), dictionary) ? m_data->xmp.erase(it) : std::next(it);
}

int ImageProperties::orientation() const {
    auto it = m_data->exif.findKey(Exiv2::ExifKey(ImagePropertyKey::orientation));
    // An entry can exist with no components; the count is tested before component 0 is read.
    if (it == m_data->exif.end() || it->count() < 1) return 1;
    const long code = it->toLong(0);
    // Callers can rely on 1-8: a stored 0 or 9 reads as 1, upright.
    return code >= 1 && code <= 8 ? int(code) : 1;
}

void ImageProperties::setOrientation(int code) {
    // The cast picks exiv2's unsigned 16-bit assignment, the type EXIF gives this tag; a plain int
    // would be stored as a signed 32-bit value. The range isn't checked here, only when
    // orientation() reads it.
    m_data->exif[ImagePropertyKey::orientation] = static_cast<uint16_t>(code);
}

QByteArray ImageProperties::exifBlock() const {
    if (m_data->exif.empty()) return {};
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, m_data->exif);
        if (blob.empty()) return {};
        // The encoder yields the bare TIFF structure; the six-byte header is put in front, and
        // setExifBlock() takes it off again.
        QByteArray out(kExifHeader, sizeof kExifHeader);
        out.append(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        return out;
    } catch (const Exiv2::AnyError&) {
        return {};
    }
}

void ImageProperties::setExifBlock(const QByteArray& block) {
    // Cleared before anything else, so an empty or unreadable block leaves no EXIF rather than the
    // previous picture's.
    m_data->exif.clear();
    QByteArray body = block;
    // Accepts blocks with or without the header. The removal detaches body from the caller's
    // array, which stays whole.
    if (body.startsWith(QByteArray(kExifHeader, sizeof kExifHeader))) body.remove(0, sizeof kExifHeader);
    if (body.isEmpty()) return;
    try {
        Exiv2::ExifParser::decode(m_data->exif, reinterpret_cast<const Exiv2::byte*>(body.constData()),
                                  uint32_t(body.size()));
    } catch (const Exiv2::AnyError&) {
        m_data->exif.clear();
    }
}

QByteArray ImageProperties::xmpPacket() const {
    if (m_data->xmp.empty()) return {};
    std::string packet;
    try {
        if (Exiv2::XmpParser::encode(packet, m_data->xmp) != 0) return {};
    } catch (const Exiv2::AnyError&) {
        return {};
    }
    return QByteArray::fromStdString(packet);
}

void ImageProperties::setXmpPacket(const QByteArray& packet) {
    m_data->xmp.clear();
    if (packet.isEmpty()) return;
    try {
        // Failure can come as a non-zero result or as an exception; both clear the container, so a
        // half-decoded packet is never kept.
        if (Exiv2::XmpParser::decode(m_data->xmp, packet.toStdString()) != 0) m_data->xmp.clear();
    } catch (const Exiv2::AnyError&) {
        m_data->xmp.clear();
    }
}

QByteArray ImageProperties::iptcBlock() const {
    if (m_data->iptc.empty()) return {};
    try {
        const Exiv2::DataBuf buf = Exiv2::IptcParser::encode(m_data->iptc);
        // The bytes are copied, because buf frees its memory on return.
        return QByteArray(reinterpret_cast<const char*>(buf.pData_), buf.size_);
    } catch (const Exiv2::AnyError&) {
        return {};
    }
}

void ImageProperties::setIptcBlock(const QByteArray& block) {
    m_data->iptc.clear();
    if (block.isEmpty()) return;
    try {
        if (Exiv2::IptcParser::decode(m_data->iptc, reinterpret_cast<const Exiv2::byte*>(block.constData()),
                                      uint32_t(block.size())) != 0)
            m_data->iptc.clear();
    } catch (const Exiv2::AnyError&) {
        m_data->iptc.clear();
    }
}

}  // namespace zintu
