#include "texttools/TextWorkbenchController.h"

#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "platform/Settings.h"
#include "textcodec/Utf8.h"
#include "ui/Banners.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include "framework/Parallel.h"

namespace zintu::texttools {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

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
    for (const ToolControl& c : tool.controls) {
        if (c.settingKey.empty()) continue;
        const QVariant own = settings::value(qs(c.settingKey));
        if (own.isValid()) m_options.values[c.key] = own.toString().toStdString();
    }
    m_typing.setSingleShot(true);
    m_typing.setInterval(kTypingDelayMs);
    connect(&m_typing, &QTimer::timeout, this, &TextWorkbenchController::recomputeNow);
}

TextWorkbenchController::~TextWorkbenchController() = default;

QString TextWorkbenchController::toolName() const { return m_tool.operation.title; }
QString TextWorkbenchController::toolIcon() const { return m_tool.operation.icon; }
QString TextWorkbenchController::toolBlurb() const { return qs(m_tool.blurb); }
QString TextWorkbenchController::inputPlaceholder() const { return qs(m_tool.inputPlaceholder); }

void TextWorkbenchController::start() {
    if (!m_seedPath.isEmpty() && !m_tool.isGenerator) {
        m_seeding = true;
        setBusy(true);
        auto* watcher = new QFutureWatcher<Seed>(this);
        connect(watcher, &QFutureWatcher<Seed>::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_seeding = false;
            const Seed seed = watcher->future().resultCount() > 0 ? watcher->result() : Seed{};
            if (seed.tooLarge) {
                post(static_cast<int>(BannerStyle::warning),
                     QStringLiteral("\u201C") + QFileInfo(m_seedPath).fileName() +
                         QStringLiteral("\u201D is too large for the workbench (over 16 MB)."));
            }
            if (seed.text) replaceInput(*seed.text);
            recomputeNow();
            Q_EMIT seedFinished();
        });
        watcher->setFuture(parallel::background(&TextWorkbenchController::readSeed, m_seedPath));
        return;
    }
    m_wantsFocus = !m_tool.isGenerator && m_input.isEmpty();
    recomputeNow();
}

TextWorkbenchController::Seed TextWorkbenchController::readSeed(const QString& path) {
    Seed seed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return seed;
    // The size on record first, then what really comes: a file may grow while it is read.
    if (file.size() > kMaxSeedBytes) {
        seed.tooLarge = true;
        return seed;
    }
    const QByteArray bytes = file.read(kMaxSeedBytes + 1);
    if (bytes.size() > kMaxSeedBytes) {
        seed.tooLarge = true;
        return seed;
    }
    if (file.error() != QFileDevice::NoError) return seed;
    if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return seed;
    seed.text = QString::fromUtf8(bytes);
    return seed;
}

void TextWorkbenchController::setInput(const QString& text) {
    if (text == m_input) return;
    m_input = text;
    Q_EMIT inputChanged();
    setBusy(true);
    m_typing.start();
}

void TextWorkbenchController::replaceInput(const QString& text) {
    if (text != m_input) {
        m_input = text;
        Q_EMIT inputChanged();
    }
}

void TextWorkbenchController::setOption(const QString& key, const QString& value) {
    const std::string k = key.toStdString();
    m_options.values[k] = value.toStdString();
    m_controls.valueChanged(k);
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
    recomputeNow();
}

void TextWorkbenchController::loadSample() {
    replaceInput(qs(m_tool.sampleInput));
    recomputeNow();
}

void TextWorkbenchController::regenerate() { recomputeNow(); }

void TextWorkbenchController::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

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
        result.error = QStringLiteral("Couldn\u2019t process the input.");
    }
    if (!result.error.isEmpty()) result.output.clear();
    return result;
}

void TextWorkbenchController::recomputeNow() {
    if (m_seeding) return;  // the seed's arrival runs the tool
    m_typing.stop();
    const quint64 generation = ++m_generation;
    setBusy(true);
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation || m_typing.isActive()) return;
        const Result result = watcher->future().resultCount() > 0
                                  ? watcher->result()
                                  : Result{{}, QStringLiteral("Couldn\u2019t process the input."), {}};
        m_output = result.output;
        m_error = result.error;
        m_stats = result.stats;
        Q_EMIT resultChanged();
        setBusy(false);
    });
    watcher->setFuture(parallel::background(&TextWorkbenchController::runTransform, m_tool.transform,
                                            m_input.toStdString(), m_options));
}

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
    return QString::number(characters) + QStringLiteral(" chars \u00B7 ") + QString::number(lines) +
           QStringLiteral(" lines");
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
    const QString folder = m_outputFolder.isEmpty() ? QDir::tempPath() : m_outputFolder;
    const QString shortName = qs(m_tool.shortName);
    try {
        OutputWriter writer(folder, OutputNaming::stem(shortName), shortName, qs(m_tool.outputExtension));
        const QByteArray bytes = m_output.toUtf8();
        if (writer.file().write(bytes) != bytes.size()) throw std::runtime_error("short write");
        const QString path = writer.commit();
        Q_EMIT completed({QUrl::fromLocalFile(path)});
    } catch (...) {
        post(static_cast<int>(BannerStyle::error), QStringLiteral("Couldn\u2019t save the file."));
    }
}

void TextWorkbenchController::done() { Q_EMIT cancelled(); }

}  // namespace zintu::texttools
