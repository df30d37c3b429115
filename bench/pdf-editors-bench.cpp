// bench/pdf-editors.sh: one PDF editor save made as its sheet makes it (the editor opened on the
// file, its marks set, Save), or one page preview as the sheets draw it. Prints the milliseconds
// from Save to the save's report (a preview: from the open to the picture), wall clock then the
// CPU time of all the process's threads, on standard output.
#include "framework/EditorCallbacks.h"
#include "framework/InputFile.h"
#include "framework/Parallel.h"
#include "operations/pdfeditors/PDFAnnotateOperation.h"
#include "operations/pdfeditors/PDFFillFormsOperation.h"
#include "operations/pdfeditors/PDFSignOperation.h"
#include "pdfrender/PdfRender.h"

#include <poppler-qt6.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <ctime>

using namespace zintu;
using namespace zintu::pdfeditors;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: zintu-bench-editors fill INPUT.pdf OUTPUT-FOLDER\n"
                 "       zintu-bench-editors ink INPUT.pdf OUTPUT-FOLDER PAGE...\n"
                 "       zintu-bench-editors sign INPUT.pdf OUTPUT-FOLDER PAGE\n"
                 "       zintu-bench-editors preview INPUT.pdf PAGE\n");
    return 1;
}

// Wall-clock and CPU milliseconds since it was made, the CPU time of every thread of the process.
class Stopwatch {
public:
    Stopwatch() {
        m_wall.start();
        m_cpu = cpuNow();
    }
    void print() const {
        std::printf("%lld %lld\n", static_cast<long long>(m_wall.elapsed()),
                    static_cast<long long>((cpuNow() - m_cpu) / 1000000));
    }

private:
    static qint64 cpuNow() {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    QElapsedTimer m_wall;
    qint64 m_cpu = 0;
};

// Runs the event loop until `done` holds.
template <class Condition>
void waitFor(Condition done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A hand-drawn line: 200 points of a wave across the middle of the page.
QVariantList penStroke() {
    QVariantList points;
    for (int i = 0; i < 200; ++i) {
        const double t = i / 199.0;
        points.append(QPointF(0.1 + 0.8 * t, 0.5 + 0.05 * std::sin(t * 12)));
    }
    return points;
}

// Opens the editor on `input`, lets `mark` set its marks once it is loaded, saves and waits for
// the report. Returns the process's exit code.
template <class Editor, class Mark>
int timeSave(const QString& input, const QString& folder, Mark mark) {
    EditorCallbacks callbacks;
    callbacks.editorId = QUuid::createUuid();
    callbacks.inputs = makeInputFiles({QUrl::fromLocalFile(input)});
    callbacks.outputFolder = folder;
    std::atomic<int> ended{0};
    QString failure;
    callbacks.complete = [&](const QStringList&) { ended = 1; };
    callbacks.fail = [&](const QString& message) {
        failure = message;
        ended = 2;
    };
    Editor editor(callbacks.inputs, folder);
    editor.setCallbacks(callbacks);
    editor.start();
    waitFor([&] { return editor.loaded() || !editor.loadError().isEmpty(); });
    if (!editor.loaded()) {
        std::fprintf(stderr, "%s\n", qPrintable(editor.loadError()));
        return 2;
    }
    mark(editor);
    if (!editor.canSave()) return 2;  // refused: the sheet says why
    const Stopwatch stopwatch;
    editor.save();
    // The report comes from the save's worker, which posts the editor's own notice after it: the
    // loop wakes for that.
    waitFor([&] { return ended.load() != 0; });
    // The worker's last steps after its report end before the process does.
    parallel::backgroundPool()->waitForDone();
    if (ended == 2) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 2;
    }
    stopwatch.print();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return usage();
    const QString mode = args[1];
    const QString input = QFileInfo(args[2]).absoluteFilePath();

    if (mode == QLatin1String("preview")) {
        // What the preview worker does for the page shown: its own document, the page at 120 dpi.
        const Stopwatch stopwatch;
        const std::unique_ptr<Poppler::Document> document = pdf::loadRenderable(input);
        const std::unique_ptr<Poppler::Page> page(document ? document->page(args[3].toInt() - 1) : nullptr);
        if (!page) return 2;
        const QImage image = pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), 120);
        if (image.isNull()) return 2;
        stopwatch.print();
        return 0;
    }

    const QString folder = QFileInfo(args[3]).absoluteFilePath();
    if (mode == QLatin1String("fill")) {
        return timeSave<FormFillerEditor>(input, folder, [](FormFillerEditor& editor) {
            waitFor([&] { return editor.hasFields() || !editor.message().isEmpty(); });
            if (!editor.hasFields()) std::fprintf(stderr, "%s\n", qPrintable(editor.message()));
            const QVariantList rows = editor.fields();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                const QVariantMap row = rows[i].toMap();
                if (row.value(QStringLiteral("kind")).toString() == QLatin1String("text"))
                    editor.setText(int(i), QStringLiteral("Value ") + QString::number(i + 1));
                else if (row.value(QStringLiteral("kind")).toString() == QLatin1String("checkbox"))
                    editor.setOn(int(i), true);
            }
            editor.setFlatten(true);
        });
    }
    if (mode == QLatin1String("ink") && args.size() > 4) {
        return timeSave<AnnotateEditor>(input, folder, [&](AnnotateEditor& editor) {
            editor.setColorIndex(4);
            for (qsizetype i = 4; i < args.size(); ++i) {
                editor.setPageIndex(args[i].toInt() - 1);
                editor.addStroke(penStroke());
            }
            // The previews of the pages turned to end first, as they would while a person draws.
            bool shown = false;
            const QMetaObject::Connection connection =
                QObject::connect(&editor, &PdfEditor::pageImageChanged, [&] { shown = true; });
            waitFor([&] { return shown; });
            QObject::disconnect(connection);
        });
    }
    if (mode == QLatin1String("sign") && args.size() == 5) {
        return timeSave<SignatureEditor>(input, folder, [&](SignatureEditor& editor) {
            editor.setPadSize(QSizeF(600, 200));
            editor.addStroke(penStroke());
            editor.setPage(args[4].toInt());
        });
    }
    return usage();
}
