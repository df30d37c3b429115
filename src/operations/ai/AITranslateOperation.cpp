/*
 * Drives a sheet that translates text: the editor object keeps the state on its own thread, and
 * slow work goes to parallel::background with copies of what it needs. The start() call has to
 * come first, because it fills the language pairs that translate() passes on, and makeEditor makes
 * it before handing the editor over. A translation that succeeds lands in m_output, which note(),
 * copy() and both ways of saving read. The two saves differ in how they choose the file and then
 * meet in write(). The loading, working and saving flags keep a second run from starting over a
 * running one.
 */
#include "operations/ai/AITranslateOperation.h"

#include "ai/DocumentText.h"
#include "ai/Translation.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputFolder.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "framework/Parallel.h"
#include "operations/ai/AiDocuments.h"
#include "platform/LanguageModelService.h"
#include "platform/LocalNames.h"
#include "ui/Banners.h"
#include "ui/FilePicker.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>

namespace zintu {

ZINTU_OPERATION(AITranslateOperation){
    .id = QStringLiteral("ai.translate"),
    .title = QStringLiteral("Translate"),
    .icon = QStringLiteral("character.bubble"),
    .category = OperationCategory::ai,
    .keywords = {QStringLiteral("translate"), QStringLiteral("translation"),
                 QStringLiteral("translate document"), QStringLiteral("translate text"),
                 QStringLiteral("language")},
    // No input opens the sheet on typed text.
    .accepts =
        [] {
            Accepts accepts = readableDocuments();
            accepts.minimum = 0;
            // The editor takes its text from the first input alone, so a second one would be
            // ignored.
            accepts.maximum = 1;
            return accepts;
        }(),
    .view = ZINTU_VIEW("AITranslateView"),
};

std::unique_ptr<QObject> AITranslateOperation::makeEditor(const InputList& inputs,
                                                          const QString& outputFolder) {
    // The locale is passed as a two-letter code, "de" on a German system, and picks the first
    // target language.
    auto editor = std::make_unique<TranslateEditor>(
        inputs, outputFolder, BannerCenter::shared(),
        QLocale::languageToCode(QLocale().language(), QLocale::ISO639Part1));
    // Loading is already true when the view first reads the editor, as the finished signal arrives
    // through the event loop later.
    editor->start();
    return editor;
}

namespace {

// What the loading worker hands back. A default one is a usable answer too: no pairs, no model, no
// text.
struct Loaded {
    QStringList pairs;
    bool modelAvailable = false;
    std::optional<QString> seed;
    // Why the seed document's text could not be read, when the person should know.
    QString refusal;
};

// The outcome of one run. Without text, `stopped` tells a stop, which passes silently, from a
// failure, which is reported.
struct Translated {
    std::optional<QString> text;
    bool alreadyInTarget = false;
    bool stopped = false;
};

}  // namespace

QString TranslateEditor::failureText() {
    return QStringLiteral("Couldn't translate \u2014 the language data may not be installed. Try again.");
}

// With no inputs m_seedPath and m_sourceName stay empty, and that is how start() and save() know
// the text was typed.
TranslateEditor::TranslateEditor(const InputList& inputs, const QString& outputFolder, BannerCenter& banners,
                                 const QString& localeLanguage, QObject* parent)
    : QObject(parent), m_banners(banners), m_target(ai::defaultTargetFor(localeLanguage)) {
    m_callbacks.inputs = inputs;
    m_callbacks.outputFolder = outputFolder;
    if (!inputs.isEmpty()) {
        m_seedPath = inputs.first().path();
        m_sourceName = OutputNaming::stem(inputs.first().fileName());
    }
}

TranslateEditor::~TranslateEditor() {
    // Nothing is left to show a translation once the sheet is gone: its engine ends with it.
    if (m_stop) m_stop->store(true);
}

// The inputs given to the constructor are kept; everything else, the output folder included, comes
// from the new callbacks.
void TranslateEditor::setCallbacks(const EditorCallbacks& callbacks) {
    const InputList inputs = m_callbacks.inputs;
    m_callbacks = callbacks;
    m_callbacks.inputs = inputs;
}

QString TranslateEditor::title() const { return AITranslateOperation::descriptor.title; }
QString TranslateEditor::icon() const { return AITranslateOperation::descriptor.icon; }
QString TranslateEditor::subtitle() const {
    return QStringLiteral("On-device \u00B7 nothing leaves your computer.");
}

QVariantList TranslateEditor::languages() const { return m_languages; }

void TranslateEditor::start() {
    m_loading = true;
    Q_EMIT loadingChanged();
    // canTranslate depends on m_loading but is notified by workingChanged, so both signals go out
    // here and again at the end.
    Q_EMIT workingChanged();
    auto* watcher = new QFutureWatcher<Loaded>(this);
    connect(watcher, &QFutureWatcher<Loaded>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A worker that ended without a result counts as an empty Loaded; asking the watcher for a
        // result that isn't there would be invalid.
        const Loaded loaded = watcher->future().resultCount() > 0 ? watcher->result() : Loaded{};
        m_pairs = loaded.pairs;
        m_languages.clear();
        for (const ai::TranslationLanguage& language : ai::translationTargets(m_pairs, loaded.modelAvailable))
            m_languages.append(QVariantMap{{QStringLiteral("code"), language.code},
                                           {QStringLiteral("name"), language.name}});
        if (loaded.seed && !loaded.seed->isEmpty()) {
            m_input = *loaded.seed;
            Q_EMIT inputChanged();
        }
        if (!loaded.refusal.isEmpty()) m_banners.post(Banner(BannerStyle::warning, loaded.refusal));
        // Cleared only after languages and text are in place: the view rereads the languages on
        // loadingChanged, and canTranslate can turn true from here on.
        m_loading = false;
        Q_EMIT loadingChanged();
        Q_EMIT workingChanged();
    });
    watcher->setFuture(parallel::background([seedPath = m_seedPath, folder = m_callbacks.outputFolder] {
        Loaded loaded;
        loaded.pairs = ai::apertiumPairs();
        loaded.modelAvailable = LanguageModelService().availability().isAvailable();
        // Typed text has no document to read, so the languages alone are the answer.
        if (seedPath.isEmpty()) return loaded;
        try {
            const OperationContext context(1, folder);
            loaded.seed = ai::extractDocumentText(seedPath, context);
        } catch (const OperationError& error) {
            // Only an OperationError has a message for the person. After any other exception the
            // sheet opens without the document's text, and the languages read above are kept in
            // both cases.
            loaded.refusal = error.leftOutMessage();
        } catch (const std::exception&) {
        }
        return loaded;
    }));
}

void TranslateEditor::setTarget(const QString& code) {
    if (code == m_target || code.isEmpty()) return;
    m_target = code;
    Q_EMIT targetChanged();
}

void TranslateEditor::setInput(const QString& text) {
    if (text == m_input) return;
    m_input = text;
    Q_EMIT inputChanged();
    Q_EMIT workingChanged();
    // The view is told once, at the first edit after a translation: typing three more letters
    // sends no further outputChanged. Typing the old text back does not clear the mark; the end of
    // a translation does.
    if (!m_output.isEmpty() && !m_stale) {
        m_stale = true;
        Q_EMIT outputChanged();
    }
}

void TranslateEditor::translate() {
    if (!canTranslate()) return;
    m_working = true;
    Q_EMIT workingChanged();
    // The worker holds its own reference to the flag, so it can still read it after the editor is
    // destroyed. Each run gets a new flag, which keeps an earlier stop from ending a later run.
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_stop = stop;
    auto* watcher = new QFutureWatcher<Translated>(this);
    // The target is captured as it was at the start, so the note names the language this run was
    // asked for even if another has been picked meanwhile.
    connect(watcher, &QFutureWatcher<Translated>::finished, this, [this, watcher, target = m_target] {
        watcher->deleteLater();
        const Translated translated = watcher->future().resultCount() > 0 ? watcher->result() : Translated{};
        if (translated.text) {
            m_output = *translated.text;
            m_stale = false;
            m_untranslatedIn = translated.alreadyInTarget ? ai::languageName(target) : QString();
            Q_EMIT outputChanged();
        } else if (!translated.stopped) {
            m_output.clear();
            m_stale = false;
            m_untranslatedIn.clear();
            Q_EMIT outputChanged();
            m_banners.post(Banner(BannerStyle::error, failureText()));
        }
        // From here stop() has no flag to set and does nothing until the next run.
        m_stop.reset();
        m_working = false;
        Q_EMIT workingChanged();
        Q_EMIT translationEnded();
    });
    // The worker gets copies of the text, target and pairs, so edits made while it runs don't
    // reach it.
    watcher->setFuture(parallel::background([text = m_input, target = m_target, pairs = m_pairs, stop] {
        Translated translated;
        const auto stopped = [stop] { return stop->load(); };
        try {
            const LanguageModelService model;
            translated.text =
                ai::translateText(text, target, pairs, &model, stopped, &translated.alreadyInTarget);
            // A stop that comes just as the engine returns still counts: the finished text is
            // dropped.
            if (stopped()) translated.text.reset();
        } catch (const ai::TranslationError& error) {
            // Errors of other kinds are not logged, but unless the run was stopped they end in the
            // same banner, as the text stays empty.
            if (error.kind() == ai::TranslationError::Kind::failed)
                qWarning("Translation failed: %s", qUtf8Printable(error.detail()));
        } catch (const std::exception& error) {
            qWarning("Translation failed: %s", error.what());
        }
        // Read again after the handlers, so that an engine that threw because it was stopped is
        // not reported as a failure.
        translated.stopped = stopped();
        return translated;
    }));
}

QString TranslateEditor::note() const {
    if (m_output.isEmpty()) return {};
    // A changed source comes first: "Already in" was said of the earlier text and may not hold for
    // the new one.
    if (m_stale) return QStringLiteral("\u00B7 Source changed \u2014 translate again");
    // The text came back as it went: it is in the language asked for already.
    if (!m_untranslatedIn.isEmpty())
        return QStringLiteral("\u00B7 Already in ") + m_untranslatedIn +
               QStringLiteral(" \u2014 nothing to translate");
    return {};
}

// This only raises the flag. `working` stays true until the worker has ended and its finished
// handler runs.
void TranslateEditor::stop() {
    if (m_stop) m_stop->store(true);
}

void TranslateEditor::copy() {
    if (m_output.isEmpty()) return;
    QGuiApplication::clipboard()->setText(m_output);
    m_banners.post(Banner(BannerStyle::success, QStringLiteral("Copied.")));
}

void TranslateEditor::save() {
    if (m_output.isEmpty() || m_saving) return;
    const QString stem =
        OutputNaming::stem(m_sourceName.isEmpty() ? QStringLiteral("translation") : m_sourceName);
    const QString suffix = QStringLiteral("translated, ") + m_target;
    // The output folder, else beside the document as every output is; typed text, or a document
    // in a folder that can't take the translation, asks where.
    QString folder = m_callbacks.outputFolder;
    if (folder.isEmpty() && !m_seedPath.isEmpty()) {
        const QString documentFolder = folderBeside(m_seedPath);
        if (canWriteInto(documentFolder)) folder = documentFolder;
    }
    // Nothing is being saved yet when the view is asked for a place; m_saving stays false, so the
    // saveTo() that follows gets past its own check.
    if (folder.isEmpty()) {
        const QString start = FilePicker::defaultSaveFolder();
        try {
            Q_EMIT saveLocationWanted(
                QUrl::fromLocalFile(start),
                fileNameOf(OutputNaming::suggest(start, stem, suffix, QStringLiteral("txt"))));
        } catch (const OperationError& error) {
            m_banners.post(
                Banner(BannerStyle::error, QStringLiteral("Couldn't save. ") + error.userMessage()));
        }
        return;
    }
    // A recipe for the writer is passed rather than a writer, so that it is made on the worker,
    // inside reportSave, along with the writing.
    write([folder, stem, suffix] { return OutputWriter(folder, stem, suffix, QStringLiteral("txt")); });
}

void TranslateEditor::saveTo(const QUrl& file) {
    // A URL that is not a local file has no path to write to, so it is ignored.
    if (m_output.isEmpty() || m_saving || !file.isLocalFile()) return;
    // The dialog asked before a file of that name is replaced.
    write([path = file.toLocalFile()] { return OutputWriter::replacing(path); });
}

void TranslateEditor::write(const std::function<OutputWriter()>& makeWriter) {
    // Set before the worker starts, so that a second click on Save is turned away by the check in
    // save() or saveTo().
    m_saving = true;
    Q_EMIT savingChanged();
    // The worker works from these copies only: the editor may be gone before it ends.
    const EditorCallbacks callbacks = m_callbacks;
    const QPointer<TranslateEditor> self(this);
    parallel::background([callbacks, makeWriter, text = m_output, self] {
        reportSave(callbacks, QStringLiteral("Couldn't save."), [&]() -> QStringList {
            OutputWriter writer = makeWriter();
            writer.write(text.toUtf8());
            return {writer.commit()};
        });
        // The end is queued to the application object, not the editor, which may be gone. On the
        // application's thread the pointer can be tested and used without the editor being
        // destroyed in between.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self) return;
                self->m_saving = false;
                Q_EMIT self->savingChanged();
                Q_EMIT self->saveEnded();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zintu
