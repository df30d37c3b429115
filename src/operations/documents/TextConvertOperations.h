/*
 * Declares two per-file text operations and the settings each takes, one choosing a character
 * encoding and the other a line end. A view reads and sets the choice as a label through
 * targetName, while process() reads the enum in target. The changed() signal tells bindings on
 * targetName to read it again.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

// The character encoding a text file is rewritten in; the label is shown and used in messages.
class EncodingConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString targetName READ targetName WRITE setTargetName NOTIFY changed)
    Q_PROPERTY(QStringList targetNames READ targetNames CONSTANT)
public:
    enum class Target { utf8, utf16, utf16le, utf16be, latin1, win1252, macRoman };
    using OperationConfig::OperationConfig;

    // Assigning this directly emits no changed(), so a binding on targetName would keep showing
    // the old label; setTargetName() does both.
    Target target = Target::utf8;

    static QString label(Target target);
    QString targetName() const { return label(target); }
    void setTargetName(const QString& name);
    // The property is declared CONSTANT, so QML does not watch it: the list must stay the same for
    // the object's life.
    QStringList targetNames() const;

Q_SIGNALS:
    void changed();
};

// The line end every line of a text file gets.
class LineEndingConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString targetName READ targetName WRITE setTargetName NOTIFY changed)
    Q_PROPERTY(QStringList targetNames READ targetNames CONSTANT)
public:
    enum class Target { lf, crlf, cr };
    using OperationConfig::OperationConfig;

    Target target = Target::lf;

    static QString label(Target target);
    QString targetName() const { return label(target); }
    // Takes a label, not an enumerator's name: "CRLF (Windows)" selects crlf, while "crlf" selects
    // nothing.
    void setTargetName(const QString& name);
    QStringList targetNames() const;

Q_SIGNALS:
    void changed();
};

class EncodingConvertOperation final : public ConfigurablePerFileOperationOf<EncodingConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const EncodingConvertConfig& config,
                       OperationContext& context) override;
};

class LineEndingOperation final : public ConfigurablePerFileOperationOf<LineEndingConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const LineEndingConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
