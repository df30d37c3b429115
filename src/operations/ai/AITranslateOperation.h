#pragma once

#include "framework/EditorCallbacks.h"
#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

namespace zintu {

class BannerCenter;
class OutputWriter;

// Translates a document's text, or text typed into its sheet, on this computer and saves the
// translation as a UTF-8 text file.
class AITranslateOperation final : public InteractiveOperation {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder);
};

// The Translate sheet's state and actions. The languages and the seed document's text are read on
// a worker as the sheet opens; each translation runs on a worker too, one at a time, and Stop ends
// its engine at once. Saves report through the editor's callbacks.
class TranslateEditor final : public QObject, public ReportingEditor {
    Q_OBJECT
    Q_INTERFACES(zintu::ReportingEditor)
    QML_ELEMENT
    QML_UNCREATABLE("Made by Translate")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // {code, name} of each target, sorted by name.
    Q_PROPERTY(QVariantList languages READ languages NOTIFY loadingChanged)
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QString output READ output NOTIFY outputChanged)
    // The source changed after the translation shown was made.
    Q_PROPERTY(bool stale READ stale NOTIFY outputChanged)
    // What the note beside "Translation" says of the text shown: that the source changed since, or
    // that it was in the target language already and is shown as it is; empty for neither.
    Q_PROPERTY(QString note READ note NOTIFY outputChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool canTranslate READ canTranslate NOTIFY workingChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    // The sentence of a failed translation.
    static QString failureText();

    TranslateEditor(const InputList& inputs, const QString& outputFolder, BannerCenter& banners,
                    const QString& localeLanguage, QObject* parent = nullptr);
    ~TranslateEditor() override;

    // Reads the languages, then the seed document's text; `loadingChanged` tells the end.
    void start();
    void setCallbacks(const EditorCallbacks& callbacks) override;

    QString title() const;
    QString icon() const;
    QString subtitle() const;
    bool loading() const { return m_loading; }
    QVariantList languages() const;
    QString target() const { return m_target; }
    void setTarget(const QString& code);
    QString input() const { return m_input; }
    void setInput(const QString& text);
    QString output() const { return m_output; }
    bool stale() const { return m_stale && !m_output.isEmpty(); }
    QString note() const;
    bool working() const { return m_working; }
    bool canTranslate() const { return !m_loading && !m_working && !m_input.isEmpty(); }
    bool saving() const { return m_saving; }

    Q_INVOKABLE void translate();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void copy();
    // Into the output folder, else next to the document; without either (typed text, or a
    // document whose folder can't take it) asks where with saveLocationWanted.
    Q_INVOKABLE void save();
    // Into exactly the file the person chose in the Save dialog, which asked before replacing one.
    Q_INVOKABLE void saveTo(const QUrl& file);
    Q_INVOKABLE void done() { Q_EMIT cancelled(); }

Q_SIGNALS:
    void loadingChanged();
    void targetChanged();
    void inputChanged();
    void outputChanged();
    void workingChanged();
    void savingChanged();
    // A translation ended: translated, failed or stopped.
    void translationEnded();
    // A save ended, written or not.
    void saveEnded();
    // Save has no folder to write into: the view asks where, starting in `folder` with
    // `suggestedName`, a name free there now and not held back.
    void saveLocationWanted(const QUrl& folder, const QString& suggestedName);
    void cancelled();

private:
    void write(const std::function<OutputWriter()>& makeWriter);

    EditorCallbacks m_callbacks;
    BannerCenter& m_banners;
    QString m_seedPath;
    QString m_sourceName;
    bool m_loading = false;
    QStringList m_pairs;
    QVariantList m_languages;
    QString m_target;
    QString m_input;
    QString m_output;
    bool m_stale = false;
    QString m_untranslatedIn;  // the language the text shown was in already; empty when translated
    bool m_working = false;
    bool m_saving = false;
    // The running translation's stop, shared with its worker.
    std::shared_ptr<std::atomic_bool> m_stop;
};

}  // namespace zintu
