/*
 * Fills the shared registry through which the command line lists, finds and runs operations. Each
 * type is passed as a template argument, so a new operation needs its header and an add call here,
 * and registration has to come before the first lookup.
 */
#include "app/BuiltInOperations.h"

#include "operations/utilities/DMGProbeOperation.h"
#include "operations/archive/EncryptArchiveOperation.h"
#include "operations/image/ImageBorderOperation.h"
#include "operations/image/ImageConvertOperation.h"
#include "operations/image/ImageCropOperation.h"
#include "operations/image/ImageResizeOperation.h"
#include "operations/image/ImageRotateFlipOperation.h"
#include "operations/utilities/IdentityCopyOperation.h"
#include "framework/OperationRegistry.h"
#include "operations/pdf/PDFBookmarksOperation.h"
#include "operations/pdf/PDFCompressOperation.h"
#include "operations/pdf/PDFCropOperation.h"
#include "operations/pdf/PDFMetadataOperation.h"
#include "operations/pdf/PDFMergeOperation.h"
#include "operations/pdf/PDFPasswordOperations.h"
#include "operations/pdf/PDFRepairOperation.h"
#include "operations/pdf/PDFSplitOperation.h"
#include "operations/archive/ZipOperations.h"

namespace zintu {

// The sequence of calls matters: listOperations() prints the registry's entries as it finds them,
// without sorting.
void registerBuiltInOperations() {
    // runAutomation() queries this same instance: merge-pdfs looks up pdf.merge, and an ID that
    // isn't found ends the command with status 1.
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

// Calls registerBuiltInOperations() itself, so a caller uses one or the other; neither checks
// whether the types were added before.
void registerAllOperations() {
    registerBuiltInOperations();
    OperationRegistry::shared().add<DMGProbeOperation>();
}

}  // namespace zintu
