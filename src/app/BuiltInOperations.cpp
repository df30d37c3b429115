#include "BuiltInOperations.h"

#include "DMGProbeOperation.h"
#include "IdentityCopyOperation.h"
#include "OperationRegistry.h"
#include "PDFBookmarksOperation.h"
#include "PDFCompressOperation.h"
#include "PDFCropOperation.h"
#include "PDFMetadataOperation.h"
#include "PDFMergeOperation.h"
#include "PDFPasswordOperations.h"
#include "PDFRepairOperation.h"
#include "PDFSplitOperation.h"

namespace zintu {

void registerBuiltInOperations() {
    OperationRegistry& registry = OperationRegistry::shared();
    // Keep the order of canonicalOperationOrder(): each family's types go in at their rows.
    registry.add<PDFMergeOperation>();
    registry.add<PDFSplitOperation>();
    registry.add<PDFMetadataOperation>();
    registry.add<PDFBookmarksOperation>();
    registry.add<PDFEncryptOperation>();
    registry.add<PDFUnlockOperation>();
    registry.add<PDFCropOperation>();
    registry.add<PDFCompressOperation>();
    registry.add<PDFRepairOperation>();
    registry.add<IdentityCopyOperation>();
}

void registerAllOperations() {
    registerBuiltInOperations();
    OperationRegistry::shared().add<DMGProbeOperation>();
}

}  // namespace zintu
