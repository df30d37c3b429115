/*
 * Gives the framework tests operations whose behaviour a test sets from outside. The tests name an
 * operation by its type and never hold an object of it, so the hooks are static members that
 * process, run or the descriptor's check read when called. A hook keeps its value from one test to
 * the next, so a test sets those it depends on before it starts a run.
 */
#pragma once

// Operations made for the framework tests: each one behaves in one way the runner must handle.

#include "framework/Operation.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <functional>

namespace zintu::testing {

// A per-file operation whose work for each file is whatever the test sets.
class ScriptedPerFileOperation final : public PerFileOperation {
public:
    // Empty until a test sets it, and calling it empty throws std::bad_function_call. With more
    // than one file at a time it runs on several threads at once, so whatever it captures needs
    // its own locking or atomics. Many tests capture locals by reference, so a later test must not
    // reuse what an earlier one left here.
    static inline std::function<FileResult(const InputFile&, OperationContext&)> work;
    static inline std::atomic<int> calls{0};

    static inline const OperationDescriptor descriptor{.id = QStringLiteral("test.scripted"),
                                                       .title = QStringLiteral("Scripted"),
                                                       .icon = QStringLiteral("gear"),
                                                       .category = OperationCategory::utility,
                                                       .keywords = {}};

    FileResult process(const InputFile& input, OperationContext& context) override {
        // Counted before the work, so a file that throws counts too: run one at a time, a.txt
        // passes, b.txt throws cancelled, and the count is 2.
        ++calls;
        return work(input, context);
    }
};

class LevelConfig : public OperationConfig {
    Q_OBJECT
public:
    // Not a multiple of ten, so a run that skipped makeConfig would show as /level/3.
    int level = 3;
};

class OtherConfig : public OperationConfig {
    Q_OBJECT
};

// Records the configuration level it ran with as the output's file name.
class LevelOperation final : public ConfigurablePerFileOperationOf<LevelConfig> {
public:
    static inline const OperationDescriptor descriptor{
        .id = QStringLiteral("test.level"),
        .title = QStringLiteral("Level"),
        .icon = QStringLiteral("slider.horizontal.3"),
        .category = OperationCategory::image,
        .keywords = {},
        .view = QUrl(QStringLiteral("qrc:/Test/LevelConfigView.qml"))};
    // Supplies the configuration when a run is given none: two inputs make level 20 and so the
    // path /level/20, while a configuration passed with level 7 gives /level/7.
    static std::unique_ptr<LevelConfig> makeConfig(const InputList& inputs) {
        auto config = std::make_unique<LevelConfig>();
        config->level = static_cast<int>(inputs.size()) * 10;
        return config;
    }

    FileResult process(const InputFile&, const LevelConfig& config, OperationContext&) override {
        return OutputFile::primary(QStringLiteral("/level/") + QString::number(config.level));
    }
};

class EditorOperation final : public InteractiveOperation {
public:
    static inline const OperationDescriptor descriptor{.id = QStringLiteral("test.editor"),
                                                       .title = QStringLiteral("Annotate Test"),
                                                       .icon = QStringLiteral("pencil"),
                                                       .category = OperationCategory::pdf,
                                                       .keywords = {},
                                                       .accepts = {.minimum = 0}};
};

// Accepts exactly the inputs its predicate likes; for the registry's ordering tests.
template <int N, OperationCategory Category = OperationCategory::utility>
class AcceptingOperation final : public Operation {
public:
    // Every pair of N and Category has a predicate of its own, so replacing it for 21 leaves 11
    // alone. The id comes from N only, so types used together need different numbers.
    static inline std::function<bool(const InputList&)> accepts = [](const InputList&) { return true; };

    // The check looks the predicate up at each call, so one assigned after the descriptor was
    // built still takes effect.
    static inline const OperationDescriptor descriptor{
        .id = QStringLiteral("test.accept") + QString::number(N),
        .title = QStringLiteral("test.accept") + QString::number(N),
        .icon = QStringLiteral("star"),
        .category = Category,
        .accepts = {.minimum = 0, .check = [](const InputList& inputs) { return accepts(inputs); }}};
    OperationResult run(const InputList&, OperationContext&) override { return {}; }
};

// Makes one output from all its inputs at once, as a merge does; what it does with the output's
// temporary before the commit is the test's.
class JoinOperation final : public Operation {
public:
    static inline std::function<void(OutputWriter&)> prepare = [](OutputWriter&) {};
    static inline OutputWriter::Kind kind = OutputWriter::Kind::File;

    static inline const OperationDescriptor descriptor{.id = QStringLiteral("test.join"),
                                                       .title = QStringLiteral("Join"),
                                                       .icon = QStringLiteral("link"),
                                                       .category = OperationCategory::utility,
                                                       .accepts = {.minimum = 0}};
    // Needs at least one input to run, as the first one decides the output folder; the minimum of
    // 0 lets canRun accept an empty list.
    OperationResult run(const InputList& inputs, OperationContext& context) override {
        OutputWriter writer(context.outputFolderFor(inputs.first()), QStringLiteral("joined"), {},
                            kind == OutputWriter::Kind::File ? QStringLiteral("txt") : QString(), kind);
        // Comes before the commit so that a mode set here on the temporary is still subject to the
        // permission ceiling: 0666 on an output of a 0600 input ends as 0600.
        prepare(writer);
        return {{OutputFile::primary(writer.commit())}, {}, {}};
    }
};

}  // namespace zintu::testing
