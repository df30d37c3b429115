// Standard input translated into the language named by the one argument ("es"), as the Translate
// sheet's worker translates it, on standard output (bench/translate.sh).
#include "ai/Translation.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zintu-bench-translate TARGET < text > translation\n");
        return 2;
    }
    QFile in, out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) return 1;
    const QString text = QString::fromUtf8(in.readAll());
    try {
        const QByteArray translated = zintu::ai::translateText(text, QString::fromLocal8Bit(argv[1]),
                                                               zintu::ai::apertiumPairs(), nullptr, {})
                                          .toUtf8();
        return out.write(translated) == translated.size() && out.flush() ? 0 : 1;
    } catch (const zintu::ai::TranslationError& error) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error.detail()));
        return 1;
    }
}
