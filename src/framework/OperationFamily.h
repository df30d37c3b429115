#pragma once

// Operation families as plugins. Each family is a library of its own, loaded the first time one
// of its operations is made, configured or shown; until then the program knows its operations
// from the metadata the build wrote into the family's plugin (descriptors as data: id, title,
// icon, category, keywords, view, kind, the inputs it takes), which Qt reads from the file
// without loading it.

#include "framework/Operation.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QtPlugin>

#include <deque>
#include <memory>

class QPluginLoader;

namespace zintu {

// What a family's plugin object gives once loaded: the operation classes of its library.
class FamilyPlugin {
public:
    virtual ~FamilyPlugin() = default;
    virtual const LibraryOperations& operations() const = 0;
};

// The metadata of a library's operations as the plugin carries it, and back.
QJsonObject describeOperations(const QString& family, const LibraryOperations& operations);
// One operation's descriptor as data; the type's code stays behind (factory, makeConfig, ...).
QJsonObject describeType(const OperationType& type, const QString& className);
// A type holding only the data of `description`; none when it is not a description this program
// can read (a field missing or of the wrong kind).
std::optional<OperationType> typeFromDescription(const QJsonObject& description);

// One family: its plugin file, the types its metadata names, and the library once loaded.
class OperationFamily {
public:
    // Reads the plugin's metadata without loading it. None when the file is not a family of this
    // program (no metadata, another interface, unreadable descriptions).
    static std::unique_ptr<OperationFamily> open(const QString& pluginPath);
    ~OperationFamily();

    const QString& name() const { return m_name; }
    // Whether the library maps Qt Gui, so that its operations may draw or lay out text and a run of
    // one needs a QGuiApplication. True when the metadata does not say.
    bool usesGui() const { return m_usesGui; }
    // The types of the metadata, in its order. Their addresses are stable.
    const std::deque<OperationType>& types() const { return m_types; }

    // Loads the library (once; safe from any thread) and returns the type with the code for
    // `type` (one of types()). Throws OperationError engineFailed when the library can't be
    // loaded or lacks the class its metadata names.
    const OperationType& implementation(const OperationType& type) const;

private:
    OperationFamily() = default;
    void load() const;

    QString m_name;
    bool m_usesGui = true;
    QString m_pluginPath;
    std::deque<OperationType> m_types;
    mutable QMutex m_lock;
    mutable std::unique_ptr<QPluginLoader> m_loader;
    mutable QHash<QString, const OperationType*> m_loadedByClass;
    mutable QString m_loadError;
    mutable bool m_tried = false;
};

// Every family in a folder of plugins.
class FamilyCatalog {
public:
    // The families of `folder` ("*.so" files that are families; others are passed over), sorted
    // by name so that the answer is the same on every start.
    static FamilyCatalog read(const QString& folder);
    // The folder of families of the program that runs: "families" in the program's library
    // folder, found from where the executable is, so that a build tree and an installed tree
    // both work.
    static QString installedFolder();
    // The program's own library folder, where its libraries and the window's are.
    static QString libraryFolder();

    const std::vector<std::unique_ptr<OperationFamily>>& families() const { return m_families; }
    // The type of an operation class, by the name its family's metadata gives it.
    const OperationType* byClass(const QString& className) const;
    // The family holding the operation `id`, or none.
    const OperationFamily* familyOf(const QString& id) const;

private:
    std::vector<std::unique_ptr<OperationFamily>> m_families;
    QHash<QString, const OperationType*> m_byClass;
};

}  // namespace zintu

#define ZintuFamilyPlugin_iid "com.wexolan.zintu.OperationFamily/1"
Q_DECLARE_INTERFACE(zintu::FamilyPlugin, ZintuFamilyPlugin_iid)
