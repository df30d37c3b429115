// The text workbench in the window with a large paste, for workbench_bench.sh:
//   zintu_workbench_bench TOOL-ID MEGABYTES
// opens TOOL-ID's sheet, puts MEGABYTES of input on the clipboard (a compact JSON array for
// dev.json, log lines for any other tool), pastes it with Ctrl+V into the input pane, and prints
// the time from the paste to the first output drawn, the resident memory before, at the end and
// after the sheet closed, and the process's peak.

#include "app/AppController.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "framework/OperationRegistry.h"
#include "texttools/TextWorkbenchController.h"
#include "ui/Banners.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>

using namespace zintu;

namespace {

long residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? long(fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) >> 20) : -1;
}

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

QByteArray input(const QString& tool, qint64 bytes) {
    QByteArray text;
    text.reserve(bytes + 128);
    if (tool == QLatin1String("dev.json")) {
        text += '[';
        while (text.size() < bytes) text += R"({"id":12345,"name":"abcdef","tags":[1,2,3],"ok":true},)";
        text += "0]";
        return text;
    }
    for (qint64 n = 0; text.size() < bytes; ++n)
        text += "2026-12-14T02:00:00Z INFO request id=" + QByteArray::number(n) +
                " path=/api/items status=200 took=12ms\n";
    return text;
}

// Waits for `done`, drawing frames meanwhile, for at most ten minutes.
template <class Done>
bool waitFor(Done done) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.hasExpired(600000)) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    prepareWindowApplication();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s TOOL-ID MEGABYTES\n", argv[0]);
        return 2;
    }
    const QString tool = args[1];
    const qint64 bytes = qint64(args[2].toDouble() * 1024 * 1024);
    registerAllOperations();
    QQmlEngine engine;
    AppController controller(OperationRegistry::shared(), BannerCenter::shared());
    QQuickWindow* window = createMainWindow(engine, controller);
    if (!window) return 1;
    window->resize(1000, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(input(tool, bytes)));
    (void)window->grabWindow();
    const long before = residentMegabytes();

    controller.requestRun(tool);
    QPointer<texttools::TextWorkbenchController> c =
        qobject_cast<texttools::TextWorkbenchController*>(controller.editingEditor());
    if (!c) return 1;
    const auto pane = [&] {
        return window->contentItem()->findChild<QQuickItem*>(QStringLiteral("workbenchInput"));
    };
    if (!waitFor([&] { return pane() && pane()->hasActiveFocus() && !c->busy(); })) return 1;

    QElapsedTimer timer;
    timer.start();
    QTest::keySequence(window, QKeySequence::Paste);
    if (!waitFor([&] { return !c->input().isEmpty() && !c->busy(); })) return 1;
    (void)window->grabWindow();  // the first frame with the output
    const qint64 firstOutput = timer.elapsed();
    const long pasted = residentMegabytes();
    const bool ok = !c->hasError();

    controller.cancelEditing();
    if (!waitFor([&] { return c.isNull(); })) return 1;
    (void)window->grabWindow();
    const long closed = residentMegabytes();
    std::printf(
        "%-10s %6.1f MB  first output %7lld ms  RSS before %5ld MB, with output %5ld MB, after close "
        "%5ld MB, peak %5ld MB%s\n",
        qPrintable(tool), double(bytes) / (1024 * 1024), static_cast<long long>(firstOutput), before, pasted,
        closed, peakMegabytes(), ok ? "" : "  (the tool failed)");
    delete window;
    return 0;
}
