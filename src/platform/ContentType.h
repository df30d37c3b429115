#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace zintu {

// The uniform types that operations test their inputs against. A content type conforms to a
// uniform type through the explicit tables in ContentType.cpp, not through shared-mime-info's
// sub-class chains alone: Office packages, EPUB and JAR are zip containers on disk but documents
// to the person holding them, and EPS is a PostScript program rather than a picture.
enum class UniformType {
    Item,  // anything, folders included
    Data,  // any file (not a folder)
    Folder,
    PDF,
    Image,
    Movie,  // audiovisual content with pictures (every video container)
    Video,
    Audio,
    AudiovisualContent,  // audio or movie
    Archive,
    Zip,
    GZip,
    Text,
    PlainText,
    HTML,
    RTF,
};

// A uniform type's stable name ("pdf", "movie", "plain-text"), as descriptions of operations
// written outside the program name it. Names are never renamed: files hold them.
QString uniformTypeName(UniformType type);
// The type of such a name; none for a name no type has.
std::optional<UniformType> uniformTypeFromName(const QString& name);

// What a file is, as a MIME type name. Cheap to copy; conformance is computed once when the
// value is made, so the registry can ask every operation about every input on the GUI thread.
class ContentType {
public:
    // application/octet-stream: a file whose type nothing reports.
    ContentType();

    // The type of the item at `path`, asked without following the name into its bytes unless
    // the name says nothing: by extension first, and only when that yields
    // application/octet-stream by the file's content. Folders are inode/directory.
    static ContentType forFile(const QString& path);
    // The type for a file name alone (no file is read).
    static ContentType forFileName(const QString& fileName);
    // A type by MIME name or alias; unknown names give application/octet-stream.
    static ContentType fromMimeName(const QString& name);

    QString mimeName() const { return m_name; }
    bool conformsTo(UniformType type) const { return (m_conformance >> static_cast<int>(type)) & 1u; }

    friend bool operator==(const ContentType& a, const ContentType& b) { return a.m_name == b.m_name; }
    friend size_t qHash(const ContentType& t, size_t seed = 0) { return qHash(t.m_name, seed); }

private:
    explicit ContentType(const QString& canonicalName);
    QString m_name;
    quint32 m_conformance = 0;
};

}  // namespace zintu

Q_DECLARE_METATYPE(zintu::ContentType)
