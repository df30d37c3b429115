#include "BuiltInOperations.h"

#include "DMGProbeOperation.h"
#include "EncryptArchiveOperation.h"
#include "ImageBorderOperation.h"
#include "ImageConvertOperation.h"
#include "ImageCropOperation.h"
#include "ImageResizeOperation.h"
#include "ImageRotateFlipOperation.h"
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
#include "ZipOperations.h"

namespace zintu {

void registerBuiltInOperations() {
    OperationRegistry& registry = OperationRegistry::shared();
    // Keep the order of canonicalOperationOrder(): each family's types go in at their rows.
    registry.add<PDFMergeOperation>();
    registry.add<PDFSplitOperation>();
    registry.add<ImageResizeOperation>();
    registry.add<ImageConvertOperation>();
    registry.add<PDFMetadataOperation>();
    registry.add<PDFBookmarksOperation>();
    registry.add<PDFEncryptOperation>();
    registry.add<PDFUnlockOperation>();
    registry.add<PDFCropOperation>();
    registry.add<PDFCompressOperation>();
    registry.add<PDFRepairOperation>();
    registry.add<ImageCropOperation>();
    registry.add<ImageRotateFlipOperation>();
    registry.add<ImageBorderOperation>();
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
