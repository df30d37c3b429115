#pragma once

#include "framework/InputFile.h"
#include "framework/InputRule.h"
#include "framework/OperationCategory.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/Results.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <concepts>
#include <memory>
#include <type_traits>
#include <vector>

namespace zintu {

struct OperationType;

// Everything the registry, the palette and the router know about an operation without making one.
// Each operation class defines its own as `descriptor` (with ZINTU_OPERATION); nothing else about
// the operation is written down anywhere.
struct OperationDescriptor {
    QString id{};     // family word, a dot, an action: "pdf.watermark"
    QString title{};  // "Watermark PDF"
    QString icon{};   // a symbol name that the icon catalog maps to a glyph
    OperationCategory category = OperationCategory::utility;
    QStringList keywords{};
    Accepts accepts{};  // the inputs it takes, as data: answered without loading the family
    // The configuration view (configurable types) or the editor (interactive types): ZINTU_VIEW("Name").
    QUrl view{};
    // Why a configuration of another class is refused.
    QString badConfigReason = QStringLiteral("Bad config.");
};

// Base of every configuration object. Objects, not values, so that the configuration view and
// the run share one instance and the view's edits reach the run.
class OperationConfig : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

// An operation: stateless, made fresh for every run (and shared by the concurrent per-file steps
// of that run, so the work keeps its state in locals, apart from what a configurable per-file
// operation sets up for its files in prepareFiles). Each class also has
//     static const OperationDescriptor descriptor;
// and a configurable one may have static std::unique_ptr<Config> makeConfig(const InputList&) when
// its defaults depend on the inputs.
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
    virtual FileResult process(const InputFile& input, OperationContext& context) = 0;
    OperationResult run(const InputList& inputs, OperationContext& context) final;

protected:
    // The run's summary once its files left items out or carried notes (OperationRunner::runPerFile).
    virtual void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                           const QStringList& notes) const;
};

// An operation the configuration panel edits a configuration for before it runs. Operations
// derive from ConfigurableOperationOf<Config> or ConfigurablePerFileOperationOf<Config>; this
// untyped face is what the runner calls.
class ConfigurableOperation : public Operation {
public:
    // Without a configuration (headless runs): the type's default configuration for these inputs.
    OperationResult run(const InputList& inputs, OperationContext& context) final;
    // A configuration of another class is refused with the descriptor's badConfigReason.
    virtual OperationResult runWithConfig(const InputList& inputs, OperationConfig& config,
                                          OperationContext& context) = 0;
};

// Configurable, run once over all inputs.
template <class Config>
class ConfigurableOperationOf : public ConfigurableOperation {
    static_assert(std::is_base_of_v<OperationConfig, Config>);

public:
    using ConfigType = Config;
    using ConfigurableOperation::run;
    virtual OperationResult run(const InputList& inputs, Config& config, OperationContext& context) = 0;

    OperationResult runWithConfig(const InputList& inputs, OperationConfig& config,
                                  OperationContext& context) final {
        auto* own = qobject_cast<Config*>(&config);
        if (!own) throwBadConfig();
        return run(inputs, *own, context);
    }

private:
    [[noreturn]] void throwBadConfig() const;
};

// Configurable, done one input at a time by the batch runner. A configuration of another class
// fails each file, not the run.
class ConfigurablePerFileOperationBase : public ConfigurableOperation {
public:
    OperationResult runWithConfig(const InputList& inputs, OperationConfig& config,
                                  OperationContext& context) final;

protected:
    virtual bool isOwnConfig(const OperationConfig& config) const = 0;
    // As PerFileOperation::summarize.
    virtual void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                           const QStringList& notes) const;
    virtual FileResult processUntyped(const InputFile& input, const OperationConfig& config,
                                      OperationContext& context) = 0;
    // Before the first file's step, with every input in its order and the run's context: work the
    // files share (one helper process converting many of them) is set up here, held by the
    // operation for this run only and safe to use from the concurrent steps. finishFiles drops it
    // once the last step has ended, also when the run failed or was cancelled.
    virtual void prepareFiles(const InputList&, const OperationConfig&, OperationContext&) {}
    virtual void finishFiles() {}
};

template <class Config>
class ConfigurablePerFileOperationOf : public ConfigurablePerFileOperationBase {
    static_assert(std::is_base_of_v<OperationConfig, Config>);

public:
    using ConfigType = Config;
    virtual FileResult process(const InputFile& input, const Config& config, OperationContext& context) = 0;

protected:
    bool isOwnConfig(const OperationConfig& config) const final {
        return qobject_cast<const Config*>(&config) != nullptr;
    }
    FileResult processUntyped(const InputFile& input, const OperationConfig& config,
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

class OperationFamily;

// The descriptor the registry keeps for an operation: its metadata, which interfaces it
// implements, and the code behind it. A type made from its class (OperationType::of) holds that
// code itself; a type read from a family's metadata holds only the data, and its family is loaded
// the first time code is asked for (making an operation, a configuration or an editor, or a
// check of the inputs that is not data).
struct OperationType {
    OperationDescriptor metadata;
    OperationKind kind = OperationKind::Plain;
    // Interactive types with an editor of their own (makeEditor below makes it).
    bool hasEditor = false;
    // Whether the inputs check holds more than the data of metadata.accepts.
    bool hasCheck = false;

    struct Code {
        std::unique_ptr<Operation> (*factory)() = nullptr;
        std::unique_ptr<OperationConfig> (*makeConfig)(const InputList&) = nullptr;  // configurable only
        std::unique_ptr<QObject> (*makeEditor)(const InputList&, const QString& outputFolder) = nullptr;
    };
    Code code{};
    // Set for a type read from a family's metadata, together with the class name it has there.
    const OperationFamily* family = nullptr;
    QString className{};

    const QString& id() const { return metadata.id; }
    const QString& title() const { return metadata.title; }
    bool canRun(const InputList& inputs) const;
    const QUrl& viewUrl() const { return metadata.view; }
    bool isConfigurable() const {
        return kind == OperationKind::Configurable || kind == OperationKind::ConfigurablePerFile;
    }
    bool isPerFile() const {
        return kind == OperationKind::PerFile || kind == OperationKind::ConfigurablePerFile;
    }
    bool isInteractive() const {
        return kind == OperationKind::Interactive || kind == OperationKind::TextTool;
    }
    bool isTextTool() const { return kind == OperationKind::TextTool; }

    // A new operation of this type. Throws OperationError engineFailed when its family can't be
    // loaded.
    std::unique_ptr<Operation> create() const;
    // The default configuration for these inputs (configurable types; null for the others).
    std::unique_ptr<OperationConfig> makeConfig(const InputList& inputs) const;
    // The object an interactive type's view is made with, for these inputs and the chosen output
    // folder ("" when outputs go next to the inputs); null when the type has no editor.
    std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder) const;

    // The type that holds the code: this one, or the one of the loaded family. Throws
    // OperationError engineFailed when the family can't be loaded.
    const OperationType& implementation() const;

    // The descriptor of T, made once; its address is stable for the life of the process.
    template <class T>
    static const OperationType& of();
};

// Lists Class among the classes of the library it is compiled into, by the name its family's
// metadata gives it. ZINTU_OPERATION does it together with the class's descriptor.
#define ZINTU_LIST_OPERATION(Class)                         \
    [[maybe_unused]] static const bool zintuListed##Class = \
        ::zintu::detail::libraryOperations().add(#Class, &::zintu::OperationType::of<Class>)

// Defines T's descriptor and lists T among the classes of the library it is compiled into:
//     ZINTU_OPERATION(ImageResizeOperation){.id = ..., .title = ..., .accepts = ...};
#define ZINTU_OPERATION(Class)   \
    ZINTU_LIST_OPERATION(Class); \
    const ::zintu::OperationDescriptor Class::descriptor

// The URL of a view of the family the calling code belongs to: ZINTU_VIEW("ImageResizeConfigView").
#define ZINTU_VIEW(name) QUrl(QStringLiteral(ZINTU_QML_PREFIX name ".qml"))

// The operation classes compiled into one library, in the order its static initialisers ran:
// what a family's library tells the program about itself (see OperationFamily.h).
class LibraryOperations {
public:
    struct Entry {
        const char* className;
        const OperationType& (*type)();
    };
    bool add(const char* className, const OperationType& (*type)()) {
        m_entries.push_back({className, type});
        return true;
    }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

namespace detail {
// Hidden, so that every shared object (each family's library, a test program) has a list of its
// own instead of one the dynamic linker would merge.
[[gnu::visibility("hidden")]] inline LibraryOperations& libraryOperations() {
    static LibraryOperations list;
    return list;
}
}  // namespace detail

namespace detail {
template <class T>
concept MakesOwnConfig = requires(const InputList& inputs) {
    T::makeConfig(inputs);
};

template <class T>
concept MakesEditor = requires(const InputList& inputs, const QString& folder) {
    { T::makeEditor(inputs, folder) } -> std::convertible_to<std::unique_ptr<QObject>>;
};

template <class T>
constexpr OperationKind kindOf() {
    if constexpr (std::is_base_of_v<TextWorkbenchOperation, T>)
        return OperationKind::TextTool;
    else if constexpr (std::is_base_of_v<InteractiveOperation, T>)
        return OperationKind::Interactive;
    else if constexpr (std::is_base_of_v<ConfigurablePerFileOperationBase, T>)
        return OperationKind::ConfigurablePerFile;
    else if constexpr (std::is_base_of_v<ConfigurableOperation, T>)
        return OperationKind::Configurable;
    else if constexpr (std::is_base_of_v<PerFileOperation, T>)
        return OperationKind::PerFile;
    else
        return OperationKind::Plain;
}
}  // namespace detail

template <class T>
const OperationType& OperationType::of() {
    static_assert(std::is_base_of_v<Operation, T>);
    static const OperationType type = [] {
        OperationType t;
        t.metadata = T::descriptor;
        t.kind = detail::kindOf<T>();
        t.hasCheck = t.metadata.accepts.check != nullptr;
        t.code.factory = []() -> std::unique_ptr<Operation> { return std::make_unique<T>(); };
        if constexpr (std::is_base_of_v<ConfigurableOperation, T>) {
            using Config = typename T::ConfigType;
            t.code.makeConfig = [](const InputList& inputs) -> std::unique_ptr<OperationConfig> {
                if constexpr (detail::MakesOwnConfig<T>)
                    return T::makeConfig(inputs);
                else
                    return std::make_unique<Config>();
            };
        }
        if constexpr (detail::MakesEditor<T>) {
            t.hasEditor = true;
            t.code.makeEditor = [](const InputList& inputs,
                                   const QString& folder) -> std::unique_ptr<QObject> {
                return T::makeEditor(inputs, folder);
            };
        }
        return t;
    }();
    return type;
}

template <class Config>
void ConfigurableOperationOf<Config>::throwBadConfig() const {
    throw OperationError::unsupportedInput(type().metadata.badConfigReason);
}

}  // namespace zintu
