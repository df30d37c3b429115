#pragma once

// A reader held to the budget of what it writes: every byte of its output, the files inside a
// folder output included, has to pass through a writer that counts it.

#include "OperationRuns.h"
#include "framework/OutputWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtTest>

#include <optional>

namespace zintu::testing {

// The bytes of an output: a file's, or those of every file in a folder.
inline qint64 outputBytes(const QString& path) {
    const QFileInfo info(path);
    if (!info.isDir()) return info.size();
    qint64 total = 0;
    QDirIterator files(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) total += QFileInfo(files.next()).size();
    return total;
}

// Runs T on `input` as it is, then with every budget capped one byte below what that wrote: the
// file must fail with "<name> expands too much to convert safely." and leave nothing beside what
// its folder held, and capped at exactly that it must be written again. A reader that writes any
// of its output past its writer's count gets through the lower cap. Check
// QTest::currentTestFailed() after it.
template <class T>
void expectOutputBudgetHeld(const QString& input, OperationConfig* config = nullptr) {
    const QDir folder = QFileInfo(input).dir();
    const auto listing = [&] {
        return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList before = listing();
    const auto uncapped = qScopeGuard([] { capOutputBudgets(std::nullopt); });

    const OperationResult first = runOperation<T>({input}, config);
    QVERIFY(first.failures.isEmpty());
    QCOMPARE(first.outputs.size(), 1);
    const QString made = first.outputs.front().path();
    const qint64 bytes = outputBytes(made);
    QVERIFY(bytes > 0);
    QVERIFY(QFileInfo(made).isDir() ? QDir(made).removeRecursively() : QFile::remove(made));

    capOutputBudgets(bytes - 1);
    QString refused;
    try {
        const OperationResult result = runOperation<T>({input}, config);
        if (!result.failures.isEmpty()) refused = result.failures.front().message;
    } catch (const OperationError& error) {
        refused = error.userMessage();
    }
    QCOMPARE(refused, QStringLiteral("Zintu can't run this on these files. ") + QFileInfo(input).fileName() +
                          QStringLiteral(" expands too much to convert safely."));
    QCOMPARE(listing(), before);

    capOutputBudgets(bytes);
    const OperationResult again = runOperation<T>({input}, config);
    QCOMPARE(again.outputs.size(), 1);
    QCOMPARE(outputBytes(again.outputs.front().path()), bytes);
}

}  // namespace zintu::testing
