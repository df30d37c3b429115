// Replays 1,000 typed queries of 1 to 12 characters against the palette over all 182 built-in
// operation titles (plus whatever is registered) and prints the recompute times' percentiles.
// Build with -DZINTU_BUILD_BENCH=ON; run build/bench/window/zintu_palette_bench.

#include "app/CommandPalette.h"
#include "app/Registration.h"
#include "framework/OperationRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

using namespace zintu;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    registerAllOperations();

    // Every canonical operation as a descriptor, so the bench sees the full catalogue even before
    // all families are built.
    std::deque<OperationType> types;
    QList<const OperationType*> ops = OperationRegistry::shared().operations();
    for (const OperationPlace& place : operationPlaces()) {
        if (place.type) continue;
        OperationType t;
        t.metadata.id = place.id;
        t.metadata.title = place.title;
        t.metadata.icon = QStringLiteral("doc");
        t.metadata.category = OperationCategory::utility;
        t.metadata.keywords = {place.id.section(u'.', 0, 0), place.id.section(u'.', 1)};
        t.metadata.accepts = {.maximum = 0};  // at least one input and at most none: never
        types.push_back(t);
        ops.append(&types.back());
    }

    QRandomGenerator rng(42);
    std::vector<double> micros;
    micros.reserve(1000);
    const QSet<QString> applicable{ops.first()->id()};
    for (int i = 0; i < 1000; ++i) {
        // A prefix of a title with a character dropped now and then, like a hurried typist.
        const QString title = ops[rng.bounded(int(ops.size()))]->title();
        const int length = 1 + rng.bounded(12);
        QString query;
        for (const QChar c : title) {
            if (query.size() >= length) break;
            if (rng.bounded(5) == 0) continue;
            query += c;
        }
        if (query.isEmpty()) query = QStringLiteral("x");
        QElapsedTimer timer;
        timer.start();
        const auto rows = paletteEntries(ops, applicable, query);
        micros.push_back(timer.nsecsElapsed() / 1000.0);
        if (rows.size() > ops.size()) return 1;
    }
    std::sort(micros.begin(), micros.end());
    const auto pct = [&](double p) { return micros[std::min(micros.size() - 1, size_t(p * micros.size()))]; };
    std::printf("operations %lld, queries %zu\n", static_cast<long long>(ops.size()), micros.size());
    std::printf("recompute p50 %.0f us, p90 %.0f us, p99 %.0f us, max %.0f us (budget p99 < 2000 us)\n",
                pct(0.5), pct(0.9), pct(0.99), micros.back());
    return pct(0.99) < 2000 ? 0 : 1;
}
