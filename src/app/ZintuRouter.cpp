#include "app/ZintuRouter.h"

#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"

namespace zintu {

ZintuRouter::HeadlessRun ZintuRouter::runHeadless(const QString& opID, const QList<QUrl>& urls,
                                                  const QString& outputDirectory,
                                                  QList<FileFailure>* refused) {
    const OperationType* type = OperationRegistry::shared().byID(opID);
    if (!type) {
        throw OperationError::unsupportedInput(refusal::unknownOperation(opID));
    }
    if (type->isInteractive()) {
        throw OperationError::unsupportedInput(refusal::needsEditor(type->title()));
    }
    const InputList inputs = makeInputFiles(urls, refused);
    // Naming no files is only "nothing readable" for an operation that needs files.
    if (inputs.isEmpty() && !(urls.isEmpty() && type->canRun(inputs))) {
        throw OperationError::unsupportedInput(refusal::nothingReadable());
    }
    if (!type->canRun(inputs)) {
        throw OperationError::unsupportedInput(refusal::cantRunHeadless(type->title()));
    }
    OperationContext context(std::max<qint64>(1, inputs.size()), outputDirectory);
    context.setHeadless(true);
    return {context, OperationRunner::shared().run(*type, inputs, nullptr, context)};
}

}  // namespace zintu
