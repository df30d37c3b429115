#pragma once

// Fake operations and a private environment shared by the window's test suites.

#include "framework/Operation.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtQml/qqmlregistration.h>

#include <sys/stat.h>

namespace zintu::testing {

// Settings and the private temporary folder in throwaway places, before anything reads them.
inline void isolateEnvironment(const QString& root) {
    QDir().mkpath(root + "/config");
    QDir().mkpath(root + "/runtime");
    ::chmod(QFile::encodeName(root + "/runtime").constData(), 0700);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    qputenv("ZINTU_REDUCE_MOTION", "1");
    qputenv("ZINTU_REDUCE_TRANSPARENCY", "0");
}

inline bool allPdf(const InputList& inputs) {
    return !inputs.isEmpty() && std::all_of(inputs.begin(), inputs.end(), [](const InputFile& f) {
        return f.contentType.conformsTo(UniformType::PDF);
    });
}

// Outputs named after the inputs with "-out" appended, nothing written.
class MakeOperation final : public Operation {
public:
    static OperationMetadata metadata() { return {"test.make", "Make", "doc.on.doc", OperationCategory::utility, {"produce"}}; }
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    OperationResult run(const InputList& inputs, OperationContext&) override {
        OperationResult result;
        for (const InputFile& f : inputs) result.outputs.append(OutputFile::primary(f.path() + "-out"));
        return result;
    }
};

class SummaryOperation final : public Operation {
public:
    static OperationMetadata metadata() { return {"test.summary", "Summarize", "doc.text", OperationCategory::utility, {}}; }
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    OperationResult run(const InputList& inputs, OperationContext&) override {
        return {{OutputFile::primary(inputs.first().path() + "-sum")}, QStringLiteral("All summed up."), {}};
    }
};

class NothingOperation final : public Operation {
public:
    static OperationMetadata metadata() { return {"test.nothing", "Inspect", "magnifyingglass", OperationCategory::utility, {}}; }
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    OperationResult run(const InputList&, OperationContext&) override { return {}; }
};

class FailuresOperation final : public Operation {
public:
    static OperationMetadata metadata() { return {"test.failures", "Partial", "doc", OperationCategory::utility, {}}; }
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    OperationResult run(const InputList& inputs, OperationContext&) override {
        return {{}, std::nullopt, {FileFailure{QUuid::createUuid(), inputs.first().fileName(), "Bad."}}};
    }
};

class ErrorOperation final : public Operation {
public:
    static OperationMetadata metadata() { return {"test.error", "Refuse", "doc", OperationCategory::utility, {}}; }
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    OperationResult run(const InputList&, OperationContext&) override {
        throw OperationError::unsupportedInput(QStringLiteral("Not this one."));
    }
};

class ThrowingOperation final : public Operation {
public:
    static OperationMetadata metadata() { return {"test.throws", "Crash", "doc", OperationCategory::utility, {}}; }
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    OperationResult run(const InputList&, OperationContext&) override { throw std::runtime_error("boom"); }
};

// Runs until cancelled, saying what it does.
class SlowOperation final : public Operation {
public:
    static OperationMetadata metadata() { return {"test.slow", "Slow", "timelapse", OperationCategory::utility, {}}; }
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    OperationResult run(const InputList&, OperationContext& context) override {
        context.setStatus(QStringLiteral("Working on it"));
        context.progress().setCompletedUnitCount(0);
        for (;;) {
            context.throwIfCancelled();
            QThread::msleep(5);
        }
    }
};

class PdfOnlyOperation final : public Operation {
public:
    static OperationMetadata metadata() { return {"test.pdf-only", "PDF Only", "doc.richtext", OperationCategory::pdf, {}}; }
    static bool canRun(const InputList& inputs) { return allPdf(inputs); }
    OperationResult run(const InputList&, OperationContext&) override { return {}; }
};

class TextToolOperation final : public TextWorkbenchOperation {
public:
    static OperationMetadata metadata() { return {"test.text", "Base64", "character.cursor.ibeam", OperationCategory::dev, {"encode"}}; }
    static bool canRun(const InputList&) { return true; }
};

class StampConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString label MEMBER label NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    QString label = QStringLiteral("default");
Q_SIGNALS:
    void changed();
};

// Configurable: its summary is the label it was run with.
class StampOperation final : public ConfigurableOperation {
public:
    using ConfigType = StampConfig;
    static OperationMetadata metadata() { return {"test.stamp", "Stamp & Seal", "seal", OperationCategory::utility, {}}; }
    static bool canRun(const InputList& inputs) { return !inputs.isEmpty(); }
    static std::unique_ptr<StampConfig> makeConfig(const InputList&) { return std::make_unique<StampConfig>(); }
    static QUrl configViewUrl() { return QUrl(QStringLiteral("qrc:/ZintuTest/StampConfigView.qml")); }
    using ConfigurableOperation::run;
    OperationResult run(const InputList&, OperationConfig& config, OperationContext&) override {
        return {{}, QStringLiteral("Stamped ") + static_cast<StampConfig&>(config).label + u'.', {}};
    }
};

inline void registerFakeOperations(OperationRegistry& registry) {
    registry.add<MakeOperation>();
    registry.add<SummaryOperation>();
    registry.add<NothingOperation>();
    registry.add<FailuresOperation>();
    registry.add<ErrorOperation>();
    registry.add<ThrowingOperation>();
    registry.add<SlowOperation>();
    registry.add<PdfOnlyOperation>();
    registry.add<TextToolOperation>();
    registry.add<StampOperation>();
}

}  // namespace zintu::testing
