/*
 * Turns operation types into JSON descriptions and back, and finds the plugin libraries that hold
 * their code. A catalog reads the description embedded in each library without loading it, and
 * every type rebuilt that way points back to its family. Checking, creating, configuring and
 * editing go through implementation(), which loads the library on first need and finds the real
 * type by class name. The writing and reading halves share their JSON keys, so a key changed in
 * one must change in the other.
 */
#include "framework/OperationFamily.h"

#include "framework/OperationError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPluginLoader>

#include <algorithm>

namespace zintu {

namespace {

// The position of a name is the number of its OperationKind: describeType() indexes the list with
// the kind, and typeFromDescription() casts the found index back. "textTool" is at 5, so it must
// be the enum's value 5. A new kind needs its name at the matching place.
const QStringList& kindNames() {
    static const QStringList names{QStringLiteral("plain"),        QStringLiteral("perFile"),
                                   QStringLiteral("configurable"), QStringLiteral("configurablePerFile"),
                                   QStringLiteral("interactive"),  QStringLiteral("textTool")};
    return names;
}

QJsonArray stringArray(const QStringList& list) { return QJsonArray::fromStringList(list); }

// A list of strings, or none when `value` is anything else.
std::optional<QStringList> strings(const QJsonValue& value) {
    // A missing key counts as an empty list, because describeAccepts() leaves empty lists out. A
    // JSON null is not undefined, so it is refused by the next test.
    if (value.isUndefined()) return QStringList();
    if (!value.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

// Only the data of the rule can be written. Its check function can't go into JSON, so
// describeType() records just that there is one.
QJsonObject describeAccepts(const Accepts& accepts) {
    QJsonArray kinds;
    for (const InputKind& kind : accepts.kinds) {
        QJsonArray types;
        for (UniformType type : kind.types) types.append(uniformTypeName(type));
        QJsonObject object;
        if (!types.isEmpty()) object.insert(QStringLiteral("types"), types);
        if (!kind.mimeTypes.isEmpty())
            object.insert(QStringLiteral("mimeTypes"), stringArray(kind.mimeTypes));
        if (!kind.extensions.isEmpty())
            object.insert(QStringLiteral("extensions"), stringArray(kind.extensions));
        if (!kind.nameEndings.isEmpty())
            object.insert(QStringLiteral("nameEndings"), stringArray(kind.nameEndings));
        kinds.append(object);
    }
    return QJsonObject{{QStringLiteral("kinds"), kinds},
                       {QStringLiteral("minimum"), accepts.minimum},
                       {QStringLiteral("maximum"), accepts.maximum},
                       {QStringLiteral("folders"), accepts.folders}};
}

std::optional<Accepts> acceptsFromDescription(const QJsonObject& object) {
    Accepts accepts;
    const QJsonValue minimum = object.value(QStringLiteral("minimum"));
    const QJsonValue maximum = object.value(QStringLiteral("maximum"));
    const QJsonValue folders = object.value(QStringLiteral("folders"));
    const QJsonValue kinds = object.value(QStringLiteral("kinds"));
    // All four keys are required here, unlike the lists inside a kind, since describeAccepts()
    // writes them every time.
    if (!minimum.isDouble() || !maximum.isDouble() || !folders.isBool() || !kinds.isArray())
        return std::nullopt;
    accepts.minimum = minimum.toInt();
    accepts.maximum = maximum.toInt();
    accepts.folders = folders.toBool();
    for (const QJsonValue& value : kinds.toArray()) {
        if (!value.isObject()) return std::nullopt;
        const QJsonObject kindObject = value.toObject();
        InputKind kind;
        const auto typeNames = strings(kindObject.value(QStringLiteral("types")));
        const auto mimeTypes = strings(kindObject.value(QStringLiteral("mimeTypes")));
        const auto extensions = strings(kindObject.value(QStringLiteral("extensions")));
        const auto nameEndings = strings(kindObject.value(QStringLiteral("nameEndings")));
        if (!typeNames || !mimeTypes || !extensions || !nameEndings) return std::nullopt;
        for (const QString& name : *typeNames) {
            const auto type = uniformTypeFromName(name);
            // One unknown type name refuses the whole description rather than dropping the name,
            // which would change what the operation accepts.
            if (!type) return std::nullopt;
            kind.types.append(*type);
        }
        kind.mimeTypes = *mimeTypes;
        kind.extensions = *extensions;
        kind.nameEndings = *nameEndings;
        accepts.kinds.append(kind);
    }
    return accepts;
}

}  // namespace

// ---- OperationType's code, wherever it lives

bool OperationType::canRun(const InputList& inputs) const {
    // The data test comes first because it needs no library. Only a type with a check, whose
    // inputs already pass, goes on to load the family's code.
    if (!metadata.accepts.admitsByData(inputs)) return false;
    if (!hasCheck) return true;
    // The rest of the rule is the family's own code.
    try {
        const OperationType& code = implementation();
        return !code.metadata.accepts.check || code.metadata.accepts.check(metadata.accepts.taken(inputs));
    } catch (const OperationError&) {
        // A library that can't be loaded makes the operation unavailable for these inputs instead
        // of passing the error to the caller.
        return false;
    }
}

const OperationType& OperationType::implementation() const {
    // A type without a family carries its own code, so it is its own implementation.
    if (!family) return *this;
    return family->implementation(*this);
}

// Throws OperationError when the family's code can't be had. That can happen even after canRun()
// said yes, since a type without a check is accepted there without loading anything. The operation
// keeps a pointer to this type, which therefore has to outlive it.
std::unique_ptr<Operation> OperationType::create() const {
    const OperationType& code = implementation();
    auto op = code.code.factory();
    // The operation answers with the type the caller holds, whichever holds the code.
    op->m_type = this;
    return op;
}

std::unique_ptr<OperationConfig> OperationType::makeConfig(const InputList& inputs) const {
    if (!isConfigurable()) return nullptr;
    const OperationType& code = implementation();
    // Made for what a run takes of these inputs, as the run will be (numbering, a preview).
    return code.code.makeConfig ? code.code.makeConfig(metadata.accepts.taken(inputs)) : nullptr;
}

std::unique_ptr<QObject> OperationType::makeEditor(const InputList& inputs,
                                                   const QString& outputFolder) const {
    // Decided from the description alone, so a type without an editor never causes its library to
    // load.
    if (!hasEditor) return nullptr;
    const OperationType& code = implementation();
    return code.code.makeEditor ? code.code.makeEditor(metadata.accepts.taken(inputs), outputFolder)
                                : nullptr;
}

// ---- metadata

QJsonObject describeType(const OperationType& type, const QString& className) {
    const OperationDescriptor& d = type.metadata;
    QJsonObject object{
        {QStringLiteral("class"), className},
        {QStringLiteral("id"), d.id},
        {QStringLiteral("title"), d.title},
        {QStringLiteral("icon"), d.icon},
        {QStringLiteral("category"), rawValue(d.category)},
        {QStringLiteral("keywords"), stringArray(d.keywords)},
        {QStringLiteral("kind"), kindNames().value(int(type.kind))},
        {QStringLiteral("accepts"), describeAccepts(d.accepts)},
        {QStringLiteral("badConfigReason"), d.badConfigReason},
    };
    // The optional keys are written only when they say something. Reading back, a missing view
    // becomes an empty URL and a missing flag becomes false, so both directions agree.
    if (!d.view.isEmpty()) object.insert(QStringLiteral("view"), d.view.toString());
    if (type.hasEditor) object.insert(QStringLiteral("editor"), true);
    if (type.hasCheck) object.insert(QStringLiteral("check"), true);
    return object;
}

std::optional<OperationType> typeFromDescription(const QJsonObject& object) {
    OperationType type;
    const auto text = [&object](const char* key) { return object.value(QLatin1String(key)); };
    for (const char* key : {"class", "id", "title", "icon", "category", "kind", "badConfigReason"})
        if (!text(key).isString()) return std::nullopt;
    const auto category = operationCategoryFromRawValue(text("category").toString());
    const qsizetype kind = kindNames().indexOf(text("kind").toString());
    const auto keywords = strings(text("keywords"));
    const auto accepts = acceptsFromDescription(text("accepts").toObject());
    // toObject() gives an empty object for any other JSON value, which acceptsFromDescription()
    // refuses for its missing keys. An index of -1 means the kind's name is unknown, and must be
    // stopped before the cast below.
    if (!category || kind < 0 || !keywords || !accepts || !text("accepts").isObject()) return std::nullopt;
    if (!text("view").isUndefined() && !text("view").isString()) return std::nullopt;
    type.className = text("class").toString();
    type.metadata.id = text("id").toString();
    type.metadata.title = text("title").toString();
    type.metadata.icon = text("icon").toString();
    type.metadata.category = *category;
    type.metadata.keywords = *keywords;
    type.metadata.accepts = *accepts;
    type.metadata.view = QUrl(text("view").toString());
    type.metadata.badConfigReason = text("badConfigReason").toString();
    type.kind = OperationKind(kind);
    type.hasEditor = text("editor").toBool();
    type.hasCheck = text("check").toBool();
    // Neither may be empty: the class name is the key by which the loaded code is found, and the
    // id is what familyOf() searches for.
    if (type.metadata.id.isEmpty() || type.className.isEmpty()) return std::nullopt;
    return type;
}

QJsonObject describeOperations(const QString& family, const LibraryOperations& operations) {
    QJsonArray described;
    QStringList icons;
    for (const LibraryOperations::Entry& entry : operations.entries()) {
        const OperationType& type = entry.type();
        described.append(describeType(type, QString::fromLatin1(entry.className)));
        // Each icon is listed once, in order of first use: operations with the icons a, b, a give
        // a, b.
        if (!type.metadata.icon.isEmpty() && !icons.contains(type.metadata.icon))
            icons.append(type.metadata.icon);
    }
    return QJsonObject{{QStringLiteral("family"), family},
                       {QStringLiteral("icons"), stringArray(icons)},
                       {QStringLiteral("operations"), described}};
}

// ---- families

std::unique_ptr<OperationFamily> OperationFamily::open(const QString& pluginPath) {
    const QPluginLoader loader(pluginPath);
    const QJsonObject meta = loader.metaData();
    // Reading the metadata doesn't run the library's code. Libraries without this interface
    // identifier are passed over here.
    if (meta.value(QStringLiteral("IID")).toString() != QLatin1String(ZintuFamilyPlugin_iid)) return nullptr;
    const QJsonObject data = meta.value(QStringLiteral("MetaData")).toObject();
    std::unique_ptr<OperationFamily> family(new OperationFamily);
    family->m_name = data.value(QStringLiteral("family")).toString();
    family->m_pluginPath = pluginPath;
    // A family that doesn't say is taken to need the GUI.
    family->m_usesGui = data.value(QStringLiteral("gui")).toBool(true);
    const QJsonValue operations = data.value(QStringLiteral("operations"));
    if (family->m_name.isEmpty() || !operations.isArray()) return nullptr;
    for (const QJsonValue& value : operations.toArray()) {
        auto type = typeFromDescription(value.toObject());
        // One description that can't be read refuses the whole family.
        if (!type) return nullptr;
        // The family is already on the heap, so this address stays right when the owning pointer
        // is later moved into the catalog.
        type->family = family.get();
        family->m_types.push_back(std::move(*type));
    }
    return family;
}

OperationFamily::~OperationFamily() = default;

// Has no lock of its own: the caller must hold m_lock, as implementation() does.
void OperationFamily::load() const {
    if (m_tried) return;
    // Set before the attempt, so a failed load isn't tried again; m_loadError keeps the reason for
    // later calls.
    m_tried = true;
    m_loader = std::make_unique<QPluginLoader>(m_pluginPath);
    QObject* instance = m_loader->instance();
    auto* plugin = qobject_cast<FamilyPlugin*>(instance);
    if (!plugin) {
        m_loadError = m_loader->errorString();
        if (m_loadError.isEmpty()) m_loadError = QStringLiteral("not a family");
        return;
    }
    // The map holds addresses of the plugin's own types, so those must stay in place for as long
    // as the family is used.
    for (const LibraryOperations::Entry& entry : plugin->operations().entries())
        m_loadedByClass.insert(QString::fromLatin1(entry.className), &entry.type());
}

const OperationType& OperationFamily::implementation(const OperationType& type) const {
    // Held over both the load and the lookup, so threads asking at once load the library once and
    // see a finished map.
    const QMutexLocker locker(&m_lock);
    load();
    if (const OperationType* loaded = m_loadedByClass.value(type.className, nullptr)) return *loaded;
    // Worded for the person, with what went wrong for whoever reads the log.
    qCritical("Couldn't load the %s operations from %s: %s", qPrintable(m_name), qPrintable(m_pluginPath),
              m_loadError.isEmpty() ? qPrintable(type.className + QStringLiteral(" is missing"))
                                    : qPrintable(m_loadError));
    // An empty m_loadError here means the library loaded but has no such class, so the class name
    // serves as the detail.
    throw OperationError::engineFailed(QStringLiteral("loading ") + type.title(),
                                       m_loadError.isEmpty() ? type.className : m_loadError);
}

FamilyCatalog FamilyCatalog::read(const QString& folder) {
    FamilyCatalog catalog;
    const QDir dir(folder);
    // Sorted by name so that the order of families, and which one wins a duplicate, doesn't depend
    // on the file system.
    const QStringList names = dir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        auto family = OperationFamily::open(dir.filePath(name));
        if (!family) continue;
        // The first family to offer a class name keeps it: if a.so and b.so both have one,
        // byClass() gives the type from a.so. The stored addresses survive the move below, which
        // moves only the pointer to the family.
        for (const OperationType& type : family->types())
            if (!catalog.m_byClass.contains(type.className)) catalog.m_byClass.insert(type.className, &type);
        catalog.m_families.push_back(std::move(family));
    }
    return catalog;
}

QString FamilyCatalog::libraryFolder() {
    // /proc/self/exe names the program itself, whatever link or working folder it was started by.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // The library folder is found relative to the program's own, so an installation can be moved
    // as a whole. cleanPath() folds any ".." in the joined path.
    return QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/" ZINTU_LIB_FROM_BIN));
}

QString FamilyCatalog::installedFolder() { return libraryFolder() + QStringLiteral("/families"); }

const OperationType* FamilyCatalog::byClass(const QString& className) const {
    return m_byClass.value(className, nullptr);
}

// Searches by operation id, not class name, in the catalog's order, and gives null when no family
// has it. The catalog keeps ownership of the result.
const OperationFamily* FamilyCatalog::familyOf(const QString& id) const {
    for (const auto& family : m_families)
        for (const OperationType& type : family->types())
            if (type.id() == id) return family.get();
    return nullptr;
}

}  // namespace zintu
