/*
 * Holds the state behind the window (listed files, outputs, open settings panel, open editor,
 * current run) and changes it as the person acts. Files come in through startIntake, which reads
 * them on a worker, and drainIntake, which applies them in the order asked for. requestRun then
 * opens an editor or a panel or starts the run; startRun hands the work over, runCompleted turns
 * its outcome into outputs and a banner, and finishRun clears the run's state. Slow work reports
 * back through watchers or queued calls, and its workers are given copies or shared holders
 * instead of the controller itself.
 */
#include "app/AppController.h"

#include "app/Delivery.h"
#include "app/ScreenWords.h"
#include "framework/DisplayText.h"
#include "framework/InputRefusal.h"
#include "framework/OperationError.h"
#include "framework/OutputFolder.h"
#include "platform/LocalNames.h"
#include "platform/TempFolders.h"
#include "platform/desktop/DesktopServices.h"
#include "ui/IconCatalog.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include "framework/Parallel.h"

namespace zintu {

namespace {

// Milliseconds between two reads of the run's status text; 120 gives about eight reads a second.
constexpr int kStatusPollMs = 120;
// A note on something under way stays until that is over, when it is taken away; the delay only
// bounds how long it could outlive a search or a scan that never ended.
constexpr double kWhileUnderWay = 600;

// The folder that took outputs made from files the private folder keeps only for a day (pasted
// pictures, scanned pages), which no one would look for there; empty when the run put none there.
QString keptFolderOf(const InputList& files, const QString& outputDirectory,
                     const QList<OutputFile>& outputs) {
    // With an output folder set, or with nothing written, there is no other folder to point out.
    if (!outputDirectory.isEmpty() || outputs.isEmpty()) return {};
    // One such input is enough to go on. The outputs are then judged by their folder, not matched
    // to the input they came from.
    if (std::none_of(files.begin(), files.end(), [](const InputFile& f) { return isSweptByZintu(f.path()); }))
        return {};
    const QString documents = documentsFolder();
    if (documents.isEmpty()) return {};
    // Both sides are compared as absolute path strings. With "/home/a/Documents", an output
    // "/home/a/Documents/x.pdf" counts, while "/home/a/Documents/sub/x.pdf" does not.
    const QString kept = QFileInfo(documents).absoluteFilePath();
    const bool any = std::any_of(outputs.begin(), outputs.end(), [&](const OutputFile& o) {
        return QFileInfo(o.path()).absolutePath() == kept;
    });
    return any ? kept : QString();
}

// Ids are compared in the form without braces. An id that matches nothing, or is written with
// braces, gives back the whole list in its old order.
InputList filesWithout(const InputList& files, const QString& id) {
    InputList kept;
    for (const InputFile& f : files)
        if (f.id.toString(QUuid::WithoutBraces) != id) kept.append(f);
    return kept;
}

}  // namespace

AppController::AppController(OperationRegistry& registry, BannerCenter& banners, QObject* parent)
    : QObject(parent), m_registry(registry), m_bannerCenter(banners), m_bannerModel(banners) {
    m_palette.setOperations(m_registry.operations());
    connect(&m_palette, &CommandPaletteModel::closeRequested, this, &AppController::closePalette);
    // Just the id is passed on, so the operation runs on whatever files are listed at that moment.
    connect(&m_palette, &CommandPaletteModel::runRequested, this,
            [this](const QString& id) { requestRun(id); });
    m_statusPoll.setInterval(kStatusPollMs);
    connect(&m_statusPoll, &QTimer::timeout, this, &AppController::pollStatus);
    refreshOutputDestination();
    // No file is listed yet, so the suggestions begin with the operations that apply to an empty
    // list.
    m_suggestions.setOperations(m_registry.applicableOperations({}));
}

// Work on other threads may outlast this object. It is told to stop, not waited for, and the
// handlers that capture `this` are disconnected so that none runs on a controller being destroyed.
AppController::~AppController() {
    // A run still going is asked to stop; its result reaches nobody.
    if (m_activeContext) m_activeContext->runProgress()->cancel();
    // The scan's worker shares ownership of this flag, so it can still read it after the
    // controller has gone.
    m_scanStop->store(true);
    if (m_runWatcher) m_runWatcher->disconnect(this);
    for (const auto& intake : m_intake)
        if (intake->watcher) intake->watcher->disconnect(this);
}

void AppController::post(BannerStyle style, const QString& message) {
    const Banner banner(style, message);
    // Remembered so that retireListBanners can take them away once the files or the panel they
    // speak of change. Info and success banners simply run out.
    if (style == BannerStyle::warning || style == BannerStyle::error) m_listBanners.append(banner.id);
    m_bannerCenter.post(banner, 6.0);
}

void AppController::retireListBanners() {
    // The exchange empties the member before the first dismissal, so nothing a dismissal sets off
    // can alter the list being walked.
    for (const QUuid& id : std::exchange(m_listBanners, {})) m_bannerCenter.dismiss(id);
}

QString AppController::fileCountText() const {
    const int n = m_files.count();
    return QString::number(n) + QStringLiteral(" FILE") + (n == 1 ? QString() : QStringLiteral("S"));
}

void AppController::setDropTargeted(bool targeted) {
    if (targeted == m_isDropTargeted) return;
    m_isDropTargeted = targeted;
    Q_EMIT dropTargetedChanged();
}

QString AppController::configuringTitle() const {
    return m_configuring ? m_configuring->type->title() : QString();
}
QString AppController::configuringGlyph() const {
    return m_configuring ? IconCatalog::glyph(m_configuring->type->metadata.icon) : QString();
}
QUrl AppController::configuringViewUrl() const {
    return m_configuring ? m_configuring->type->viewUrl() : QUrl();
}
// Null also while a panel is open for an operation without settings, which requestRun opens with
// no config when it is told to ask first.
QObject* AppController::configuringConfig() const {
    return m_configuring ? m_configuring->config.get() : nullptr;
}

QStringList AppController::inputPaths() const {
    // Those the operation on show takes: a package of a dropped folder it sets aside is none.
    const InputList& files = m_files.files();
    QStringList paths;
    for (const InputFile& f : m_configuring ? m_configuring->type->metadata.accepts.taken(files) : files)
        paths.append(f.path());
    return paths;
}

QString AppController::editingTitle() const { return m_editing ? m_editing->type->title() : QString(); }
QUrl AppController::editingViewUrl() const { return m_editing ? m_editing->type->viewUrl() : QUrl(); }
QObject* AppController::editingEditor() const { return m_editing ? m_editing->editor.get() : nullptr; }
// These are the files the editor was opened with. Later changes to the window's list do not alter
// them.
QStringList AppController::editingInputPaths() const {
    QStringList paths;
    if (m_editing)
        for (const InputFile& f : m_editing->inputs) paths.append(f.path());
    return paths;
}

bool AppController::hasSavedOutputFolder() const { return savedOutputDirectory().has_value(); }
QString AppController::outputFolderPath() const { return savedOutputDirectory().value_or(QString()); }

// ---- state changes

void AppController::setFiles(const InputList& files) {
    // A caller with a warning about the new list must post it after this call, or it is retired
    // here together with the old ones.
    retireListBanners();
    // Each call counts, even one that sets the same files. runCompleted compares the number to
    // learn whether the list was touched during the run.
    ++m_filesGeneration;
    m_files.setFiles(files);
    m_suggestions.setOperations(m_registry.applicableOperations(files));
    m_palette.setInputs(files);
    // Emitted last, so that a listener finds the list, the suggestions and the palette already in
    // step.
    Q_EMIT filesChanged();
}

void AppController::setOutputs(const QList<OutputFile>& outputs) {
    // Clearing what is already empty is skipped. A list with entries is passed on even when it
    // equals the one shown.
    if (outputs.isEmpty() && m_outputs.count() == 0) return;
    m_outputs.setOutputs(outputs);
}

void AppController::setConfiguring(std::optional<Configuring> configuring) {
    if (!configuring && !m_configuring) return;
    // Banners go when another operation's panel opens, or a panel opens where there was none;
    // closing one leaves them. An error posted before its panel is reopened would be lost here,
    // which fixes the order in runCompleted.
    if (configuring && (!m_configuring || m_configuring->type != configuring->type)) retireListBanners();
    m_configuring = std::move(configuring);
    Q_EMIT configuringChanged();
}

void AppController::setEditing(std::optional<Editing> editing) {
    if (!editing && !m_editing) return;
    if (editing) retireListBanners();
    // An operation can be interactive without an editor object. m_editing is then still set, and
    // editingEditor() returns null.
    if (editing && editing->type->hasEditor) {
        // Made before m_editing is touched: when it cannot be made, the function returns and
        // whatever was open before stays open.
        std::unique_ptr<QObject> editor;
        try {
            editor = editing->type->makeEditor(editing->inputs, savedOutputDirectory().value_or(QString()));
        } catch (const OperationError& error) {
            // Its family could not be loaded: nothing to open.
            post(BannerStyle::error, error.userMessage());
            return;
        }
        // Its saves report here, by this editor's id, also after it has been closed.
        if (auto* reporting = qobject_cast<ReportingEditor*>(editor.get()))
            reporting->setCallbacks(callbacksFor(*editing));
        // Deleted through the event loop: its view may still be bound to it while it goes.
        editing->editor.reset(editor.release(), [](QObject* editor) {
            if (editor) editor->deleteLater();
        });
    }
    m_editing = std::move(editing);
    Q_EMIT editingChanged();
}

EditorCallbacks AppController::callbacksFor(const Editing& editing) {
    EditorCallbacks callbacks;
    callbacks.editorId = editing.id;
    callbacks.inputs = editing.inputs;
    // Read once, as the editor opens. A folder chosen later does not change the one in these
    // callbacks.
    callbacks.outputFolder = savedOutputDirectory().value_or(QString());
    // A save may end on a worker, and after its editor or the whole window has gone.
    const QPointer<AppController> self(this);
    const QUuid id = editing.id;
    // Queued to the application object because the controller may be gone by then. The pointer is
    // tested inside the queued call, on the application's thread, and not on the worker that
    // finished the save.
    callbacks.complete = [self, id](const QStringList& paths) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, paths] {
                if (self) self->editorSaveCompleted(id, paths);
            },
            Qt::QueuedConnection);
    };
    callbacks.fail = [self, id](const QString& message) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, message] {
                if (self) self->editorSaveFailed(id, message);
            },
            Qt::QueuedConnection);
    };
    return callbacks;
}

void AppController::setShowPalette(bool show) {
    if (show == m_showPalette) return;
    // Reset on opening and ahead of the signal, so the view that the signal brings up finds the
    // palette already reset.
    if (show) m_palette.reset();
    m_showPalette = show;
    Q_EMIT showPaletteChanged();
}

void AppController::openFilePicker() {
    if (m_showFilePicker) return;
    m_showFilePicker = true;
    Q_EMIT showFilePickerChanged();
}

void AppController::closeFilePicker() {
    if (!m_showFilePicker) return;
    m_showFilePicker = false;
    Q_EMIT showFilePickerChanged();
}

void AppController::openPalette() { setShowPalette(true); }
void AppController::closePalette() { setShowPalette(false); }

void AppController::chooseOutputFolder() {
    if (m_showOutputFolderPicker) return;
    m_showOutputFolderPicker = true;
    Q_EMIT showOutputFolderPickerChanged();
}

void AppController::closeOutputFolderPicker() {
    if (!m_showOutputFolderPicker) return;
    m_showOutputFolderPicker = false;
    Q_EMIT showOutputFolderPickerChanged();
}

// ---- intake

void AppController::startIntake(const QList<QUrl>& urls, const QString& nothingTaken,
                                std::function<void(const InputList&)> apply) {
    // One request's record, shared by the queue and the handler below. It joins the queue at once,
    // so its place depends on when it was asked for and not on when its walk ends.
    auto intake = std::make_shared<Intake>();
    intake->nothingTaken = nothingTaken;
    intake->apply = std::move(apply);
    intake->watcher = new QFutureWatcher<IntakeOutcome>(this);
    m_intake.push_back(intake);
    // Signalled when the queue goes from empty to one entry; drainIntake signals again when it is
    // empty. Requests in between cause no further change.
    if (m_intake.size() == 1) Q_EMIT ingestingChanged();
    // Connected before the future is set, so that a walk which ends at once is not missed.
    connect(intake->watcher, &QFutureWatcher<IntakeOutcome>::finished, this, [this, intake] {
        intake->outcome = intake->watcher->result();
        intake->done = true;
        intake->watcher->deleteLater();
        // Null tells the destructor that this request has no watcher left to disconnect.
        intake->watcher = nullptr;
        drainIntake();
    });
    // Walking a large folder and reading each file's type must not stall the window.
    intake->watcher->setFuture(parallel::background([urls] {
        IntakeOutcome outcome;
        outcome.files = makeInputFiles(urls, &outcome.refused);
        // The window lists and offers operations by every file's type: learn them here, where
        // reading a file's bytes stalls nothing.
        for (const InputFile& file : outcome.files) file.contentType();
        return outcome;
    }));
}

// Called after each walk that ends. If B ends before the earlier A, the front of the queue is not
// done, so nothing happens; when A ends, A and then B are applied in the same call.
void AppController::drainIntake() {
    // Results are applied in the order the requests came, whatever order the walks finish in.
    while (!m_intake.empty() && m_intake.front()->done) {
        // Taken off the queue before it is applied, because applying emits signals and whatever
        // they set off should not meet this request again. The local pointer keeps the record
        // alive meanwhile.
        const std::shared_ptr<Intake> intake = m_intake.front();
        m_intake.pop_front();
        // Whatever could not be taken is named, so that nothing dropped goes missing unnoticed;
        // when nothing could, the reason follows the usual sentence.
        const QString leftOut = refusedInputsSummary(intake->outcome.refused);
        // `apply` is not called here, so the list, the outputs and an open panel stay as they
        // were.
        if (intake->outcome.files.isEmpty()) {
            post(BannerStyle::warning,
                 leftOut.isEmpty() ? intake->nothingTaken : intake->nothingTaken + u' ' + leftOut);
            continue;
        }
        intake->apply(intake->outcome.files);
        // After the list changed: the change retires the banners about the list before it.
        if (!leftOut.isEmpty()) post(BannerStyle::warning, leftOut);
    }
    // Not reached while an earlier request is still being read, so intakeFinished means that every
    // request made so far has been dealt with.
    if (m_intake.empty()) {
        Q_EMIT ingestingChanged();
        Q_EMIT intakeFinished();
    }
}

void AppController::ingest(const QList<QUrl>& urls) {
    startIntake(urls, QStringLiteral("Nothing to ingest."), [this](const InputList& made) {
        // The list is read when the result is applied and not when the request was made, so two
        // drops in quick succession add up instead of the second replacing the first.
        setFiles(m_files.files() + made);
        setOutputs({});
        setConfiguring(std::nullopt);
    });
}

// Adds files as ingest does, but keeps an open panel with its settings as long as its operation
// can run on the longer list.
void AppController::addHandedOver(const QList<QUrl>& urls) {
    startIntake(urls, QStringLiteral("Nothing to ingest."), [this](const InputList& made) {
        const InputList files = m_files.files() + made;
        setFiles(files);
        setOutputs({});
        // Tested against the list with the new files in it. The title is fetched before the panel
        // closes, because closing empties m_configuring, and the warning is posted after setFiles,
        // which would have retired it.
        if (m_configuring && !m_configuring->type->canRun(files)) {
            const QString title = m_configuring->type->title();
            setConfiguring(std::nullopt);
            post(BannerStyle::warning,
                 refusal::cantRunHere(title) + QStringLiteral(" Its settings were closed."));
        }
    });
}

void AppController::handleRunRequest(const QString& operationID, const QList<QUrl>& urls) {
    startIntake(urls, QStringLiteral("Nothing to open."), [this, operationID](const InputList& made) {
        // Replaces the list instead of adding to it: the request names the files it is about.
        setFiles(made);
        setOutputs({});
        setConfiguring(std::nullopt);
        // Looked up after the files are in place, so an unknown id still leaves them listed for
        // another operation.
        const OperationType* type = m_registry.byID(operationID);
        if (!type) {
            post(BannerStyle::warning, refusal::unknownLinkOperation());
            return;
        }
        // The last argument makes even an operation without settings open a panel, so this path
        // ends in a panel, an editor or a refusal and does not start a run by itself.
        requestRun(*type, made, true);
    });
}

// ---- requests and runs

void AppController::requestRun(const QString& operationID) {
    // An unknown id is ignored without a banner, unlike in handleRunRequest.
    if (const OperationType* type = m_registry.byID(operationID)) requestRun(*type, m_files.files());
}

// The single way to an editor, a panel or a direct start. The checks stand in order and the first
// that fails posts the one refusal shown.
void AppController::requestRun(const OperationType& type, const InputList& files, bool askFirst) {
    // Some operations can run without any file and pass here. For the others an empty list gets
    // this plainer sentence instead of the one about files that do not fit.
    if (files.isEmpty() && !type.canRun(files)) {
        post(BannerStyle::warning, refusal::noFiles());
        return;
    }
    // One run at a time. This also holds back editors and panels, since it comes before they are
    // opened.
    if (m_isRunning) {
        post(BannerStyle::warning, refusal::runActive());
        return;
    }
    if (!type.canRun(files)) {
        // The refusal names what does not fit, so the person knows which file to take away.
        const QString why = whyRefused(type.metadata.accepts, files, type.title());
        post(BannerStyle::warning, why.isEmpty() ? refusal::cantRunHere(type.title())
                                                 : QString(refusal::cantRunHere(type.title()) + u' ' + why));
        return;
    }
    if (type.isInteractive()) {
        setEditing(Editing{&type, type.metadata.accepts.taken(files)});
        return;
    }
    // The config is made from the whole list, so it belongs to these files; that is why the paths
    // that change the list close the panel or test it again.
    if (type.isConfigurable()) {
        std::unique_ptr<OperationConfig> made;
        try {
            made = type.makeConfig(files);
        } catch (const OperationError& error) {
            // Its family could not be loaded: there is nothing to configure or run.
            post(BannerStyle::error, error.userMessage());
            return;
        }
        // Deleted through the event loop: the last holder may be a worker thread.
        std::shared_ptr<OperationConfig> config(made.release(), [](OperationConfig* c) {
            if (c) c->deleteLater();
        });
        setConfiguring(Configuring{&type, std::move(config)});
        return;
    }
    // A panel with no config: it serves as the question whether to run at all, and runConfigured
    // later passes the null config on.
    if (askFirst) {
        setConfiguring(Configuring{&type, nullptr});
        return;
    }
    // No panel came before this run, so m_runConfiguring stays unset and an error has no panel to
    // bring back.
    startRun(type, files, nullptr);
}

void AppController::runConfigured() {
    if (!m_configuring) return;
    // A copy, because closing the panel below empties the member. The copy also keeps the config
    // alive until the run holds it.
    const Configuring configuring = *m_configuring;
    const InputList files = m_files.files();
    setConfiguring(std::nullopt);
    m_runConfig = configuring.config;
    m_runConfiguring = configuring;
    // Together with the remembered panel, this lets runCompleted reopen the panel with its
    // settings after an error, provided the list has not been touched and no other panel is open.
    m_runFilesGeneration = m_filesGeneration;
    startRun(*configuring.type, files, configuring.config);
}

void AppController::cancelConfig() { setConfiguring(std::nullopt); }

void AppController::startRun(const OperationType& type, const InputList& files,
                             std::shared_ptr<OperationConfig> config) {
    const QString title = type.title();
    retireListBanners();
    const std::optional<QString> folder = savedOutputDirectory();
    // The count is at least 1, since an operation may run on an empty list and would otherwise be
    // given 0. The output folder is fixed here for the whole run.
    OperationContext context(std::max<qint64>(1, m_files.count()), folder.value_or(QString()));
    m_isRunning = true;
    m_files.setPreviewHeld(true);
    m_runningOperationName = title;
    // Kept as long as the run lasts: cancelRun and pollStatus reach the run through it, and its
    // absence tells them that there is none.
    m_activeContext = context;
    m_progressMirror = std::make_unique<ProgressMirror>(context.runProgress());
    m_statusText.clear();
    setOutputs({});
    m_files.setFailures({});
    Q_EMIT runningChanged();
    Q_EMIT statusTextChanged();

    // The timer first fires after a full interval, so the first read is made by hand.
    pollStatus();
    m_statusPoll.start();

    m_runWatcher = new QFutureWatcher<RunOutcome>(this);
    QFutureWatcher<RunOutcome>* watcher = m_runWatcher;
    // Title, files and folder are captured as they were at the start, because the list and the
    // saved folder may change before the run ends.
    connect(watcher, &QFutureWatcher<RunOutcome>::finished, this,
            [this, watcher, title, files, outputDirectory = context.outputDirectory()] {
                // A future can finish without holding a result, and asking for one would then be
                // an error. The empty outcome is treated as a cancellation in runCompleted.
                const RunOutcome outcome =
                    watcher->future().resultCount() > 0 ? watcher->result() : RunOutcome{};
                watcher->deleteLater();
                // Compared first, so that the handler clears the member only while it still points
                // to this run's watcher.
                if (watcher == m_runWatcher) m_runWatcher = nullptr;
                runCompleted(title, outcome, files, outputDirectory);
            });
    watcher->setFuture(OperationRunner::shared().run(type, files, std::move(config), context));
}

// Reads the outcome inside a try, so success, partial failure, cancellation and error each end in
// one banner, and finishRun follows in every case.
void AppController::runCompleted(const QString& title, const RunOutcome& outcome, const InputList& files,
                                 const QString& outputDirectory) {
    try {
        if (!outcome.result && !outcome.error) throw CancellationError();
        const OperationResult& result = outcome.get();
        setOutputs(result.outputs);
        // The banner names the files; each file's row says why it failed.
        QHash<QUuid, QString> reasons;
        // Only failures with an empty `item` mark a file's row; the others still turn the banner
        // into a warning. When several carry the same id, the last message is the one kept.
        for (const FileFailure& failure : result.failures)
            if (failure.item.isEmpty()) reasons.insert(failure.id, failure.message);
        m_files.setFailures(std::move(reasons));
        BannerStyle style = BannerStyle::success;
        QString message;
        // Failures weigh more than outputs: three files written and one failed gives a warning,
        // not a success. In each branch the operation's own summary, if it has one, replaces the
        // sentence built here.
        if (!result.failures.isEmpty()) {
            style = BannerStyle::warning;
            message = result.summary.value_or(title + QStringLiteral(": some files couldn't be processed."));
        } else if (!result.outputs.isEmpty()) {
            QStringList names;
            for (const OutputFile& o : result.outputs) names.append(fileNameOf(o.path()));
            message = result.summary.value_or(QStringLiteral("Created ") + names.join(QStringLiteral(", ")));
        } else {
            message = result.summary.value_or(title + QStringLiteral(" done."));
        }
        // Asked with the files and folder from the start of the run, not those of the moment.
        const QString kept = keptFolderOf(files, outputDirectory, result.outputs);
        if (kept.isEmpty()) {
            post(style, message);
        } else {
            // Not beside the pasted or scanned file, which goes with the private folder's sweep:
            // the banner says where, with the way there.
            if (!message.endsWith(u'.')) message += u'.';
            Banner banner(style, message + QStringLiteral(" Saved in ") + words::keptFolderName(kept) + u'.');
            QStringList paths;
            for (const OutputFile& o : result.outputs) paths.append(o.path());
            banner.actionText = words::showInFolder();
            banner.action = [this, paths] { revealInFolder(paths); };
            // This banner does not go through post(), because it carries a button, so a warning
            // has to be remembered here by hand.
            if (style == BannerStyle::warning) m_listBanners.append(banner.id);
            m_bannerCenter.post(banner, 6.0);
        }
    } catch (const OperationError& error) {
        // The panel first: the error is about what it holds, and stays with it.
        if (m_runConfiguring && !m_configuring && m_runFilesGeneration == m_filesGeneration)
            setConfiguring(m_runConfiguring);
        post(BannerStyle::error, error.userMessage());
    } catch (const CancellationError&) {
        // A cancelled run leaves its panel closed; the reopening above is for operation errors.
        post(BannerStyle::info, QStringLiteral("Cancelled."));
    } catch (...) {
        post(BannerStyle::error, title + QStringLiteral(" failed."));
    }
    // Comes last because it drops m_runConfiguring, which the error branch above still needs.
    finishRun();
}

void AppController::finishRun() {
    m_statusPoll.stop();
    m_isRunning = false;
    m_files.setPreviewHeld(false);
    m_runningOperationName.clear();
    // The mirror was made from the context's progress, so it goes before the context does.
    m_progressMirror.reset();
    m_activeContext.reset();
    m_runConfig.reset();
    m_runConfiguring.reset();
    m_statusText.clear();
    // With the run over there is nothing left to stop: the question is withdrawn.
    setPendingStop(PendingStop::none);
    // The signals follow once all of the run's state is cleared, so a listener may start the next
    // run from them.
    Q_EMIT runningChanged();
    Q_EMIT statusTextChanged();
    Q_EMIT runFinished();
}

void AppController::pollStatus() {
    if (!m_activeContext) return;
    // The status names the file at hand.
    const QString status = withVisibleControls(m_activeContext->status());
    // Polling mostly finds the same text; the view is told only when it differs.
    if (status == m_statusText) return;
    m_statusText = status;
    Q_EMIT statusTextChanged();
}

// Only asks. The run's state is cleared later, when its watcher reports the end. Without a run
// this does nothing, so callers need not check first.
void AppController::cancelRun() {
    if (m_activeContext) m_activeContext->runProgress()->cancel();
}

void AppController::clear() {
    if (m_isRunning) {
        // Nothing is cleared yet: confirmStop does it, while keepRunning or the end of the run
        // withdraws the question.
        setPendingStop(PendingStop::clear);
        return;
    }
    clearNow();
}

// A run asked to stop here still reports to runCompleted afterwards. As setFiles has raised the
// generation by then, an error from that run does not bring the old panel back.
void AppController::clearNow() {
    cancelRun();
    setFiles({});
    setOutputs({});
    setConfiguring(std::nullopt);
}

bool AppController::mayClose() {
    // During a run the answer is no and the question is put instead. The flag is set while
    // confirmStop emits closeConfirmed, so the close that follows is let through although the run
    // has not ended yet.
    if (!m_isRunning || m_closeConfirmed) return true;
    setPendingStop(PendingStop::quit);
    return false;
}

void AppController::confirmStop() {
    // Copied first, since the next line resets it.
    const PendingStop pending = m_pendingStop;
    setPendingStop(PendingStop::none);
    if (pending == PendingStop::clear) {
        clearNow();
    } else if (pending == PendingStop::quit) {
        // Cancelled as the window goes; what the run had half-written is removed by the run.
        cancelRun();
        // True just for the length of the signal: a window that closes in answer asks mayClose
        // again and gets a yes. Should it stay open after all, the next attempt asks the person
        // again.
        m_closeConfirmed = true;
        Q_EMIT closeConfirmed();
        m_closeConfirmed = false;
    }
}

void AppController::keepRunning() { setPendingStop(PendingStop::none); }

void AppController::setPendingStop(PendingStop pending) {
    if (pending == m_pendingStop) return;
    m_pendingStop = pending;
    Q_EMIT askingToStopChanged();
}

void AppController::removeFile(const QString& fileID) {
    const InputList kept = filesWithout(m_files.files(), fileID);
    setFiles(kept);
    setConfiguring(std::nullopt);
    // The outputs stay listed as long as some file is left.
    if (kept.isEmpty()) setOutputs({});
}

void AppController::produceOutputs(const QList<QUrl>& files) {
    QList<OutputFile> outputs;
    for (const QUrl& url : files) outputs.append(OutputFile::primary(url.toLocalFile()));
    setOutputs(outputs);
}

// Closes whichever editor is open, as no id says which one finished; editorSaveCompleted checks
// the id.
void AppController::editorCompleted(const QList<QUrl>& files) {
    setEditing(std::nullopt);
    QList<OutputFile> outputs;
    for (const QUrl& url : files) outputs.append(OutputFile::primary(url.toLocalFile()));
    m_outputs.setOutputs(outputs);
    if (!outputs.isEmpty())
        post(BannerStyle::success, QStringLiteral("Saved ") + fileNameOf(outputs.first().path()) + u'.');
}

// Lists what was written and leaves the editor open, unlike editorCompleted.
void AppController::editorSaved(const QList<QUrl>& files) {
    QStringList paths;
    for (const QUrl& url : files) paths.append(url.toLocalFile());
    listSaved(paths);
}

void AppController::listSaved(const QStringList& paths) {
    QList<OutputFile> outputs;
    for (const QString& path : paths) outputs.append(OutputFile::primary(path));
    m_outputs.setOutputs(outputs);
    // An empty list has cleared the outputs by now, and the banner below needs a first path to
    // name.
    if (paths.isEmpty()) return;
    // Where it went, whole: an editor may save next to its document, into the output folder or
    // where the person chose. The file's own path, not the alias a name that is not UTF-8 is
    // written through.
    Banner banner(BannerStyle::success,
                  QStringLiteral("Saved ") + QDir::toNativeSeparators(realPathOf(paths.first())) + u'.');
    banner.actionText = words::showInFolder();
    // The banner names the first file, but the button shows all of them.
    banner.action = [this, paths] { revealInFolder(paths); };
    m_bannerCenter.post(banner, 6.0);
}

void AppController::cancelEditing() { setEditing(std::nullopt); }

void AppController::editorSaveCompleted(const QUuid& editorId, const QStringList& paths) {
    // A save that ends after its editor was closed lists its file and leaves whatever editor is
    // open now alone.
    if (m_editing && m_editing->id == editorId) setEditing(std::nullopt);
    listSaved(paths);
}

// The editor is left open, so the work in it is not lost with the failed save.
void AppController::editorSaveFailed(const QUuid&, const QString& message) {
    post(BannerStyle::error, message);
}

// ---- output folder

void AppController::refreshOutputDestination() {
    const std::optional<QString> folder = savedOutputDirectory();
    const QString label = folder ? fileNameOf(*folder) : QStringLiteral("Next to original files");
    // A folder such as "/" has no name of its own, so its whole path is shown; "/home/a/Out" shows
    // as "Out". Control characters are escaped so that they cannot disturb the label.
    m_outputDestinationLabel = withEscapedControls(label.isEmpty() && folder ? *folder : label);
    Q_EMIT outputFolderChanged();
}

void AppController::outputFolderChosen(const QUrl& folder) {
    // Closed before anything is checked, so the picker goes away on a refusal too.
    closeOutputFolderPicker();
    if (folder.isEmpty() || !folder.isLocalFile()) return;
    // Takes off a trailing slash, among other things: "/home/a/Out/" becomes "/home/a/Out", whose
    // last part is the name used below.
    const QString path = QDir::cleanPath(folder.toLocalFile());
    // Refused now, while the person is choosing, rather than by every file of the next run.
    if (!canWriteInto(path)) {
        post(BannerStyle::error, QStringLiteral("Zintu can't write to ") + path + u'.');
        return;
    }
    // Saved before the refresh, which reads the folder back from the settings.
    saveOutputDirectory(path);
    refreshOutputDestination();
    QString name = fileNameOf(path);
    if (name.isEmpty()) name = path;
    post(BannerStyle::info, QStringLiteral("Outputs will save to ") + name + u'.');
}

void AppController::resetOutputFolder() {
    clearOutputDirectory();
    refreshOutputDestination();
    post(BannerStyle::info, QStringLiteral("Outputs will save next to original files."));
}

// ---- updates

void AppController::checkForUpdates() {
    post(BannerStyle::info, QStringLiteral("Updates are provided by your package manager."));
}

// ---- paste

void AppController::paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return;
    // Files come before the picture: if the clipboard offers both, the files are taken as they
    // are. The picture is used when there are no URLs or one of them is not local, as can happen
    // with an image copied from a web page.
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        const bool allFiles =
            std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
        // std::all_of is true for an empty list, hence the second test.
        if (allFiles && !urls.isEmpty()) {
            ingest(urls);
            return;
        }
    }
    if (!data->hasImage()) return;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return;
    ingestPastedImages({image});
}

void AppController::ingestPastedImages(const QList<QImage>& images) {
    // Stays empty when saving throws. ingestWritten takes that as nothing written and posts the
    // sentence given below, so the exception goes no further.
    QStringList paths;
    try {
        paths = saveDeliveredImages(QStringLiteral("Pasted "), images,
                                    temporaryFolder(QStringLiteral("Zintu Pasted")),
                                    QDateTime::currentDateTime());
    } catch (const std::exception&) {
    }
    ingestWritten(paths, BannerStyle::warning, QStringLiteral("Couldn't read the pasted image."));
}

void AppController::ingestWritten(const QStringList& paths, BannerStyle style, const QString& noneWritten) {
    if (paths.isEmpty()) {
        post(style, noneWritten);
        return;
    }
    QList<QUrl> urls;
    for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
    // From here the written files take the same way as dropped ones and are added to the list.
    ingest(urls);
}

// ---- scanning

QStringList AppController::scannerChoices() const {
    // The labels keep the order of m_scannerChoices, so a label's position is the index scanWith
    // expects.
    QStringList labels;
    for (const ScannerDevice& device : m_scannerChoices) labels.append(device.label);
    return labels;
}

void AppController::setScanning(bool scanning) {
    if (scanning == m_isScanning) return;
    m_isScanning = scanning;
    Q_EMIT scanningChanged();
}

void AppController::scanDocument() {
    // The flag covers the search, the choice of a scanner and the scan itself. Each way out has to
    // call setScanning(false), or every later request would be ignored here.
    if (m_isScanning) return;
    setScanning(true);
    // Looking on the network for scanners takes seconds, which the window shows: the search is
    // under way, not the command ignored.
    const Banner looking(BannerStyle::info, QStringLiteral("Looking for scanners\u2026"));
    m_scanBanner = looking.id;
    m_bannerCenter.post(looking, kWhileUnderWay);
    // Never on the window's thread.
    auto* watcher = new QFutureWatcher<QList<ScannerDevice>>(this);
    connect(watcher, &QFutureWatcher<QList<ScannerDevice>>::finished, this, [this, watcher] {
        const QList<ScannerDevice> found = watcher->result();
        watcher->deleteLater();
        // Taken away before the outcome is looked at, because startScan puts the id of its own
        // banner into the same member.
        m_bannerCenter.dismiss(m_scanBanner);
        if (found.isEmpty()) {
            post(BannerStyle::info, QStringLiteral("No scanner was found."));
            setScanning(false);
        } else if (found.size() == 1) {
            startScan(found.first());
        } else {
            // Scanning stays on while the person chooses; scanWith carries it on and
            // closeScannerChoice ends it.
            m_scannerChoices = found;
            Q_EMIT scannerChoicesChanged();
        }
    });
    watcher->setFuture(parallel::background([] { return Scanner::devices(); }));
}

void AppController::scanWith(int index) {
    if (index < 0 || index >= m_scannerChoices.size()) return;
    // Copied, since clearing the list destroys the entry.
    const ScannerDevice device = m_scannerChoices[index];
    m_scannerChoices.clear();
    Q_EMIT scannerChoicesChanged();
    startScan(device);
}

void AppController::closeScannerChoice() {
    // After scanWith the list is already empty, so a chooser that closes in the wake of a choice
    // stops here and does not switch off the flag of the scan just started.
    if (m_scannerChoices.isEmpty()) return;
    m_scannerChoices.clear();
    Q_EMIT scannerChoicesChanged();
    setScanning(false);
}

void AppController::startScan(const ScannerDevice& device) {
    const Banner scanning(BannerStyle::info, QStringLiteral("Scanning with ") + device.label + u'\u2026');
    m_scanBanner = scanning.id;
    m_bannerCenter.post(scanning, kWhileUnderWay);
    // What a scan left: the files written, or why there are none.
    struct Scanned {
        QString failure;
        QStringList paths;
    };
    auto* watcher = new QFutureWatcher<Scanned>(this);
    connect(watcher, &QFutureWatcher<Scanned>::finished, this, [this, watcher] {
        const Scanned scanned = watcher->result();
        watcher->deleteLater();
        m_bannerCenter.dismiss(m_scanBanner);
        // Reset before the outcome is examined, so a failed scan and a good one both leave the way
        // free for the next.
        setScanning(false);
        if (!scanned.failure.isEmpty()) {
            post(BannerStyle::error, scanned.failure);
            return;
        }
        // No failure and yet no paths means that the page was read but not written, hence the
        // separate sentence.
        ingestWritten(scanned.paths, BannerStyle::error, QStringLiteral("Couldn't save the scanned page."));
    });
    // A large page takes a while to encode too: that is done beside the scan, not on the window's thread.
    watcher->setFuture(parallel::background([device, stop = m_scanStop] {
        // The device is a copy and the stop flag is shared, so the worker needs nothing from the
        // controller and may outlast it.
        const ScannedPage page = Scanner::scanPage(device, stop.get());
        if (!page.failure.isEmpty()) return Scanned{page.failure, {}};
        // The page comes in as a document scanned on a nearby device does.
        return Scanned{{}, saveScanDelivery(std::nullopt, {page.image})};
    }));
}

// ---- desktop

void AppController::revealInFolder(const QStringList& paths) {
    // An empty text stands for success, which needs no banner; openFile follows the same rule.
    showInFileManager(paths, this, [this](const QString& failure) {
        if (!failure.isEmpty()) post(BannerStyle::error, failure);
    });
}

void AppController::openFile(const QString& path) {
    openWithDefaultApplication(path, this, [this](const QString& failure) {
        if (!failure.isEmpty()) post(BannerStyle::error, failure);
    });
}

}  // namespace zintu
