/*
 * Runs one text tool for its editing sheet: it holds the input, the options and the latest result,
 * and offers the interface shortened copies of long texts. Typing waits for a timer, while other
 * changes go straight to recomputeNow, which runs the transform in the background and numbers each
 * run so that only the newest one is shown. After construction start() has to be called, which
 * loads a seed file or the kept input and begins the first run. Saving writes the whole result,
 * either into a given folder or to a place asked for by signal.
 */
#include "texttools/TextWorkbenchController.h"

#include "framework/DisplayText.h"
#include "framework/EditorCallbacks.h"
#include "framework/OpenedFile.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/LocalNames.h"
#include "platform/Settings.h"
#include "textcodec/TextDecoding.h"
#include "textcodec/Utf8.h"
#include "ui/Banners.h"
#include "ui/FilePicker.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include "framework/Parallel.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zintu::texttools {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

const QString kSaveFailure = QStringLiteral("Couldn't save the file.");

// The unsaved input of each tool whose sheet closed, by tool id, for as long as the program runs.
QHash<QString, QString>& keptInputs() {
    // Returned by reference, so the destructor's inserts and removals change this one table. It
    // has no lock and must stay on one thread.
    static QHash<QString, QString> kept;
    return kept;
}

const char* kindName(ToolControl::Kind kind) {
    switch (kind) {
        case ToolControl::Kind::toggle:
            return "toggle";
        case ToolControl::Kind::choice:
            return "choice";
        case ToolControl::Kind::stepper:
            return "stepper";
        case ToolControl::Kind::field:
            return "field";
    }
    return "";
}

}  // namespace

// ---- controls

ToolControlModel::ToolControlModel(TextWorkbenchController& owner) : m_owner(owner) {}

int ToolControlModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows exist under the invalid root index only, and a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_owner.tool().controls.size());
}

QVariant ToolControlModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ToolControl& c = m_owner.tool().controls[static_cast<std::size_t>(index.row())];
    switch (role) {
        case KindRole:
            return QString::fromLatin1(kindName(c.kind));
        case KeyRole:
            return qs(c.key);
        case LabelRole:
            return qs(c.label);
        case OptionsRole: {
            QStringList options;
            for (const std::string& o : c.options) options.append(qs(o));
            return options;
        }
        case LowRole:
            // The interface gets an int, so a 64-bit bound is pinned to its range rather than
            // wrapped: 3000000000 reads as 2147483647.
            return static_cast<int>(std::clamp<std::int64_t>(c.low, INT_MIN, INT_MAX));
        case HighRole:
            return static_cast<int>(std::clamp<std::int64_t>(c.high, INT_MIN, INT_MAX));
        case PlaceholderRole:
            return qs(c.placeholder);
        case TextRole:
            return qs(m_owner.options().string(c.key, ""));
        case CheckedRole:
            return m_owner.options().boolean(c.key);
        case NumberRole:
            // Option text that is no integer shows as the control's lowest value.
            return static_cast<int>(
                std::clamp<std::int64_t>(m_owner.options().integer(c.key, c.low), INT_MIN, INT_MAX));
        default:
            return {};
    }
}

QHash<int, QByteArray> ToolControlModel::roleNames() const {
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {LabelRole, "label"},
            {OptionsRole, "options"},
            {LowRole, "low"},
            {HighRole, "high"},
            {PlaceholderRole, "placeholder"},
            {TextRole, "text"},
            {CheckedRole, "checked"},
            {NumberRole, "number"}};
}

void ToolControlModel::valueChanged(const std::string& key) {
    const auto& controls = m_owner.tool().controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].key != key) continue;
        const QModelIndex at = index(static_cast<int>(i));
        // Only these three roles read the options; the others come from the tool's record, which
        // does not change here.
        Q_EMIT dataChanged(at, at, {TextRole, CheckedRole, NumberRole});
    }
}

// ---- the workbench

TextWorkbenchController::TextWorkbenchController(const TextTool& tool, const QString& seedPath,
                                                 const QString& outputFolder, BannerCenter& banners,
                                                 QObject* parent)
    : QObject(parent),
      m_tool(tool),
      m_seedPath(seedPath),
      m_outputFolder(outputFolder),
      m_banners(banners),
      m_options(ToolOptions::defaults(tool.controls)),
      m_controls(*this) {
    // The defaults are already in m_options. A control with a settingKey takes the stored setting
    // over its default, and keeps the default when nothing is stored.
    for (const ToolControl& c : tool.controls) {
        if (c.settingKey.empty()) continue;
        const QVariant own = settings::value(qs(c.settingKey));
        if (own.isValid()) m_options.values[c.key] = own.toString().toStdString();
    }
    // Each start() in setInput begins the wait again, so a run comes only once typing has paused
    // for kTypingDelayMs.
    m_typing.setSingleShot(true);
    m_typing.setInterval(kTypingDelayMs);
    connect(&m_typing, &QTimer::timeout, this, &TextWorkbenchController::recomputeNow);
}

// Text that was saved, cleared, or came from the sample or a seed file has m_inputUnsaved off;
// closing then also drops whatever was kept for this tool earlier.
TextWorkbenchController::~TextWorkbenchController() {
    // However the sheet closes (Done, Escape, the window taking it away), typing is not lost.
    if (m_inputUnsaved && !m_input.isEmpty())
        keptInputs().insert(m_tool.operation.id, m_input);
    else
        keptInputs().remove(m_tool.operation.id);
    // Members are destroyed only after this body ends, so the texts are released by hand here;
    // otherwise malloc_trim would run while they still hold their memory.
    m_input.clear();
    m_output.clear();
    m_inputShown = {};
    m_outputShown = {};
#ifdef __GLIBC__
    // A large input and its result leave the heap grown by their size; hand it back now rather
    // than keep it for as long as the window stays open.
    ::malloc_trim(0);
#endif
}

QString TextWorkbenchController::keptInput(const QString& toolId) { return keptInputs().value(toolId); }

QString TextWorkbenchController::toolName() const { return m_tool.operation.title; }
QString TextWorkbenchController::toolIcon() const { return m_tool.operation.icon; }
QString TextWorkbenchController::toolBlurb() const { return qs(m_tool.blurb); }
QString TextWorkbenchController::inputPlaceholder() const { return qs(m_tool.inputPlaceholder); }

void TextWorkbenchController::start() {
    // A generator ignores a seed path and goes on to its first run below.
    if (!m_seedPath.isEmpty() && !m_tool.isGenerator) {
        // While this is set, recomputeNow returns at once, so an option changed during the read
        // starts no run. The run after the seed's arrival picks it up.
        m_seeding = true;
        setBusy(true);
        auto* watcher = new QFutureWatcher<Seed>(this);
        connect(watcher, &QFutureWatcher<Seed>::finished, this, [this, watcher] {
            watcher->deleteLater();
            // Has to be off before the recomputeNow below, which would otherwise do nothing and
            // leave the workbench busy.
            m_seeding = false;
            // A future can finish without a result, and result() must not be asked for then. An
            // empty Seed leaves the input as it was.
            const Seed seed = watcher->future().resultCount() > 0 ? watcher->result() : Seed{};
            if (seed.tooLarge) {
                post(static_cast<int>(BannerStyle::warning),
                     QStringLiteral("\u201C") + fileNameOf(m_seedPath) +
                         QStringLiteral("\u201D is too large for the workbench (over 16 MB)."));
            }
            // The workbench reads UTF-8 only: the input stays as it was, and the banner says why.
            if (!seed.notUtf8.isEmpty()) {
                post(static_cast<int>(BannerStyle::warning),
                     QStringLiteral("Couldn't read \u201C") + fileNameOf(m_seedPath) +
                         QStringLiteral("\u201D: ") + seed.notUtf8 + u'.');
            }
            // text is unset when the read failed but set for an empty file. replaceInput leaves
            // the input marked as not unsaved, so a seeded text is not kept on closing.
            if (seed.text) replaceInput(*seed.text);
            recomputeNow();
            Q_EMIT seedFinished();
        });
        watcher->setFuture(parallel::background(&TextWorkbenchController::readSeed, m_seedPath));
        return;
    }
    m_wantsFocus = !m_tool.isGenerator;
    if (m_wantsFocus) {
        const QString kept = keptInput(m_tool.operation.id);
        if (!kept.isEmpty()) {
            replaceInput(kept);
            // Comes after replaceInput, which clears the flag. Without it, closing the sheet again
            // untouched would lose the kept text.
            m_inputUnsaved = true;
        }
    }
    // Also runs on an empty input; this is how a generator gets its first result.
    recomputeNow();
}

// Static and free of the controller's members, as it runs in the background. At most one of text,
// tooLarge and notUtf8 is set; none of them means that the read failed, and no banner appears.
TextWorkbenchController::Seed TextWorkbenchController::readSeed(const QString& path) {
    Seed seed;
    try {
        // The text, and why it is none, are read from the one file opened here.
        const OpenedFile file(path);
        QByteArray bytes;
        try {
            // One larger than the bound is refused by its size on record, or as more of it comes.
            bytes = file.readThrough(
                [](const QString& openable) { return readTextFileBytes(openable, kMaxSeedBytes); });
        } catch (const OperationError& error) {
            // Only this kind of error counts as too large; any other leaves the seed empty.
            seed.tooLarge = error.kind() == OperationError::Kind::unsupportedInput;
            return seed;
        }
        // Tested before decoding because QString::fromUtf8 does not fail on malformed bytes but
        // puts replacement characters in their place.
        if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            seed.notUtf8 = file.readThrough([](const QString& openable) { return notUtf8Reason(openable); });
            return seed;
        }
        seed.text = QString::fromUtf8(bytes);
    } catch (const OperationError&) {
        // A read that failed leaves the input as it was.
    }
    return seed;
}

void TextWorkbenchController::setInput(const QString& text) {
    // Setting the same text again neither marks it unsaved nor starts a run.
    if (text == m_input) return;
    replaceInput(text);
    m_inputUnsaved = true;
    // Busy from the first change and not from the timer's end, since the result on display already
    // belongs to an older text.
    setBusy(true);
    m_typing.start();
}

// Clears m_inputUnsaved even when the text is the same. A caller whose text should outlive the
// sheet sets the flag after this call, never before.
void TextWorkbenchController::replaceInput(const QString& text) {
    m_inputUnsaved = false;
    if (text != m_input) {
        m_input = text;
        // Brought up to date before the signal, so that whoever reads the input on inputChanged
        // finds the matching part.
        m_inputShown = shownPart(m_input);
        Q_EMIT inputChanged();
    }
}

// Cuts a text to at most kDisplayLines lines and kDisplayChars UTF-16 units. Here end is the start
// of the line being looked at, and lines counts that line too. With a limit of three lines,
// "a\nb\nc\nd" moves end to 2 and 4, then stops at the newline at 5 and shows "a\nb\nc".
TextWorkbenchController::Shown TextWorkbenchController::shownPart(const QString& text) {
    Shown shown;
    qsizetype end = 0;
    shown.lines = 1;
    while (true) {
        const qsizetype newline = text.indexOf(u'\n', end);
        // No newline within the character limit: end goes to the end of this line, perhaps far
        // beyond the limit, and the cut below brings it back.
        if (newline < 0 || newline >= kDisplayChars) {
            end = newline < 0 ? text.size() : newline;
            break;
        }
        if (shown.lines == kDisplayLines) {
            end = newline;
            break;
        }
        end = newline + 1;
        ++shown.lines;
    }
    if (end > kDisplayChars) {
        end = kDisplayChars;
        // Never half a surrogate pair.
        if (text.at(end - 1).isHighSurrogate()) --end;
    }
    shown.shortened = end < text.size();
    // An uncut text shares its data with the original, as QString copies only on change.
    shown.text = shown.shortened ? text.left(end) : text;
    return shown;
}

namespace {

QString noteFor(const TextWorkbenchController::Shown& shown, const QString& tail) {
    if (!shown.shortened) return {};
    return QStringLiteral("Showing the first ") + quantity(shown.lines, u"line") +
           QStringLiteral(" \u2014 ") + tail;
}

}  // namespace

QString TextWorkbenchController::inputNote() const {
    return noteFor(m_inputShown, QStringLiteral("the tool uses the whole input."));
}

QString TextWorkbenchController::outputDisplay() const {
    // An error takes the result's place; runTransform has emptied the output in that case.
    if (!m_error.isEmpty()) return m_error;
    return m_outputShown.text.isEmpty() ? QStringLiteral(" ") : m_outputShown.text;
}

QString TextWorkbenchController::outputNote() const {
    if (!m_error.isEmpty()) return {};
    return noteFor(m_outputShown, QStringLiteral("Copy and Save use the whole result."));
}

void TextWorkbenchController::setOption(const QString& key, const QString& value) {
    const std::string k = key.toStdString();
    m_options.values[k] = value.toStdString();
    // The model reads its values from m_options, so the new value must be stored before this call.
    m_controls.valueChanged(k);
    // Runs without the typing delay. Text still waiting for the timer is included, as the run
    // takes the current input.
    recomputeNow();
}

QString TextWorkbenchController::option(const QString& key) const {
    return qs(m_options.string(key.toStdString(), ""));
}

void TextWorkbenchController::clearInput() {
    replaceInput(QString());
    recomputeNow();
}

void TextWorkbenchController::paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return;
    replaceInput(data->text());
    m_inputUnsaved = true;
    recomputeNow();
}

// Returns the caret position after the pasted text, or start when the clipboard has no text.
// Pasting "xyz" over 2 to 4 of "abcdef" gives "abxyzef" and returns 5.
int TextWorkbenchController::pasteInto(int start, int end) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return start;
    const QString text = data->text();
    // A shortened input is not edited in part: what is pasted takes its place.
    if (m_inputShown.shortened) {
        start = 0;
        end = static_cast<int>(m_input.size());
    }
    start = std::clamp(start, 0, static_cast<int>(m_input.size()));
    // Clamped after start and against it, so a reversed range becomes a plain insertion at start
    // and std::clamp gets ordered bounds.
    end = std::clamp(end, start, static_cast<int>(m_input.size()));
    QString input = m_input;
    input.replace(start, end - start, text);
    replaceInput(input);
    m_inputUnsaved = true;
    recomputeNow();
    return static_cast<int>(std::min<qsizetype>(start + text.size(), INT_MAX));
}

void TextWorkbenchController::loadSample() {
    // Leaves m_inputUnsaved off: a sample is not worth keeping when the sheet closes.
    replaceInput(qs(m_tool.sampleInput));
    recomputeNow();
}

// Nothing is compared with the last run, so the tool runs again even with input and options
// unchanged.
void TextWorkbenchController::regenerate() { recomputeNow(); }

void TextWorkbenchController::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

// Runs in the background on its arguments alone. Exceptions from the transform end here and come
// back as text: a ToolError with its own message, anything else with a general one.
TextWorkbenchController::Result TextWorkbenchController::runTransform(Transform transform,
                                                                      const std::string& input,
                                                                      const ToolOptions& options) {
    Result result;
    try {
        result.output = QString::fromStdString(transform(input, options));
        result.stats = statsOf(result.output);
    } catch (const ToolError& error) {
        result.error = QString::fromStdString(error.message());
    } catch (...) {
        result.error = QStringLiteral("Couldn't process the input.");
    }
    // statsOf may throw after output was filled. Clearing it keeps the rule that a result with an
    // error has no output.
    if (!result.error.isEmpty()) result.output.clear();
    return result;
}

void TextWorkbenchController::recomputeNow() {
    if (m_seeding) return;  // the seed's arrival runs the tool
    // A pending timer would start a second run for the text this run already takes.
    m_typing.stop();
    // Earlier runs are not stopped, only outnumbered. If run 5 starts while run 4 is working, run
    // 4 finds 4 against 5 on finishing and is dropped, whichever ends first.
    const quint64 generation = ++m_generation;
    setBusy(true);
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Returns with busy still on: either a newer run is under way or the timer will start one,
        // and that run turns it off.
        if (generation != m_generation || m_typing.isActive()) return;
        const Result result = watcher->future().resultCount() > 0
                                  ? watcher->result()
                                  : Result{{}, QStringLiteral("Couldn't process the input."), {}};
        // All four fields change before resultChanged, so a reader never sees one run's text with
        // another's error or counts.
        m_output = result.output;
        m_outputShown = shownPart(m_output);
        m_error = result.error;
        m_stats = result.stats;
        Q_EMIT resultChanged();
        setBusy(false);
    });
    watcher->setFuture(parallel::background(&TextWorkbenchController::runTransform, m_tool.transform,
                                            m_input.toStdString(), m_options));
}

// Counts characters as graphemes, so a letter with a combining accent is one. "ab\nc" gives 4
// characters and 2 lines; an empty output gives no text at all.
QString TextWorkbenchController::statsOf(const QString& output) {
    if (output.isEmpty()) return {};
    qsizetype characters = 0;
    qsizetype lines = 1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, output);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        ++characters;
        if (end - start == 1 && output.at(start) == u'\n') ++lines;
        start = end;
    }
    return quantity(characters, u"char") + QStringLiteral(" \u00B7 ") + quantity(lines, u"line");
}

void TextWorkbenchController::post(int style, const QString& message) {
    m_banners.post(Banner(static_cast<BannerStyle>(style), message));
}

void TextWorkbenchController::copyOutput() {
    if (!canCopy()) return;
    QGuiApplication::clipboard()->setText(m_output);
    post(static_cast<int>(BannerStyle::success), QStringLiteral("Copied to clipboard."));
}

void TextWorkbenchController::saveOutput() {
    if (!canSave()) return;
    const QString shortName = qs(m_tool.shortName);
    const QString extension = qs(m_tool.outputExtension);
    const QString stem = OutputNaming::stem(shortName);
    if (!m_outputFolder.isEmpty()) {
        // The lambda holds these locals by reference, so the writer has to be made before
        // saveOutput returns.
        write([&] { return OutputWriter(m_outputFolder, stem, shortName, extension); });
        return;
    }
    // Only offered: the person may keep the name or type another, and what they choose is written.
    const QString folder = FilePicker::defaultSaveFolder();
    // Nothing is written on this path. The signal carries the suggestion, and saveTo does the
    // writing once a place is chosen.
    try {
        const QString suggested = OutputNaming::suggest(folder, stem, shortName, extension);
        Q_EMIT saveLocationWanted(QUrl::fromLocalFile(folder), fileNameOf(suggested));
    } catch (...) {
        post(static_cast<int>(BannerStyle::error), kSaveFailure);
    }
}

void TextWorkbenchController::saveTo(const QUrl& file) {
    if (!canSave() || !file.isLocalFile()) return;
    // The dialog asked before a file of that name is replaced.
    const QString path = file.toLocalFile();
    write([&] { return OutputWriter::replacing(path); });
}

void TextWorkbenchController::write(const std::function<OutputWriter()>& makeWriter) {
    EditorCallbacks report;
    // A text made from a file is saved no more open than that file.
    if (!m_seedPath.isEmpty())
        if (std::optional<InputFile> seed = InputFile::make(QUrl::fromLocalFile(m_seedPath)))
            report.inputs.append(*seed);
    report.complete = [this](const QStringList& paths) {
        // Cleared only on success, so after a failed save the destructor still keeps the text.
        // paths.first() below needs at least one path, and the job returns exactly one.
        m_inputUnsaved = false;
        Q_EMIT saved({QUrl::fromLocalFile(paths.first())});
    };
    report.fail = [this](const QString& message) { post(static_cast<int>(BannerStyle::error), message); };
    reportSave(report, kSaveFailure, [&] {
        OutputWriter writer = makeWriter();
        // Takes the whole result, not the shortened part on display. The path reported comes from
        // commit().
        writer.write(m_output.toUtf8());
        return QStringList{writer.commit()};
    });
}

// Only signals. Keeping unsaved input is left to the destructor, which runs however the sheet
// closes.
void TextWorkbenchController::done() { Q_EMIT cancelled(); }

}  // namespace zintu::texttools
