#include "app/Registration.h"

#include "framework/OperationFamily.h"
#include "framework/OperationRegistry.h"

#include <QMutex>

namespace zintu {

namespace {

// The rows of Operations.inc: a built operation by its class's name, which its family's metadata
// gives with its descriptor, or a place to come by its id and title.
struct Row {
    const char* className;
    const char* id;
    const char* title;
};

constexpr Row kRows[] = {
#define OPERATION(Class) {#Class, nullptr, nullptr},
#define PLANNED(id, title) {nullptr, id, title},
#include "app/Operations.inc"
#undef OPERATION
#undef PLANNED
};

constexpr char kProbeClass[] = "DMGProbeOperation";

const OperationType* typeOfClass(const char* className) {
    // The program's own operations first: they need no family.
    for (const LibraryOperations::Entry& entry : detail::libraryOperations().entries())
        if (qstrcmp(entry.className, className) == 0) return &entry.type();
    const OperationType* type = familyCatalog().byClass(QString::fromLatin1(className));
    // Only a broken installation lacks one: say so rather than offer fewer operations quietly.
    if (!type)
        qCritical("Zintu's operation %s is missing from %s.", className,
                  qPrintable(FamilyCatalog::installedFolder()));
    return type;
}

}  // namespace

const FamilyCatalog& familyCatalog(const QString& folder) {
    static QMutex lock;
    static std::optional<FamilyCatalog> catalog;
    const QMutexLocker locker(&lock);
    if (!catalog) catalog = FamilyCatalog::read(folder.isEmpty() ? FamilyCatalog::installedFolder() : folder);
    return *catalog;
}

const QList<OperationPlace>& operationPlaces() {
    static const QList<OperationPlace> places = [] {
        QList<OperationPlace> list;
        for (const Row& row : kRows) {
            if (!row.className) {
                list.append({nullptr, QString::fromUtf8(row.id), QString::fromUtf8(row.title)});
                continue;
            }
            const OperationType* type = typeOfClass(row.className);
            list.append({type, type ? type->id() : QString(), type ? type->title() : QString()});
        }
        return list;
    }();
    return places;
}

bool runNeedsGui(const QString& id) {
    const OperationFamily* family = familyCatalog().familyOf(id);
    return family && family->usesGui();
}

void registerBuiltInOperations() {
    OperationRegistry& registry = OperationRegistry::shared();
    for (const OperationPlace& place : operationPlaces()) {
        if (place.type) registry.registerType(*place.type);
    }
}

void registerAllOperations() {
    registerBuiltInOperations();
    if (const OperationType* probe = typeOfClass(kProbeClass))
        OperationRegistry::shared().registerType(*probe);
}

}  // namespace zintu
