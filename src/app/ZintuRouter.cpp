#include "app/ZintuRouter.h"

#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"

namespace zintu {

ZintuRouter::HeadlessRun ZintuRouter::runHeadless(const QString& opID, const QList<QUrl>& urls,
                                                  const QString& outputDirectory) {
    const OperationType* type = OperationRegistry::shared().byID(opID);
    if (!type) {
        throw OperationError::unsupportedInput(QStringLiteral("Zintu doesn\u2019t have an operation called \u201C") +
                                               opID + QStringLiteral(".\u201D"));
    }
    if (type->isInteractive()) {
        throw OperationError::unsupportedInput(type->title() +
                                               QStringLiteral(" needs the editor \u2014 open it in the app instead."));
    }
    const InputList inputs = makeInputFiles(urls);
    // Naming no files is only "nothing readable" for an operation that needs files.
    if (inputs.isEmpty() && !(urls.isEmpty() && type->canRun(inputs))) {
        throw OperationError::unsupportedInput(QStringLiteral("None of those files could be read."));
    }
    if (!type->canRun(inputs)) {
        throw OperationError::unsupportedInput(type->title() + QStringLiteral(" can\u2019t run on these files."));
    }
    OperationContext context(std::max<qint64>(1, inputs.size()), outputDirectory);
    return {context, OperationRunner::shared().runInContext(*type, inputs, context)};
}

}  // namespace zintu
