#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zintu {

// System symbol names, as operations and views name them, drawn with glyphs of the Material Icons
// font. One table, so a missing name shows up in one test instead of as an empty square on screen.
class IconCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    using QObject::QObject;

    // The font's family name; loads the font file on first use.
    static QString fontFamily();
    static bool contains(const QString& symbolName);
    // The glyph as text; the generic document glyph for a name the catalog lacks.
    Q_INVOKABLE static QString glyph(const QString& symbolName);
    static char32_t codepoint(const QString& symbolName);
    static QStringList symbolNames();
};

}  // namespace zintu
