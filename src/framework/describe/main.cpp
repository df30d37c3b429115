// zintu-describe LIBRARY SYMBOL FAMILY OUTPUT: writes the metadata of a family's plugin, the
// descriptors of the operations compiled into LIBRARY as data, so that the program knows them
// without loading the library. Run by the build after the library is linked.

#include "framework/OperationFamily.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibrary>
#include <QSaveFile>

#include <dlfcn.h>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        fprintf(stderr, "usage: zintu-describe LIBRARY SYMBOL FAMILY OUTPUT\n");
        return 2;
    }
    QLibrary library(arguments[1]);
    if (!library.load()) {
        fprintf(stderr, "zintu-describe: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    using Operations = const zintu::LibraryOperations* (*)();
    const auto operations = reinterpret_cast<Operations>(library.resolve(qPrintable(arguments[2])));
    if (!operations) {
        fprintf(stderr, "zintu-describe: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    QJsonObject metadata = zintu::describeOperations(arguments[3], *operations());
    // This program maps no Qt Gui of its own: if it is mapped now, the library brought it.
    const QByteArray gui = "libQt" QT_STRINGIFY(QT_VERSION_MAJOR) "Gui.so." QT_STRINGIFY(QT_VERSION_MAJOR);
    void* mapped = dlopen(gui.constData(), RTLD_LAZY | RTLD_NOLOAD);
    metadata.insert(QStringLiteral("gui"), mapped != nullptr);
    if (mapped) dlclose(mapped);
    for (const QJsonValue& value : metadata.value(QStringLiteral("operations")).toArray()) {
        // What is written must read back: a descriptor the program could not read would leave
        // its family out at every start.
        if (!zintu::typeFromDescription(value.toObject())) {
            fprintf(stderr, "zintu-describe: %s doesn't read back\n",
                    qPrintable(value.toObject().value(QStringLiteral("class")).toString()));
            return 1;
        }
    }
    QSaveFile out(arguments[4]);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(metadata).toJson(QJsonDocument::Indented)) < 0 || !out.commit()) {
        fprintf(stderr, "zintu-describe: couldn't write %s: %s\n", qPrintable(arguments[4]),
                qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
