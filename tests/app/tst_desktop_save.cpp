// Saving and choosing files in the real window on a desktop without a file dialog of its own (this
// window manager has none, so Qt's widget dialog stands in for the desktop's): the workbench's
// Save File with the offered name, a typed path and a file to replace; Translate's save next to
// its document or where the person says, with the focus in its source however it opens; and Run
// held back until a file the operation needs is chosen. Screenshots land under
// screenshots-desktop/.

#include "WindowTestSupport.h"

#include "ui/FilePicker.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList& g_warnings = quickWarnings();

QPoint centre(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Answers the question the file dialog asks before it replaces a file. The question runs an event
// loop of its own inside the key press that accepted the dialog, so it is answered from a timer.
class QuestionAnswerer : public QObject {
public:
    explicit QuestionAnswerer(QMessageBox::StandardButton answer) {
        connect(&m_poll, &QTimer::timeout, this, [this, answer] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || !box->button(answer)) continue;
                question = box->text();
                m_poll.stop();
                box->button(answer)->click();
                return;
            }
        });
        m_poll.start(10);
    }
    QString question;

private:
    QTimer m_poll;
};

}  // namespace

class DesktopSaveTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_documents;
    QString m_shots;
    DrivenWindow m_w;

    // The dialog `pickerName` shows, once it is up and has the keyboard: keys typed before the
    // window manager hands it over still go to the window that asked.
    QFileDialog* dialogOf(const QString& pickerName) {
        auto* picker = m_w.window->findChild<FilePicker*>(pickerName);
        if (!picker) return nullptr;
        QFileDialog* dialog = nullptr;
        const auto ready = [&] {
            return (dialog = picker->dialog()) && dialog->isVisible() && dialog->isActiveWindow();
        };
        (void)QTest::qWaitFor(ready, kEventually);
        return ready() ? dialog : nullptr;
    }

    // The name field of a dialog, as a person finds it: it holds the keyboard focus.
    static QLineEdit* nameField(QFileDialog* dialog) {
        return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }

    // `text` in place of what the name field holds, then Return.
    static void typeName(QFileDialog* dialog, const QString& text) {
        QLineEdit* field = nameField(dialog);
        // The completion list shows when the folder's listing arrives, and while it shows it takes
        // Return for itself: that timing is the dialog's, not the program's.
        field->setCompleter(nullptr);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Whether the item `name` comes to hold the keyboard focus.
    bool focusReaches(const QString& name) {
        return QTest::qWaitFor(
            [&] {
                QQuickItem* item = m_w.item(name);
                return item && item->hasActiveFocus();
            },
            kEventually);
    }

    void click(QQuickItem* item) { QTest::mouseClick(m_w.window, Qt::LeftButton, {}, centre(item)); }

    void typeIntoWindow(const QString& text) {
        for (const QChar c : text) QTest::keyClick(m_w.window, c.toLatin1());
    }

    QString lastBanner() const { return m_w.bannerTexts().isEmpty() ? QString() : m_w.bannerTexts().last(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A home of the test's own, whose Documents the Save dialogs start in.
        qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
        m_documents = m_dir.filePath(QStringLiteral("home/Documents"));
        QVERIFY(QDir().mkpath(m_documents));
        QCOMPARE(FilePicker::defaultSaveFolder(), m_documents);
        m_shots = desktopShotFolder();
        QVERIFY(m_w.open(QSize(900, 720)));
    }

    void cleanupTestCase() { m_w.close(); }

    void cleanup() {
        QVERIFY2(g_warnings.isEmpty(), qPrintable(std::exchange(g_warnings, {}).join(u'\n')));
        m_w.controller->cancelEditing();
        m_w.controller->cancelConfig();
        m_w.controller->clear();
        while (!m_w.banners->banners().isEmpty()) m_w.banners->dismiss(m_w.banners->banners().first().id);
    }

    // Save File without an output folder asks in a dialog that saves: the name it offers is written
    // as it stands, a typed path goes where it says, and a file is replaced only after the dialog
    // asked.
    void workbenchSavesTheChosenName() {
        writeFile(m_documents + QStringLiteral("/base64 (base64).txt"), "taken");
        m_w.controller->requestRun(QStringLiteral("dev.base64"));
        QObject* workbench = m_w.controller->editingEditor();
        QVERIFY(workbench);
        QVERIFY(focusReaches(QStringLiteral("workbenchInput")));
        typeIntoWindow(QStringLiteral("Hello"));
        QTRY_COMPARE_WITH_TIMEOUT(workbench->property("output").toString(), QStringLiteral("SGVsbG8="),
                                  kEventually);
        QQuickItem* save = m_w.item(QStringLiteral("saveButton"));
        QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), kEventually);

        // The offered name, kept.
        click(save);
        QFileDialog* dialog = dialogOf(QStringLiteral("workbenchSavePicker"));
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->directory().absolutePath(), m_documents);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Save));
        QCOMPARE(nameField(dialog)->text(), QStringLiteral("base64 (base64) (1).txt"));
        const QPalette palette = dialog->palette();
        QVERIFY(contrast(palette.color(QPalette::Active, QPalette::Highlight),
                         palette.color(QPalette::Active, QPalette::HighlightedText)) >= 4.5);
        dialog->grab().save(m_shots + QStringLiteral("/save-workbench-dialog.png"));
        QTest::keyClick(nameField(dialog), Qt::Key_Return);
        const QString offered = m_documents + QStringLiteral("/base64 (base64) (1).txt");
        QTRY_COMPARE_WITH_TIMEOUT(lastBanner(), QStringLiteral("Saved ") + offered + u'.', kEventually);
        QCOMPARE(m_w.banners->banners().last().actionText, QStringLiteral("Show in Folder"));
        QCOMPARE(readBytes(offered), QByteArray("SGVsbG8="));
        QCOMPARE(QDir(m_documents).entryList(QDir::Files),
                 (QStringList{"base64 (base64) (1).txt", "base64 (base64).txt"}));
        QVERIFY(m_w.controller->isEditing());

        // A whole path typed into the name field, into a folder of its own.
        const QString typed = m_dir.filePath(QStringLiteral("typed/mine.b64"));
        QVERIFY(QDir().mkpath(QFileInfo(typed).absolutePath()));
        click(save);
        dialog = dialogOf(QStringLiteral("workbenchSavePicker"));
        QVERIFY(dialog);
        typeName(dialog, typed);
        QTRY_COMPARE_WITH_TIMEOUT(lastBanner(), QStringLiteral("Saved ") + typed + u'.', kEventually);
        QCOMPARE(readBytes(typed), QByteArray("SGVsbG8="));

        // The same path again, after more typing: the dialog asks, and the file is replaced.
        click(m_w.item(QStringLiteral("workbenchInput")));
        QVERIFY(focusReaches(QStringLiteral("workbenchInput")));
        QTest::keyClick(m_w.window, Qt::Key_End, Qt::ControlModifier);
        typeIntoWindow(QStringLiteral("!"));
        QTRY_COMPARE_WITH_TIMEOUT(workbench->property("output").toString(), QStringLiteral("SGVsbG8h"),
                                  kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), kEventually);
        click(save);
        dialog = dialogOf(QStringLiteral("workbenchSavePicker"));
        QVERIFY(dialog);
        {
            QuestionAnswerer answer(QMessageBox::Yes);
            // Set rather than typed: typing a name that exists opens the completion list, which
            // takes the Return.
            nameField(dialog)->setText(typed);
            QTest::keyClick(nameField(dialog), Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!answer.question.isEmpty(), kEventually);
            QVERIFY2(answer.question.contains(QStringLiteral("mine.b64 already exists")),
                     qPrintable(answer.question));
        }
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(typed), QByteArray("SGVsbG8h"), kEventually);
        QCOMPARE(QDir(QFileInfo(typed).absolutePath())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"mine.b64"});
    }

    // Translate opened with a document, from the palette: typing goes into its source, and Save
    // puts the translation next to the document and says where.
    void translateSavesNextToItsDocument() {
        const QString folder = m_dir.filePath(QStringLiteral("letters"));
        const QString document = folder + QStringLiteral("/letter.txt");
        writeFile(document, "Good morning.");
        QVERIFY(m_w.ingest({document}));
        QVERIFY(m_w.openFromPalette(QStringLiteral("Translate")));
        QObject* editor = m_w.controller->editingEditor();
        QVERIFY(editor);
        QVERIFY(focusReaches(QStringLiteral("sourceText")));
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("loading").toBool(), kEventually);
        editor->setProperty("target", QStringLiteral("es"));
        QCOMPARE(editor->property("input").toString(), QStringLiteral("Good morning."));
        QTest::keyClick(m_w.window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("output").toString().isEmpty(), kEventually);
        const QString output = editor->property("output").toString();
        click(m_w.item(QStringLiteral("saveButton")));
        const QString saved = folder + QStringLiteral("/letter (translated, es).txt");
        QTRY_VERIFY_WITH_TIMEOUT(!m_w.controller->isEditing(), kEventually);
        QCOMPARE(lastBanner(), QStringLiteral("Saved ") + saved + u'.');
        QCOMPARE(m_w.banners->banners().last().actionText, QStringLiteral("Show in Folder"));
        QCOMPARE(readBytes(saved), output.toUtf8());
        QCOMPARE(m_w.controller->outputs()->paths(), QStringList{saved});
        m_w.shoot(m_shots + QStringLiteral("/save-translate-banner.png"));
    }

    // Translate opened without a document: typing goes into the source and Tab moves on; Save asks
    // where, starting where the last save went, and writes what the person names there.
    void translateOfTypedTextAsksWhere() {
        QVERIFY(m_w.openFromPalette(QStringLiteral("Translate")));
        QObject* editor = m_w.controller->editingEditor();
        QVERIFY(editor);
        QVERIFY(focusReaches(QStringLiteral("sourceText")));
        typeIntoWindow(QStringLiteral("Hello world."));
        QCOMPARE(editor->property("input").toString(), QStringLiteral("Hello world."));
        // Tab moves on rather than typing into the source.
        QTest::keyClick(m_w.window, Qt::Key_Tab);
        QVERIFY(!m_w.item(QStringLiteral("sourceText"))->hasActiveFocus());
        QCOMPARE(editor->property("input").toString(), QStringLiteral("Hello world."));
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("loading").toBool(), kEventually);
        editor->setProperty("target", QStringLiteral("es"));
        QTest::keyClick(m_w.window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("output").toString().isEmpty(), kEventually);

        QTest::keyClick(m_w.window, Qt::Key_S, Qt::ControlModifier);
        QFileDialog* dialog = dialogOf(QStringLiteral("translationSavePicker"));
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The workbench's last save went to a folder of its own: the dialog opens there.
        QCOMPARE(dialog->directory().absolutePath(), m_dir.filePath(QStringLiteral("typed")));
        QCOMPARE(nameField(dialog)->text(), QStringLiteral("translation (translated, es).txt"));
        const QString chosen = m_dir.filePath(QStringLiteral("saved/hola.txt"));
        QVERIFY(QDir().mkpath(QFileInfo(chosen).absolutePath()));
        typeName(dialog, chosen);
        QTRY_VERIFY_WITH_TIMEOUT(!m_w.controller->isEditing(), kEventually);
        QCOMPARE(lastBanner(), QStringLiteral("Saved ") + chosen + u'.');
        QVERIFY(readText(chosen).contains(QStringLiteral("Hola")));
        QCOMPARE(FilePicker::defaultSaveFolder(), QFileInfo(chosen).absolutePath());
        // Nothing went into the program's private folders.
        QDirIterator everything(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::Files,
                                QDirIterator::Subdirectories);
        while (everything.hasNext())
            QVERIFY2(!everything.next().contains(QStringLiteral("translated")),
                     qPrintable(everything.filePath()));

        // Opened straight from a chip, the source has the focus too.
        m_w.controller->requestRun(QStringLiteral("ai.translate"));
        QVERIFY(focusReaches(QStringLiteral("sourceText")));
    }

    // Run waits until the file the operation needs is chosen, and Return with it: no run, no
    // message. Chosen in the dialog, the file lets Run go, and the run uses it.
    void runWaitsForTheChosenFile() {
        const QString clip =
            makeRealFile(m_dir.filePath(QStringLiteral("clips")), QStringLiteral("main.mp4"));
        const QString overlay =
            makeRealFile(m_dir.filePath(QStringLiteral("clips")), QStringLiteral("inset.mp4"));
        QVERIFY(m_w.ingest({clip}));
        m_w.controller->requestRun(QStringLiteral("video.pip"));
        QQuickItem* run = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((run = m_w.item(QStringLiteral("runButton"))) && run->isVisible(),
                                 kEventually);
        QQuickItem* choose = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((choose = m_w.item(QStringLiteral("chooseOverlay"))) != nullptr,
                                 kEventually);
        QVERIFY(!run->isEnabled());
        QTest::keyClick(m_w.window, Qt::Key_Return);
        click(run);
        QVERIFY(!m_w.controller->isRunning());
        QVERIFY(m_w.controller->isConfiguring());
        QCOMPARE(m_w.bannerTexts(), QStringList());
        m_w.shoot(m_shots + QStringLiteral("/save-pip-waits.png"));

        click(choose);
        QFileDialog* dialog = dialogOf(QStringLiteral("overlayPicker"));
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        typeName(dialog, overlay);
        QTRY_VERIFY_WITH_TIMEOUT(run->isEnabled(), kEventually);
        QCOMPARE(m_w.controller->configuringConfig()->property("overlayName").toString(),
                 QStringLiteral("inset.mp4"));
        // Return once the window manager has handed the keyboard back, as a person would press it.
        QTRY_VERIFY_WITH_TIMEOUT(m_w.window->isActive() && m_w.window->activeFocusItem(), kEventually);
        QTest::keyClick(m_w.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_w.controller->isRunning() && m_w.controller->outputs()->count() == 1,
                                 kEventually);
        QCOMPARE(m_w.banners->banners().last().style, BannerStyle::success);

        // Replacing a movie's sound waits for the sound; muting it doesn't.
        m_w.controller->requestRun(QStringLiteral("video.audio"));
        QTRY_VERIFY_WITH_TIMEOUT(m_w.item(QStringLiteral("chooseAudio")) != nullptr, kEventually);
        QObject* config = m_w.controller->configuringConfig();
        QVERIFY(run->isEnabled());
        config->setProperty("mode", QStringLiteral("Replace"));
        QTRY_VERIFY_WITH_TIMEOUT(!run->isEnabled(), kEventually);
        config->setProperty("mode", QStringLiteral("Mute"));
        QTRY_VERIFY_WITH_TIMEOUT(run->isEnabled(), kEventually);
    }
};

// A widget application, as the program's window is, so that the pickers can show Qt's dialog.
int main(int argc, char** argv) { return runDesktopTest<DesktopSaveTest, QApplication>(argc, argv); }

#include "tst_desktop_save.moc"
