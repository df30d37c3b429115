// Packs folders into an AES-256 ZIP through the same code path as the password-protect operation,
// for bench/zip.sh: the headless command line runs with default settings, which have no password.
#include "framework/InputFile.h"
#include "operations/archive/EncryptArchiveOperation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.zip PASSWORD INPUT...\n", argv[0]);
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 3; i < argc; ++i) urls.append(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    const zintu::InputList inputs = zintu::makeInputFiles(urls);
    zintu::EncryptArchiveConfig config;
    config.setPassword(QString::fromLocal8Bit(argv[2]));
    zintu::OperationContext context(1, QFileInfo(QString::fromLocal8Bit(argv[1])).absolutePath());
    zintu::EncryptArchiveOperation operation;
    try {
        const auto result = operation.run(inputs, config, context);
        const QString made = result.outputs.value(0).path();
        return QFile::rename(made, QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
