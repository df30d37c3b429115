#pragma once

#include "framework/Operation.h"

#include <QList>

namespace zintu {

class FamilyCatalog;

// One place of the fixed order: a built operation's type, or the id and title of one to come.
struct OperationPlace {
    const OperationType* type = nullptr;  // null while the operation is not built
    QString id;
    QString title;
};

// The families the program reads its operations from: those of `folder`, by default the folder
// beside the program (FamilyCatalog::installedFolder()). Read once, the first time it is asked
// for; a folder given after that changes nothing.
const FamilyCatalog& familyCatalog(const QString& folder = {});

// The 182 places of the fixed order, as Operations.inc lists them.
const QList<OperationPlace>& operationPlaces();

// Whether a headless run of the operation `id` needs a QGuiApplication: when its family maps Qt
// Gui. The program's own operations and ids that name nothing do not. Reads the families'
// metadata, which needs no application object.
bool runNeedsGui(const QString& id);

// Registers the built operations in their fixed order. Once per process.
void registerBuiltInOperations();
// registerBuiltInOperations(), then the build probe as the last operation. Once per process.
void registerAllOperations();

}  // namespace zintu
