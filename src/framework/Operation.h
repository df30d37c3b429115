#pragma once

#include "framework/InputFile.h"
#include "framework/OperationCategory.h"
#include "framework/OperationContext.h"
#include "framework/Results.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <concepts>
#include <memory>
#include <type_traits>

namespace zintu {

struct OperationType;

// Everything the registry, the palette and the router know about an operation without making one.
struct OperationMetadata {
    QString id;     // family word, a dot, an action: "pdf.watermark"
    QString title;  // "Watermark PDF"
    QString icon;   // a symbol name that the icon catalog maps to a glyph
    OperationCategory category = OperationCategory::utility;
    QStringList keywords;
};

// Base of every configuration object. Objects, not values, so that the configuration view and
// the run share one instance and the view's edits reach the run.
class OperationConfig : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

// An operation: stateless, made fresh for every run (and shared by the concurrent per-file steps
// of that run, so the work keeps its state in locals). Each class also provides
//     static OperationMetadata metadata();
//     static bool canRun(const InputList& inputs);
// and, when configurable, static std::unique_ptr<Config> makeConfig(const InputList&) and
// static QUrl configViewUrl().
class Operation {
public:
    virtual ~Operation() = default;
    // Runs on a worker thread, never the GUI thread.
    virtual OperationResult run(const InputList& inputs, OperationContext& context) = 0;

    // The descriptor this instance was made from.
    const OperationType& type() const { return *m_type; }

private:
    friend struct OperationType;
    const OperationType* m_type = nullptr;
};

// Work done one input at a time by the batch runner.
class PerFileOperation : public Operation {
public:
    virtual OutputFile process(const InputFile& input, OperationContext& context) = 0;
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

// An operation the configuration panel edits a configuration for before it runs. A class
// that runs itself derives from this and names its configuration class as `ConfigType`.
class ConfigurableOperation : public Operation {
public:
    using Operation::run;
    // Without a configuration (headless runs): the defaults of makeConfig for these inputs.
    OperationResult run(const InputList& inputs, OperationContext& context) override;
    virtual OperationResult run(const InputList& inputs, OperationConfig& config, OperationContext& context) = 0;
};

// Configurable, done one input at a time by the batch runner. Independent of the configuration
// class so that callers can tell the kind apart; derive from ConfigurablePerFileOperation<Config>.
class ConfigurablePerFileOperationBase : public ConfigurableOperation {
public:
    using ConfigurableOperation::run;
    OperationResult run(const InputList& inputs, OperationConfig& config, OperationContext& context) override;

protected:
    // The text of the per-file failure when a configuration of another class arrives.
    virtual QString badConfigReason() const { return QStringLiteral("Bad config."); }
    virtual bool isOwnConfig(const OperationConfig& config) const = 0;
    virtual OutputFile processUntyped(const InputFile& input, const OperationConfig& config,
                                      OperationContext& context) = 0;
};

template <class Config>
class ConfigurablePerFileOperation : public ConfigurablePerFileOperationBase {
    static_assert(std::is_base_of_v<OperationConfig, Config>);

public:
    using ConfigType = Config;
    virtual OutputFile process(const InputFile& input, const Config& config, OperationContext& context) = 0;

protected:
    bool isOwnConfig(const OperationConfig& config) const final {
        return dynamic_cast<const Config*>(&config) != nullptr;
    }
    OutputFile processUntyped(const InputFile& input, const OperationConfig& config,
                              OperationContext& context) final {
        return process(input, static_cast<const Config&>(config), context);
    }
};

// An operation that opens an editor; it never runs without one.
class InteractiveOperation : public Operation {
public:
    // Always fails: "<title> is interactive."
    OperationResult run(const InputList& inputs, OperationContext& context) final;
};

// One of the text tools of the workbench.
class TextWorkbenchOperation : public InteractiveOperation {};

enum class OperationKind { Plain, PerFile, Configurable, ConfigurablePerFile, Interactive, TextTool };

// The descriptor the registry keeps for an operation class: its metadata, which interfaces it
// implements, a factory and, for configurable types, the default configuration and its view.
struct OperationType {
    OperationMetadata metadata;
    OperationKind kind = OperationKind::Plain;
    bool (*canRun)(const InputList&) = nullptr;
    std::unique_ptr<Operation> (*factory)() = nullptr;
    std::unique_ptr<OperationConfig> (*makeConfig)(const InputList&) = nullptr;  // configurable only
    bool (*isOwnConfig)(const QObject*) = nullptr;                               // configurable only
    QUrl viewUrl;  // the configuration view, or the editor of an interactive operation

    const QString& id() const { return metadata.id; }
    const QString& title() const { return metadata.title; }
    bool isConfigurable() const { return kind == OperationKind::Configurable || kind == OperationKind::ConfigurablePerFile; }
    bool isPerFile() const { return kind == OperationKind::PerFile || kind == OperationKind::ConfigurablePerFile; }
    bool isInteractive() const { return kind == OperationKind::Interactive || kind == OperationKind::TextTool; }
    bool isTextTool() const { return kind == OperationKind::TextTool; }

    std::unique_ptr<Operation> create() const {
        auto op = factory();
        op->m_type = this;
        return op;
    }

    // The descriptor of T, made once; its address is stable for the life of the process.
    template <class T>
    static const OperationType& of();
};

// The window's pending configuration: the object the configuration view edits and the run gets.
struct ConfiguringOperation {
    QUuid id = QUuid::createUuid();
    const OperationType* opType = nullptr;  // a configurable type
    std::shared_ptr<OperationConfig> config;
};

// The window's open editor and the inputs it was opened on.
struct EditingSession {
    QUuid id = QUuid::createUuid();
    const OperationType* opType = nullptr;  // an interactive type
    InputList inputs;
};

namespace detail {
template <class T>
concept HasViewUrl = requires { { T::viewUrl() } -> std::convertible_to<QUrl>; };

template <class T>
constexpr OperationKind kindOf() {
    if constexpr (std::is_base_of_v<TextWorkbenchOperation, T>) return OperationKind::TextTool;
    else if constexpr (std::is_base_of_v<InteractiveOperation, T>) return OperationKind::Interactive;
    else if constexpr (std::is_base_of_v<ConfigurablePerFileOperationBase, T>) return OperationKind::ConfigurablePerFile;
    else if constexpr (std::is_base_of_v<ConfigurableOperation, T>) return OperationKind::Configurable;
    else if constexpr (std::is_base_of_v<PerFileOperation, T>) return OperationKind::PerFile;
    else return OperationKind::Plain;
}
}  // namespace detail

template <class T>
const OperationType& OperationType::of() {
    static_assert(std::is_base_of_v<Operation, T>);
    static const OperationType type = [] {
        OperationType t;
        t.metadata = T::metadata();
        t.kind = detail::kindOf<T>();
        t.canRun = &T::canRun;
        t.factory = []() -> std::unique_ptr<Operation> { return std::make_unique<T>(); };
        if constexpr (std::is_base_of_v<ConfigurableOperation, T>) {
            using Config = typename T::ConfigType;
            t.makeConfig = [](const InputList& inputs) -> std::unique_ptr<OperationConfig> {
                return T::makeConfig(inputs);
            };
            t.isOwnConfig = [](const QObject* object) { return dynamic_cast<const Config*>(object) != nullptr; };
            t.viewUrl = T::configViewUrl();
        } else if constexpr (detail::HasViewUrl<T>) {
            t.viewUrl = T::viewUrl();
        }
        return t;
    }();
    return type;
}

}  // namespace zintu
