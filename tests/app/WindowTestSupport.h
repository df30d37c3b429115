#pragma once

// Fake operations and a private environment shared by the window's test suites.

#include "QuickTestTools.h"
#include "app/AppController.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "framework/EditorCallbacks.h"
#include "framework/Operation.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"

#include "TestTools.h"

#include <QtQml/qqmlregistration.h>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>

#include <sys/stat.h>

namespace zintu::testing {

// One small file of every kind a configurable operation takes, for the tests that open every
// panel: each operation finds its sample among them (a PDF is made by the caller, first in line).
// Where only the name decides what an operation is offered for, the content is a token.
inline QStringList panelSampleFiles(const QString& folder) {
    QStringList samples;
    for (const char* name : {"pic.png", "box.zip", "tone.wav", "clip.mp4"}) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        samples.append(QFile::exists(path) ? path : makeRealFile(folder, QString::fromLatin1(name)));
    }
    const QList<std::pair<const char*, QByteArray>> written{
        {"box.aar", QByteArray("pbze\0\0\0\0\0\x10\0\0", 12)},
        {"track.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>"},
        {"notes.txt", "Some text.\n"},
        {"letter.rtf", "{\\rtf1\\ansi Some text.\\par}"},
        {"table.csv", "name,count\nA,1\n"},
        {"data.json", "{\"a\": 1}\n"},
        {"catalog.xml", "<catalog><book id=\"1\"><title>T</title></book></catalog>\n"},
        {"readme.md", "# Title\n"},
        {"shape.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>"},
        {"figure.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 8 8\nshowpage\n"},
        {"captions.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n"},
        {"photo.heic", "token"},
        {"photo.dng", "token"},
        {"report.docx", "token"},
    };
    for (const auto& [name, bytes] : written) {
        samples.append(QDir(folder).filePath(QString::fromLatin1(name)));
        writeFile(samples.last(), bytes);
    }
    return samples;
}

// Settings and the private temporary folder in throwaway places, before anything reads them.
inline void isolateEnvironment(const QString& root) {
    QDir().mkpath(root + "/config");
    QDir().mkpath(root + "/runtime");
    ::chmod(QFile::encodeName(root + "/runtime").constData(), 0700);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    // Where the folders outputs were written to are remembered for the sweep of stale temporaries.
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + "/state"));
    qputenv("ZINTU_REDUCE_MOTION", "1");
    qputenv("ZINTU_REDUCE_TRANSPARENCY", "0");
}

// Outputs named after the inputs with "-out" appended, nothing written.
class MakeOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.make",
                                                       .title = "Make",
                                                       .icon = "doc.on.doc",
                                                       .category = OperationCategory::utility,
                                                       .keywords = {"produce"}};
    OperationResult run(const InputList& inputs, OperationContext&) override {
        OperationResult result;
        for (const InputFile& f : inputs) result.outputs.append(OutputFile::primary(f.path() + "-out"));
        return result;
    }
};

class SummaryOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.summary",
                                                       .title = "Summarize",
                                                       .icon = "doc.text",
                                                       .category = OperationCategory::utility,
                                                       .keywords = {}};
    OperationResult run(const InputList& inputs, OperationContext&) override {
        return {{OutputFile::primary(inputs.first().path() + "-sum")}, QStringLiteral("All summed up."), {}};
    }
};

class NothingOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.nothing",
                                                       .title = "Inspect",
                                                       .icon = "magnifyingglass",
                                                       .category = OperationCategory::utility,
                                                       .keywords = {}};
    OperationResult run(const InputList&, OperationContext&) override { return {}; }
};

class FailuresOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.failures",
                                                       .title = "Partial",
                                                       .icon = "doc",
                                                       .category = OperationCategory::utility,
                                                       .keywords = {}};
    OperationResult run(const InputList& inputs, OperationContext&) override {
        return {{}, std::nullopt, {FileFailure{QUuid::createUuid(), inputs.first().fileName(), "Bad."}}};
    }
};

class ErrorOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.error",
                                                       .title = "Refuse",
                                                       .icon = "doc",
                                                       .category = OperationCategory::utility,
                                                       .keywords = {}};
    OperationResult run(const InputList&, OperationContext&) override {
        throw OperationError::unsupportedInput(QStringLiteral("Not this one."));
    }
};

class ThrowingOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.throws",
                                                       .title = "Crash",
                                                       .icon = "doc",
                                                       .category = OperationCategory::utility,
                                                       .keywords = {}};
    OperationResult run(const InputList&, OperationContext&) override { throw std::runtime_error("boom"); }
};

// Runs until cancelled, saying what it does.
class SlowOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.slow",
                                                       .title = "Slow",
                                                       .icon = "timelapse",
                                                       .category = OperationCategory::utility,
                                                       .keywords = {}};
    OperationResult run(const InputList&, OperationContext& context) override {
        context.setStatus(QStringLiteral("Working on it"));
        context.progress().setCompletedUnitCount(0);
        for (;;) {
            context.throwIfCancelled();
            QThread::msleep(5);
        }
    }
};

class PdfOnlyOperation final : public Operation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.pdf-only",
                                                       .title = "PDF Only",
                                                       .icon = "doc.richtext",
                                                       .category = OperationCategory::pdf,
                                                       .keywords = {},
                                                       .accepts = {.kinds = {{.types = {UniformType::PDF}}}}};
    OperationResult run(const InputList&, OperationContext&) override { return {}; }
};

class TextToolOperation final : public TextWorkbenchOperation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.text",
                                                       .title = "Base64",
                                                       .icon = "character.cursor.ibeam",
                                                       .category = OperationCategory::dev,
                                                       .keywords = {"encode"},
                                                       .accepts = {.minimum = 0}};
};

// An editor whose saves the test reports by hand: each opened editor's callbacks are kept.
class KeptEditor : public QObject, public ReportingEditor {
    Q_OBJECT
    Q_INTERFACES(zintu::ReportingEditor)
public:
    static inline QList<EditorCallbacks> opened;
    void setCallbacks(const EditorCallbacks& callbacks) override { opened.append(callbacks); }
};

class KeptEditorOperation final : public InteractiveOperation {
public:
    static inline const OperationDescriptor descriptor{.id = "test.kept-editor",
                                                       .title = "Kept Editor",
                                                       .icon = "pencil.tip",
                                                       .category = OperationCategory::utility,
                                                       .keywords = {},
                                                       .accepts = {.minimum = 0}};
    static std::unique_ptr<QObject> makeEditor(const InputList&, const QString&) {
        return std::make_unique<KeptEditor>();
    }
};

class StampConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString label MEMBER label NOTIFY changed)
public:
    using OperationConfig::OperationConfig;
    QString label = QStringLiteral("default");
Q_SIGNALS:
    void changed();
};

// Configurable: its summary is the label it was run with; an empty label is refused.
class StampOperation final : public ConfigurableOperationOf<StampConfig> {
public:
    static inline const OperationDescriptor descriptor{
        .id = "test.stamp",
        .title = "Stamp & Seal",
        .icon = "seal",
        .category = OperationCategory::utility,
        .keywords = {},
        .view = QUrl(QStringLiteral("qrc:/ZintuTest/StampConfigView.qml"))};
    OperationResult run(const InputList&, StampConfig& config, OperationContext&) override {
        if (config.label.isEmpty()) throw OperationError::unsupportedInput(QStringLiteral("Type a label."));
        return {{}, QStringLiteral("Stamped ") + config.label + u'.', {}};
    }
};

inline void registerFakeOperations(OperationRegistry& registry) {
    registry.add<MakeOperation>();
    registry.add<SummaryOperation>();
    registry.add<NothingOperation>();
    registry.add<FailuresOperation>();
    registry.add<ErrorOperation>();
    registry.add<ThrowingOperation>();
    registry.add<SlowOperation>();
    registry.add<PdfOnlyOperation>();
    registry.add<TextToolOperation>();
    registry.add<KeptEditorOperation>();
    registry.add<StampOperation>();
}

// ---- the real window on a desktop, driven by a test

inline QString accessibleNameOf(QQuickItem* item) {
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

inline bool isWithin(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (p == ancestor) return true;
    return false;
}

// The contrast ratio of two colours, as the accessibility guidelines reckon it (4.5 reads as text).
inline double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
inline double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where the suites on the private X server put their screenshots.
inline QString desktopShotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots-desktop");
    QDir().mkpath(folder);
    return folder;
}

// The window as the program makes it, over the shared registry with every operation registered,
// with banners that stay until the test has looked at them and Qt Quick's warnings recorded.
struct DrivenWindow {
    std::unique_ptr<BannerCenter> banners;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<AppController> controller;
    QQuickWindow* window = nullptr;

    // Made, shown at `size` and active; false when any of it did not happen.
    [[nodiscard]] bool open(QSize size) {
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        qInstallMessageHandler(recordQuickWarnings);
        banners =
            std::make_unique<BannerCenter>([](std::chrono::milliseconds, QObject*, std::function<void()>) {});
        engine = std::make_unique<QQmlEngine>();
        controller = std::make_unique<AppController>(OperationRegistry::shared(), *banners);
        window = createMainWindow(*engine, *controller);
        if (!window) return false;
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) return false;
        window->requestActivate();
        return QTest::qWaitForWindowActive(window);
    }
    void close() {
        delete window;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        engine.reset();
        controller.reset();
        qInstallMessageHandler(nullptr);
    }
    QQuickItem* item(const QString& name) const {
        if (auto* found = window->contentItem()->findChild<QQuickItem*>(name)) return found;
        return window->findChild<QQuickItem*>(name);
    }
    // What the X server shows of the window, decorations included, once a new frame is up; saved
    // to `path`.
    QImage shoot(const QString& path) {
        // Two frames: the first may still be one that was under way before the last change, and
        // the renderer's own connection to the server may deliver it after our request to read.
        for (int frame = 0; frame < 2; ++frame) {
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            window->update();
            if (!swapped.wait(kEventually)) qWarning("no frame was drawn for %s", qPrintable(path));
        }
        const QRect frame = window->frameGeometry();
        const QImage image =
            window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        image.save(path);
        return image;
    }
    QStringList bannerTexts() const {
        QStringList texts;
        for (const Banner& banner : banners->banners()) texts.append(banner.message);
        return texts;
    }
    // The operation chosen in the palette by its title, typed as a person types it; false when the
    // palette did not offer it first or its sheet did not open.
    [[nodiscard]] bool openFromPalette(const QString& title) {
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return controller->showPalette(); }, kEventually)) return false;
        for (const QChar c : title) QTest::keyClick(window, c.toLatin1());
        if (!QTest::qWaitFor([&] { return controller->palette()->query() == title; }, kEventually))
            return false;
        CommandPaletteModel& palette = *controller->palette();
        if (palette.data(palette.index(0), CommandPaletteModel::TitleRole).toString() != title) return false;
        QTest::keyClick(window, Qt::Key_Return);
        return QTest::qWaitFor([&] { return controller->isEditing(); }, kEventually) &&
               controller->editingTitle() == title;
    }
    // The files listed; false when the list did not take them in time.
    [[nodiscard]] bool ingest(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
        QSignalSpy done(controller.get(), &AppController::intakeFinished);
        controller->ingest(urls);
        return done.wait(kEventually);
    }
};

// A desktop test's main(): settings in a throwaway home, the style the window uses.
template <class Test, class Application = QGuiApplication>
int runDesktopTest(int argc, char** argv) {
    QTemporaryDir home;
    isolateEnvironment(home.path());
    qputenv("QT_QUICK_CONTROLS_STYLE", controlsStyle().toUtf8());
    prepareWindowApplication();
    Application app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace zintu::testing
