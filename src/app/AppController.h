#pragma once

#include "app/CommandPalette.h"
#include "app/WindowModels.h"
#include "framework/EditorCallbacks.h"
#include "framework/OperationContext.h"
#include "framework/OperationRegistry.h"
#include "framework/OperationRunner.h"
#include "platform/Scanner.h"
#include "ui/Banners.h"
#include "ui/ProgressMirror.h"

#include <QtQml/qqmlregistration.h>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace zintu {

// The state and actions of the one window: the dropped files and the outputs, the configuration
// being edited or the editor that is open, the active run with its progress and status text, and
// where outputs go. The views show this state and report what the person does; every decision
// and every text on screen is made here.
class AppController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(FileListModel* files READ files CONSTANT)
    Q_PROPERTY(OutputListModel* outputs READ outputs CONSTANT)
    Q_PROPERTY(SuggestionModel* suggestions READ suggestions CONSTANT)
    Q_PROPERTY(CommandPaletteModel* palette READ palette CONSTANT)
    Q_PROPERTY(BannerModel* banners READ banners CONSTANT)
    Q_PROPERTY(bool hasFiles READ hasFiles NOTIFY filesChanged)
    Q_PROPERTY(bool isIngesting READ isIngesting NOTIFY ingestingChanged)
    Q_PROPERTY(QString fileCountText READ fileCountText NOTIFY filesChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setDropTargeted NOTIFY dropTargetedChanged)
    Q_PROPERTY(bool showFilePicker READ showFilePicker NOTIFY showFilePickerChanged)
    Q_PROPERTY(bool showOutputFolderPicker READ showOutputFolderPicker NOTIFY showOutputFolderPickerChanged)
    Q_PROPERTY(bool showPalette READ showPalette NOTIFY showPaletteChanged)
    Q_PROPERTY(bool isConfiguring READ isConfiguring NOTIFY configuringChanged)
    Q_PROPERTY(QString configuringTitle READ configuringTitle NOTIFY configuringChanged)
    Q_PROPERTY(QString configuringGlyph READ configuringGlyph NOTIFY configuringChanged)
    Q_PROPERTY(QUrl configuringViewUrl READ configuringViewUrl NOTIFY configuringChanged)
    Q_PROPERTY(QObject* configuringConfig READ configuringConfig NOTIFY configuringChanged)
    Q_PROPERTY(QStringList inputPaths READ inputPaths NOTIFY filesChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY editingChanged)
    Q_PROPERTY(QString editingTitle READ editingTitle NOTIFY editingChanged)
    Q_PROPERTY(QUrl editingViewUrl READ editingViewUrl NOTIFY editingChanged)
    Q_PROPERTY(QObject* editingEditor READ editingEditor NOTIFY editingChanged)
    Q_PROPERTY(QStringList editingInputPaths READ editingInputPaths NOTIFY editingChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(QString runningOperationName READ runningOperationName NOTIFY runningChanged)
    Q_PROPERTY(ProgressMirror* progressMirror READ progressMirror NOTIFY runningChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString outputDestinationLabel READ outputDestinationLabel NOTIFY outputFolderChanged)
    Q_PROPERTY(bool hasSavedOutputFolder READ hasSavedOutputFolder NOTIFY outputFolderChanged)
    Q_PROPERTY(QString outputFolderPath READ outputFolderPath NOTIFY outputFolderChanged)
    Q_PROPERTY(bool isAskingToStop READ isAskingToStop NOTIFY askingToStopChanged)
    Q_PROPERTY(QString stopQuestion READ stopQuestion CONSTANT)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY scanningChanged)
    Q_PROPERTY(QStringList scannerChoices READ scannerChoices NOTIFY scannerChoicesChanged)
public:
    AppController(OperationRegistry& registry, BannerCenter& banners, QObject* parent = nullptr);
    ~AppController() override;

    FileListModel* files() { return &m_files; }
    OutputListModel* outputs() { return &m_outputs; }
    SuggestionModel* suggestions() { return &m_suggestions; }
    CommandPaletteModel* palette() { return &m_palette; }
    BannerModel* banners() { return &m_bannerModel; }
    BannerCenter& bannerCenter() { return m_bannerCenter; }
    const InputList& droppedFiles() const { return m_files.files(); }

    bool hasFiles() const { return m_files.count() > 0; }
    QString fileCountText() const;
    bool isDropTargeted() const { return m_isDropTargeted; }
    void setDropTargeted(bool targeted);
    bool showFilePicker() const { return m_showFilePicker; }
    bool showOutputFolderPicker() const { return m_showOutputFolderPicker; }
    bool showPalette() const { return m_showPalette; }
    bool isConfiguring() const { return m_configuring.has_value(); }
    QString configuringTitle() const;
    QString configuringGlyph() const;
    QUrl configuringViewUrl() const;
    QObject* configuringConfig() const;
    const OperationType* configuringType() const { return m_configuring ? m_configuring->type : nullptr; }
    QStringList inputPaths() const;
    bool isEditing() const { return m_editing.has_value(); }
    QString editingTitle() const;
    QUrl editingViewUrl() const;
    // The object an editor's view is made with (its controller), when the operation makes one.
    QObject* editingEditor() const;
    QStringList editingInputPaths() const;
    const OperationType* editingType() const { return m_editing ? m_editing->type : nullptr; }
    bool isRunning() const { return m_isRunning; }
    QString runningOperationName() const { return m_runningOperationName; }
    ProgressMirror* progressMirror() const { return m_progressMirror.get(); }
    QString statusText() const { return m_statusText; }
    QString outputDestinationLabel() const { return m_outputDestinationLabel; }
    bool hasSavedOutputFolder() const;
    QString outputFolderPath() const;
    // True while the person is asked whether the running task may be stopped for Clear or quitting.
    bool isAskingToStop() const { return m_pendingStop != PendingStop::none; }
    static QString stopQuestion() { return QStringLiteral("A task is running. Stop it?"); }
    // The context of the active run, for tests and the hand-off; none outside a run.
    std::optional<OperationContext> activeContext() const { return m_activeContext; }

    // Adds files: folders are walked off the GUI thread, results applied in call order.
    Q_INVOKABLE void ingest(const QList<QUrl>& urls);
    // Files handed over from outside while the window is open: added like any others, but a panel
    // being filled in stays open with its values as long as its operation can run on the new list.
    void addHandedOver(const QList<QUrl>& urls);
    // A file picker's result.
    Q_INVOKABLE void filesPicked(const QList<QUrl>& urls) { ingest(urls); }
    Q_INVOKABLE void openFilePicker();
    Q_INVOKABLE void closeFilePicker();
    Q_INVOKABLE void openPalette();
    Q_INVOKABLE void closePalette();
    Q_INVOKABLE void requestRun(const QString& operationID);
    // With `askFirst`, an operation without settings waits in the configuration panel for Run too.
    void requestRun(const OperationType& type, const InputList& files, bool askFirst = false);
    Q_INVOKABLE void runConfigured();
    Q_INVOKABLE void cancelConfig();
    Q_INVOKABLE void cancelRun();
    // Empties the list; during a run it asks first, since the run's work would be lost.
    Q_INVOKABLE void clear();
    // Whether the window may close now; during a run it asks first and says no.
    Q_INVOKABLE bool mayClose();
    // The answers to the question: Stop ends the run and does what was asked, Keep Running nothing.
    Q_INVOKABLE void confirmStop();
    Q_INVOKABLE void keepRunning();
    Q_INVOKABLE void removeFile(const QString& fileID);
    Q_INVOKABLE void chooseOutputFolder();
    Q_INVOKABLE void closeOutputFolderPicker();
    Q_INVOKABLE void outputFolderChosen(const QUrl& folder);
    Q_INVOKABLE void resetOutputFolder();
    Q_INVOKABLE void produceOutputs(const QList<QUrl>& files);
    Q_INVOKABLE void editorCompleted(const QList<QUrl>& files);
    // An editor that stays open wrote `files`: they become the outputs, and a banner names where.
    Q_INVOKABLE void editorSaved(const QList<QUrl>& files);
    Q_INVOKABLE void cancelEditing();
    // What an editor's save reports through its EditorCallbacks, on this thread: the files are
    // listed and the editor that saved closes, if it is the one still open; a failure is posted.
    void editorSaveCompleted(const QUuid& editorId, const QStringList& paths);
    void editorSaveFailed(const QUuid& editorId, const QString& message);
    // A request from outside (a zintu: link): replace the files, then offer the operation on them.
    // Nothing runs until the person presses Run: a link can come from any web page or program.
    Q_INVOKABLE void handleRunRequest(const QString& operationID, const QList<QUrl>& urls);
    // "Check for Updates…": this program is updated by the package manager, never by itself.
    Q_INVOKABLE void checkForUpdates();
    // Ctrl+V outside text editing: files on the clipboard, else a pasted image.
    Q_INVOKABLE void paste();
    // Adds images that arrived without a file (paste): written to the private pasted folder.
    void ingestPastedImages(const QList<QImage>& images);
    // Both post an error banner when the desktop has nothing to do it with.
    Q_INVOKABLE void revealInFolder(const QStringList& paths);
    Q_INVOKABLE void openFile(const QString& path);

    // "Scan Document…": looks for scanners; with one, scans a page from it; with several, offers
    // them as `scannerChoices` for `scanWith`. The page arrives in the list as a scan delivery does.
    Q_INVOKABLE void scanDocument();
    Q_INVOKABLE void scanWith(int index);
    // The choice of scanner closed without one chosen.
    Q_INVOKABLE void closeScannerChoice();
    // From looking for scanners until the page is in the list or the scan failed.
    bool isScanning() const { return m_isScanning; }
    QStringList scannerChoices() const;

    // True while intake is walking folders; tests wait for it.
    bool isIngesting() const { return !m_intake.empty(); }

Q_SIGNALS:
    void filesChanged();
    void dropTargetedChanged();
    void showFilePickerChanged();
    void showOutputFolderPickerChanged();
    void showPaletteChanged();
    void configuringChanged();
    void editingChanged();
    void runningChanged();
    void statusTextChanged();
    void outputFolderChanged();
    void intakeFinished();
    void ingestingChanged();
    void scanningChanged();
    void scannerChoicesChanged();
    void runFinished();
    void askingToStopChanged();
    // The person agreed to stop the run to quit: the window closes now.
    void closeConfirmed();

private:
    struct Configuring {
        const OperationType* type;
        std::shared_ptr<OperationConfig> config;
    };
    struct Editing {
        const OperationType* type;
        InputList inputs;
        std::shared_ptr<QObject> editor{};
        QUuid id = QUuid::createUuid();
    };
    struct IntakeOutcome {
        InputList files;
        QList<FileFailure> refused;
    };
    struct Intake {
        QFutureWatcher<IntakeOutcome>* watcher = nullptr;
        bool done = false;
        IntakeOutcome outcome;
        QString nothingTaken;  // the banner when no file could be taken
        std::function<void(const InputList&)> apply;
    };

    enum class PendingStop { none, clear, quit };

    void post(BannerStyle style, const QString& message);
    // Saved files as the outputs, and a banner that says where, with Show in Folder.
    void listSaved(const QStringList& paths);
    // Warnings and errors are about the files listed and the operation chosen: when either
    // changes they no longer apply and leave.
    void retireListBanners();
    void clearNow();
    void setPendingStop(PendingStop pending);
    void setFiles(const InputList& files);
    void setOutputs(const QList<OutputFile>& outputs);
    void setConfiguring(std::optional<Configuring> configuring);
    void setEditing(std::optional<Editing> editing);
    EditorCallbacks callbacksFor(const Editing& editing);
    void setShowPalette(bool show);
    // `apply` gets the files taken in, never none: then `nothingTaken` is posted instead.
    void startIntake(const QList<QUrl>& urls, const QString& nothingTaken,
                     std::function<void(const InputList&)> apply);
    void drainIntake();
    // A run of `type` over `files`, with the configuration the panel edited or null for defaults.
    void startRun(const OperationType& type, const InputList& files, std::shared_ptr<OperationConfig> config);
    void runCompleted(const QString& title, const RunOutcome& outcome, const InputList& files,
                      const QString& outputDirectory);
    void finishRun();
    void pollStatus();
    void refreshOutputDestination();
    // Files a delivery wrote into a private folder go into the list; none written: `noneWritten`.
    void ingestWritten(const QStringList& paths, BannerStyle style, const QString& noneWritten);
    void setScanning(bool scanning);
    void startScan(const ScannerDevice& device);

    OperationRegistry& m_registry;
    BannerCenter& m_bannerCenter;
    FileListModel m_files;
    OutputListModel m_outputs;
    SuggestionModel m_suggestions;
    CommandPaletteModel m_palette;
    BannerModel m_bannerModel;

    bool m_isDropTargeted = false;
    bool m_showFilePicker = false;
    bool m_showOutputFolderPicker = false;
    bool m_showPalette = false;
    std::optional<Configuring> m_configuring;
    std::optional<Editing> m_editing;
    bool m_isRunning = false;
    QString m_runningOperationName;
    std::unique_ptr<ProgressMirror> m_progressMirror;
    std::optional<OperationContext> m_activeContext;
    std::shared_ptr<OperationConfig> m_runConfig;  // kept until the run ends, released on this thread
    // The panel a configured run came from, with the file list it was made for: a run that fails
    // puts it back with what was typed, unless the files or the panel changed meanwhile.
    std::optional<Configuring> m_runConfiguring;
    quint64 m_runFilesGeneration = 0;
    quint64 m_filesGeneration = 0;
    QString m_statusText;
    QTimer m_statusPoll;
    QFutureWatcher<RunOutcome>* m_runWatcher = nullptr;
    QString m_outputDestinationLabel;
    std::deque<std::shared_ptr<Intake>> m_intake;
    QList<QUuid> m_listBanners;
    PendingStop m_pendingStop = PendingStop::none;
    bool m_closeConfirmed = false;
    bool m_isScanning = false;
    QList<ScannerDevice> m_scannerChoices;
    QUuid m_scanBanner;
    // Set when the window goes: a scan still reading stops at its next chunk.
    std::shared_ptr<std::atomic_bool> m_scanStop = std::make_shared<std::atomic_bool>(false);
};

}  // namespace zintu
