#include "platform/ContentType.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <sys/stat.h>
#include <algorithm>
#include <span>

namespace zintu {

namespace {

// Views rather than QStrings: a ContentType may be made while other files' statics are set up.
constexpr QStringView kDefaultType = u"application/octet-stream";
constexpr QStringView kDirectoryType = u"inode/directory";

using Names = std::span<const QStringView>;

// Names below are canonical shared-mime-info names; aliases are resolved before they are
// compared. Where a rule lists exact names instead of following sub-class chains it is on
// purpose: shared-mime-info files DOCX/XLSX/PPTX, OpenDocument, EPUB, JAR and APK under
// application/zip because that is their envelope, yet a person holding one holds a document or a
// program, and an operation that unpacks archives must not offer to take it apart. Likewise EPS
// sits under image/ but is a PostScript program that needs an interpreter, not a picture an
// image operation can decode.

constexpr QStringView kPdf[] = {u"application/pdf"};

constexpr QStringView kEps[] = {u"image/x-eps", u"image/x-bzeps", u"image/x-gzeps"};
// A picture the type database files under "application" (image/fits is its alias): an image
// operation takes it, and the image reader names why it is not opened.
constexpr QStringView kOtherImages[] = {u"application/fits"};

// Text lists of links to media, not media.
constexpr QStringView kPlaylists[] = {
    u"audio/x-mpegurl",    u"audio/x-scpls",  u"audio/x-ms-asx",
    u"audio/x-iriver-pla", u"audio/x-amzxml", u"video/vnd.mpegurl",
};

// Audiovisual containers that shared-mime-info files outside video/.
constexpr QStringView kMovieContainers[] = {
    u"application/vnd.rn-realmedia", u"application/mxf", u"application/vnd.ms-asf",
    u"application/x-matroska",       u"application/ogg", u"application/annodex",
};

constexpr QStringView kArchives[] = {
    u"application/zip",
    u"application/x-tar",
    u"application/x-compressed-tar",
    u"application/x-bzip-compressed-tar",
    u"application/x-xz-compressed-tar",
    u"application/x-zstd-compressed-tar",
    u"application/x-lzma-compressed-tar",
    u"application/x-lz4-compressed-tar",
    u"application/gzip",
    u"application/x-bzip",
    u"application/x-xz",
    u"application/zstd",
    u"application/x-lzma",
    u"application/x-lz4",
    u"application/x-7z-compressed",
    u"application/vnd.rar",
    u"application/x-cpio",
    u"application/x-archive",
};

constexpr QStringView kZip[] = {u"application/zip"};
constexpr QStringView kGZip[] = {u"application/gzip", u"application/x-compressed-tar"};
constexpr QStringView kHtml[] = {u"text/html", u"application/xhtml+xml"};
constexpr QStringView kRtf[] = {u"application/rtf", u"text/rtf"};

// Text whose markup or structure is the point, so treating it as prose would damage it. Their
// descendants are included (SVG and XHTML are XML, GeoJSON is JSON, EPS is PostScript).
constexpr QStringView kStructuredText[] = {
    u"text/html",       u"application/xml", u"application/json",
    u"application/rtf", u"text/rtf",        u"application/postscript",
};

// shared-mime-info has no entry for Core Audio Format files; they are audio all the same.
constexpr QStringView kCafType = u"audio/x-caf";

bool hasCafExtension(const QString& name) {
    return name.endsWith(QLatin1String(".caf"), Qt::CaseInsensitive);
}

bool startsWithCafMagic(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "caff";
}

struct Subject {
    const QString& name;
    const QMimeType& mime;

    bool isAnyOf(Names names) const {
        return std::any_of(names.begin(), names.end(), [&](QStringView n) { return name == n; });
    }
    bool isOrInheritsAnyOf(Names names) const {
        return std::any_of(names.begin(), names.end(),
                           [&](QStringView n) { return name == n || mime.inherits(n.toString()); });
    }
    bool inMedia(QStringView media) const {
        return name.startsWith(media) && name.size() > media.size() && name[media.size()] == u'/';
    }
};

bool isMovie(const Subject& s) {
    return (s.inMedia(u"video") || s.isAnyOf(kMovieContainers)) && !s.isAnyOf(kPlaylists);
}
bool isImage(const Subject& s) {
    return (s.inMedia(u"image") && !s.isAnyOf(kEps)) || s.isAnyOf(kOtherImages);
}
bool isAudio(const Subject& s) { return s.inMedia(u"audio") && !s.isAnyOf(kPlaylists); }
bool isText(const Subject& s) { return s.inMedia(u"text") || s.mime.inherits(QStringLiteral("text/plain")); }

struct Rule {
    UniformType type;
    bool (*matches)(const Subject&);
};

// clang-format off
constexpr Rule kRules[] = {
    {UniformType::Item,               [](const Subject&) { return true; }},
    // Pipes, sockets and devices are not files an operation can read to the end.
    {UniformType::Data,               [](const Subject& s) { return !s.inMedia(u"inode"); }},
    {UniformType::Folder,             [](const Subject& s) { return s.name == kDirectoryType; }},
    {UniformType::PDF,                [](const Subject& s) { return s.isAnyOf(kPdf); }},
    {UniformType::Image,              isImage},
    {UniformType::Movie,              isMovie},
    {UniformType::Video,              isMovie},
    {UniformType::Audio,              isAudio},
    {UniformType::AudiovisualContent, [](const Subject& s) { return isAudio(s) || isMovie(s); }},
    {UniformType::Archive,            [](const Subject& s) { return s.isAnyOf(kArchives); }},
    {UniformType::Zip,                [](const Subject& s) { return s.isAnyOf(kZip); }},
    {UniformType::GZip,               [](const Subject& s) { return s.isAnyOf(kGZip); }},
    {UniformType::Text,               isText},
    {UniformType::PlainText,          [](const Subject& s) {
                                          return isText(s) && !s.isOrInheritsAnyOf(kStructuredText); }},
    {UniformType::HTML,               [](const Subject& s) { return s.isAnyOf(kHtml); }},
    {UniformType::RTF,                [](const Subject& s) { return s.isAnyOf(kRtf); }},
};
// clang-format on

}  // namespace

QString uniformTypeName(UniformType type) {
    switch (type) {
        case UniformType::Item:
            return QStringLiteral("item");
        case UniformType::Data:
            return QStringLiteral("data");
        case UniformType::Folder:
            return QStringLiteral("folder");
        case UniformType::PDF:
            return QStringLiteral("pdf");
        case UniformType::Image:
            return QStringLiteral("image");
        case UniformType::Movie:
            return QStringLiteral("movie");
        case UniformType::Video:
            return QStringLiteral("video");
        case UniformType::Audio:
            return QStringLiteral("audio");
        case UniformType::AudiovisualContent:
            return QStringLiteral("audiovisual-content");
        case UniformType::Archive:
            return QStringLiteral("archive");
        case UniformType::Zip:
            return QStringLiteral("zip");
        case UniformType::GZip:
            return QStringLiteral("gzip");
        case UniformType::Text:
            return QStringLiteral("text");
        case UniformType::PlainText:
            return QStringLiteral("plain-text");
        case UniformType::HTML:
            return QStringLiteral("html");
        case UniformType::RTF:
            return QStringLiteral("rtf");
    }
    return {};
}

std::optional<UniformType> uniformTypeFromName(const QString& name) {
    // Every type has its rule, so the rules are the list of types.
    for (const Rule& rule : kRules)
        if (uniformTypeName(rule.type) == name) return rule.type;
    return std::nullopt;
}

ContentType::ContentType() : ContentType(kDefaultType.toString()) {}

ContentType::ContentType(const QString& canonicalName) : m_name(canonicalName) {
    const QMimeType mime = QMimeDatabase().mimeTypeForName(m_name);
    const Subject subject{m_name, mime};
    for (const Rule& rule : kRules) {
        if (rule.matches(subject)) m_conformance |= 1u << static_cast<int>(rule.type);
    }
}

ContentType ContentType::forFile(const QString& path) {
    QMimeDatabase db;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return ContentType(kDirectoryType.toString());
        // Qt names pipes, sockets and devices from the stat alone without opening them.
        return ContentType(db.mimeTypeForFile(path, QMimeDatabase::MatchContent).name());
    }
    if (hasCafExtension(path)) return ContentType(kCafType.toString());
    QMimeType mime = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (mime.isDefault()) {
        if (startsWithCafMagic(path)) return ContentType(kCafType.toString());
        mime = db.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    }
    return ContentType(mime.isValid() ? mime.name() : kDefaultType.toString());
}

ContentType ContentType::forFileName(const QString& fileName) {
    if (hasCafExtension(fileName)) return ContentType(kCafType.toString());
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return ContentType(mime.isValid() ? mime.name() : kDefaultType.toString());
}

ContentType ContentType::fromMimeName(const QString& name) {
    if (name == kCafType) return ContentType(kCafType.toString());
    const QMimeType mime = QMimeDatabase().mimeTypeForName(name);
    return ContentType(mime.isValid() ? mime.name() : kDefaultType.toString());
}

}  // namespace zintu
