// The text of one document as the AI tools read it (extractDocumentText), on standard output:
// extraction alone, without the work of the operation that asked for it (bench/ai-document-text.sh).
#include "ai/DocumentText.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zintu-bench-document-text FILE > text\n");
        return 2;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) return 1;
    try {
        const zintu::OperationContext context;
        const std::optional<QString> text =
            zintu::ai::extractDocumentText(QString::fromLocal8Bit(argv[1]), context);
        if (!text) {
            std::fprintf(stderr, "no text\n");
            return 1;
        }
        const QByteArray bytes = text->toUtf8();
        return out.write(bytes) == bytes.size() && out.flush() ? 0 : 1;
    } catch (const zintu::OperationError& error) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error.userMessage()));
        return 1;
    }
}
