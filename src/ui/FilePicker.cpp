#include "ui/FilePicker.h"

#include "framework/OutputFolder.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QStandardPaths>
#include <QWindow>

namespace zintu {

namespace {

// The window's own selection colours, from the Theme the view that made the picker sees: the
// style's default pair (white on mid blue, or the desktop accent under a faint tint) can leave a
// chosen row hard to read, where the window's pair is readable by construction. Theme is a QML
// singleton, so it is read through the view's own imports rather than the C++ type registry.
QColor themeColour(const QObject* picker, const QString& name) {
    QQmlContext* context = qmlContext(picker);
    if (!context) return {};
    QQmlExpression expression(context, const_cast<QObject*>(picker), QStringLiteral("Theme.") + name);
    const QVariant value = expression.evaluate();
    return expression.hasError() ? QColor() : value.value<QColor>();
}

void useWindowSelection(const QObject* picker, QFileDialog& dialog) {
    const QColor selection = themeColour(picker, QStringLiteral("selectionFill"));
    const QColor selectedText = themeColour(picker, QStringLiteral("text"));
    if (!selection.isValid() || !selectedText.isValid()) return;
    QPalette palette = dialog.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, selectedText);
    }
    dialog.setPalette(palette);
}

}  // namespace

FilePicker::FilePicker(QObject* parent) : QObject(parent) {}

FilePicker::~FilePicker() {
    if (m_dialog) delete m_dialog.data();
}

QFileDialog* FilePicker::dialog() const { return m_dialog; }

QString FilePicker::defaultSaveFolder() {
    const QString last = settings::value(QString::fromLatin1(settings::kLastSaveFolder)).toString();
    if (QDir::isAbsolutePath(last) && canWriteInto(last)) return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QFileDialog* FilePicker::show(QQuickWindow* parent, const QString& title) {
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return nullptr;
    }
    // Qt's file dialog is a widget: without a widget application there is none to show.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("No file dialog without a widget application.");
        Q_EMIT canceled();
        return nullptr;
    }
    auto* dialog = new QFileDialog(nullptr, title);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    useWindowSelection(this, *dialog);
    dialog->setWindowModality(Qt::WindowModal);
    // The desktop's dialog, or the widget one, stands over the window that asked.
    dialog->winId();
    if (parent && dialog->windowHandle()) dialog->windowHandle()->setTransientParent(parent);
    // Back to the window that asked, so that its keys work again at once.
    connect(dialog, &QDialog::finished, this, [window = QPointer<QQuickWindow>(parent)] {
        if (window) window->requestActivate();
    });
    connect(dialog, &QDialog::rejected, this, &FilePicker::canceled);
    // Closed is gone for the picker, though the dialog itself lives until the event loop deletes it:
    // a second ask straight after the first must show a dialog, not raise the hidden one.
    connect(dialog, &QDialog::finished, this, [this] { m_dialog.clear(); });
    m_dialog = dialog;
    return dialog;
}

void FilePicker::openFiles(QQuickWindow* parent, const QString& title) {
    QFileDialog* dialog = show(parent, title);
    if (!dialog) return;
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Paths, which both the widget dialog and the desktop's report (the URL signals are only the
    // desktop's).
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
        Q_EMIT filesChosen(urls);
    });
    dialog->open();
}

void FilePicker::openFile(QQuickWindow* parent, const QString& title, const QStringList& nameFilters) {
    QFileDialog* dialog = show(parent, title);
    if (!dialog) return;
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!nameFilters.isEmpty()) dialog->setNameFilters(nameFilters);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { Q_EMIT fileChosen(QUrl::fromLocalFile(path)); });
    dialog->open();
}

void FilePicker::chooseFolder(QQuickWindow* parent, const QString& title, const QString& start) {
    QFileDialog* dialog = show(parent, title);
    if (!dialog) return;
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!start.isEmpty() && QFileInfo(start).isDir()) dialog->setDirectory(start);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { Q_EMIT folderChosen(QUrl::fromLocalFile(path)); });
    dialog->open();
}

void FilePicker::saveFile(QQuickWindow* parent, const QString& title, const QUrl& folder,
                          const QString& suggestedName) {
    QFileDialog* dialog = show(parent, title);
    if (!dialog) return;
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const bool given = folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir();
    dialog->setDirectory(given ? folder.toLocalFile() : defaultSaveFolder());
    dialog->selectFile(suggestedName);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // The next Save dialog starts where this one saved, as a person saving a series expects.
        settings::setValue(QString::fromLatin1(settings::kLastSaveFolder), QFileInfo(path).absolutePath());
        Q_EMIT fileChosen(QUrl::fromLocalFile(path));
    });
    dialog->open();
}

}  // namespace zintu
