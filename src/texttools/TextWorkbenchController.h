#pragma once

#include "texttools/TextTool.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace zintu {
class BannerCenter;
class OutputWriter;
}  // namespace zintu

namespace zintu::texttools {

class TextWorkbenchController;

// The option controls of the open tool, with the current value of each.
class ToolControlModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workbench")
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        LabelRole,
        OptionsRole,
        LowRole,
        HighRole,
        PlaceholderRole,
        TextRole,
        CheckedRole,
        NumberRole
    };
    explicit ToolControlModel(TextWorkbenchController& owner);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void valueChanged(const std::string& key);

private:
    TextWorkbenchController& m_owner;
};

// One open text tool: the input, the options, the output or the error of the last run, and the
// actions of the sheet. Transforms run on a worker; a result that an input or option change has
// overtaken is dropped, and Copy and Save wait until the output matches what is on screen.
// Input and output are held here once; the panes show only their first lines, because laying out
// megabytes of text costs the window a thousand times their size.
class TextWorkbenchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a text tool")
    Q_PROPERTY(QString toolName READ toolName CONSTANT)
    Q_PROPERTY(QString toolIcon READ toolIcon CONSTANT)
    Q_PROPERTY(QString toolBlurb READ toolBlurb CONSTANT)
    Q_PROPERTY(QString inputPlaceholder READ inputPlaceholder CONSTANT)
    Q_PROPERTY(bool isGenerator READ isGenerator CONSTANT)
    Q_PROPERTY(bool hasSample READ hasSample CONSTANT)
    Q_PROPERTY(bool hasControls READ hasControls CONSTANT)
    Q_PROPERTY(ToolControlModel* controls READ controls CONSTANT)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QString inputDisplay READ inputDisplay NOTIFY inputChanged)
    Q_PROPERTY(QString inputNote READ inputNote NOTIFY inputChanged)
    Q_PROPERTY(bool inputShortened READ inputShortened NOTIFY inputChanged)
    Q_PROPERTY(QString output READ output NOTIFY resultChanged)
    Q_PROPERTY(QString outputDisplay READ outputDisplay NOTIFY resultChanged)
    Q_PROPERTY(QString outputNote READ outputNote NOTIFY resultChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY resultChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY resultChanged)
    Q_PROPERTY(QString stats READ stats NOTIFY resultChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY busyChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY busyChanged)
public:
    // Seeds bigger than this are refused: the workbench holds its text several times over.
    static constexpr qint64 kMaxSeedBytes = 16 * 1024 * 1024;
    // Typing is gathered for this long before the tool runs again.
    static constexpr int kTypingDelayMs = 150;
    // What a pane shows at most of a longer text.
    static constexpr qsizetype kDisplayLines = 1000;
    static constexpr qsizetype kDisplayChars = 64 * 1024;

    // The first lines of `text` a pane shows, and how many lines that is; the whole of a short text.
    struct Shown {
        QString text;
        qsizetype lines = 0;
        bool shortened = false;
    };
    static Shown shownPart(const QString& text);

    TextWorkbenchController(const TextTool& tool, const QString& seedPath, const QString& outputFolder,
                            BannerCenter& banners, QObject* parent = nullptr);
    ~TextWorkbenchController() override;

    // The first run, or the seed read that ends in one.
    void start();

    const TextTool& tool() const { return m_tool; }
    QString toolName() const;
    QString toolIcon() const;
    QString toolBlurb() const;
    QString inputPlaceholder() const;
    bool isGenerator() const { return m_tool.isGenerator; }
    bool hasSample() const { return !m_tool.sampleInput.empty(); }
    bool hasControls() const { return !m_tool.controls.empty(); }
    ToolControlModel* controls() { return &m_controls; }
    const ToolOptions& options() const { return m_options; }

    QString input() const { return m_input; }
    void setInput(const QString& text);
    // The part of the input the input pane shows; while it is shortened the pane is read-only.
    QString inputDisplay() const { return m_inputShown.text; }
    bool inputShortened() const { return m_inputShown.shortened; }
    QString inputNote() const;
    QString output() const { return m_output; }
    // The output pane's text: the error, or the first lines of the output.
    QString outputDisplay() const;
    QString outputNote() const;
    QString errorMessage() const { return m_error; }
    bool hasError() const { return !m_error.isEmpty(); }
    QString stats() const { return m_stats; }
    bool busy() const { return m_busy; }
    bool canCopy() const { return !m_busy && !m_output.isEmpty(); }
    bool canSave() const { return canCopy() && m_error.isEmpty(); }
    // Whether the input editor takes the focus when the sheet opens.
    Q_INVOKABLE bool wantsInputFocus() const { return m_wantsFocus; }

    Q_INVOKABLE void setOption(const QString& key, const QString& value);
    Q_INVOKABLE QString option(const QString& key) const;
    Q_INVOKABLE void clearInput();
    Q_INVOKABLE void paste();
    // The clipboard's text in place of the input's characters [start, end), as the input pane's
    // own paste would put it, without the pane laying it out first. Returns where the cursor goes.
    Q_INVOKABLE int pasteInto(int start, int end);
    Q_INVOKABLE void loadSample();
    Q_INVOKABLE void regenerate();
    Q_INVOKABLE void copyOutput();
    // Into the chosen output folder, or, without one, asks where (saveLocationWanted).
    Q_INVOKABLE void saveOutput();
    // Into exactly the file the person chose in the Save dialog, which asked before replacing one,
    // readable by this user alone. A failure says why in a banner.
    Q_INVOKABLE void saveTo(const QUrl& file);
    Q_INVOKABLE void done();

    // The input typed into a tool and not saved when its sheet closed, for its next opening in
    // this session; "" for none.
    static QString keptInput(const QString& toolId);

    // "<chars> chars · <lines> lines" of a successful output, or "" for none.
    static QString statsOf(const QString& output);

Q_SIGNALS:
    void inputChanged();
    void resultChanged();
    void busyChanged();
    // The output was written; the sheet stays open.
    void saved(const QList<QUrl>& urls);
    // No output folder is chosen: the view asks where, starting in `folder` with `suggestedName`,
    // a name free there now and not held back, so that keeping it writes exactly it.
    void saveLocationWanted(const QUrl& folder, const QString& suggestedName);
    void cancelled();
    // The seed read is over (read, refused or failed); tests wait for it.
    void seedFinished();

private:
    struct Result {
        QString output;
        QString error;
        QString stats;
    };
    struct Seed {
        bool tooLarge = false;
        std::optional<QString> text;
        QString notUtf8;  // why a file that is not UTF-8 is not, for the banner
    };

    void replaceInput(const QString& text);
    // Saves the output through the writer made, created as any editor creates a file (saveTo: over
    // the file the person agreed to replace, no more open than it was).
    void write(const std::function<OutputWriter()>& makeWriter);
    void recomputeNow();
    void setBusy(bool busy);
    void post(int style, const QString& message);
    static Result runTransform(Transform transform, const std::string& input, const ToolOptions& options);
    static Seed readSeed(const QString& path);

    const TextTool& m_tool;
    QString m_seedPath;
    QString m_outputFolder;
    BannerCenter& m_banners;
    ToolOptions m_options;
    ToolControlModel m_controls;
    QString m_input;
    Shown m_inputShown;
    // The input is the person's own (typed or pasted) and no save has written its output yet.
    bool m_inputUnsaved = false;
    QString m_output;
    Shown m_outputShown;
    QString m_error;
    QString m_stats;
    bool m_busy = false;
    bool m_wantsFocus = false;
    bool m_seeding = false;
    quint64 m_generation = 0;
    QTimer m_typing;
};

}  // namespace zintu::texttools
