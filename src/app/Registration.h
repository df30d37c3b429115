#pragma once

#include "framework/Operation.h"

#include <QList>

namespace zintu {

// One place of the fixed order: a built operation's type, or the id and title of one to come.
struct OperationPlace {
    const OperationType* type = nullptr;  // null while the operation is not built
    QString id;
    QString title;
};

// The 182 places of the fixed order, as Operations.inc lists them.
const QList<OperationPlace>& operationPlaces();

// Registers the built operations in their fixed order. Once per process.
void registerBuiltInOperations();
// registerBuiltInOperations(), then the build probe as the last operation. Once per process.
void registerAllOperations();

}  // namespace zintu
