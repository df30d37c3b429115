#include "app/Registration.h"

#include "framework/OperationRegistry.h"

namespace zintu {

// The operation classes are only named here; each one's type comes from its own library.
#define OPERATION(Class) \
    class Class;         \
    template <>          \
    const OperationType& operationType<Class>();
#define PLANNED(id, title)
#include "app/Operations.inc"
OPERATION(DMGProbeOperation)
#undef OPERATION
#undef PLANNED

const QList<OperationPlace>& operationPlaces() {
    static const QList<OperationPlace> places{
#define OPERATION(Class) \
    {&operationType<Class>(), operationType<Class>().id(), operationType<Class>().title()},
#define PLANNED(id, title) {nullptr, QStringLiteral(id), QStringLiteral(title)},
#include "app/Operations.inc"
#undef OPERATION
#undef PLANNED
    };
    return places;
}

void registerBuiltInOperations() {
    OperationRegistry& registry = OperationRegistry::shared();
    for (const OperationPlace& place : operationPlaces()) {
        if (place.type) registry.registerType(*place.type);
    }
}

void registerAllOperations() {
    registerBuiltInOperations();
    OperationRegistry::shared().registerType(operationType<DMGProbeOperation>());
}

}  // namespace zintu
