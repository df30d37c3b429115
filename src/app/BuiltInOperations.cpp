#include "BuiltInOperations.h"

#include "DMGProbeOperation.h"
#include "EncryptArchiveOperation.h"
#include "IdentityCopyOperation.h"
#include "OperationRegistry.h"
#include "ZipOperations.h"

namespace zintu {

void registerBuiltInOperations() {
    OperationRegistry& registry = OperationRegistry::shared();
    // Keep the order of canonicalOperationOrder(): each family's types go in at their rows.
    registry.add<ZipCreateOperation>();
    registry.add<ZipExtractOperation>();
    registry.add<ZipInspectOperation>();
    registry.add<EncryptArchiveOperation>();
    registry.add<IdentityCopyOperation>();
}

void registerAllOperations() {
    registerBuiltInOperations();
    OperationRegistry::shared().add<DMGProbeOperation>();
}

}  // namespace zintu
