#include "app/FilePicker.h"

#include <private/qguiapplication_p.h>
#include <qpa/qplatformtheme.h>
#include <QApplication>
#include <QFileDialog>
#include <QQuickWindow>
#include <QWindow>

namespace zintu {

FilePicker::FilePicker(QObject* parent) : QObject(parent) {}

FilePicker::~FilePicker() {
    if (m_dialog) delete m_dialog.data();
}

bool FilePicker::usesDesktopDialog() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    return theme && theme->usePlatformNativeDialog(QPlatformTheme::FileDialog);
}

QFileDialog* FilePicker::show(QQuickWindow* parent, const QString& title, const QColor& selection,
                              const QColor& selectedText) {
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return nullptr;
    }
    auto* dialog = new QFileDialog(nullptr, title);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // Qt's own dialog, never a native one: this is the fallback for desktops without one.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The style's default selection (white on mid blue, or the desktop accent under a faint tint)
    // can leave a chosen row hard to read; the window's pair is readable by construction.
    QPalette palette = dialog->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, selectedText);
    }
    dialog->setPalette(palette);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->winId();
    if (parent && dialog->windowHandle()) dialog->windowHandle()->setTransientParent(parent);
    connect(dialog, &QDialog::rejected, this, &FilePicker::canceled);
    m_dialog = dialog;
    return dialog;
}

void FilePicker::openFiles(QQuickWindow* parent, const QString& title, const QColor& selection,
                           const QColor& selectedText) {
    QFileDialog* dialog = show(parent, title, selection, selectedText);
    if (!dialog) return;
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // The widget dialog reports paths; its URL signal is only the native dialogs'.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
        Q_EMIT filesChosen(urls);
    });
    dialog->open();
}

void FilePicker::chooseFolder(QQuickWindow* parent, const QString& title, const QUrl& start,
                              const QColor& selection, const QColor& selectedText) {
    QFileDialog* dialog = show(parent, title, selection, selectedText);
    if (!dialog) return;
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (start.isValid() && start.isLocalFile()) dialog->setDirectoryUrl(start);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { Q_EMIT folderChosen(QUrl::fromLocalFile(path)); });
    dialog->open();
}

}  // namespace zintu
