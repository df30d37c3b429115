#pragma once

#include "framework/InputFile.h"
#include "framework/Operation.h"
#include "framework/Results.h"
#include "ui/Banners.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

namespace zintu {

class SweepHold;

// PDFs and images get a preview (the page organizer or the picture).
bool isPreviewable(const InputFile& file);
// The file the list previews: the chosen one while it is listed and previewable, else the last
// previewable file of the list, else none (-1).
qsizetype previewFileIndex(const InputList& files, const std::optional<QUuid>& selectedID);
// The symbol of a file row: folder, PDF, image, movie, audio, archive, plain text, anything else.
QString fileSymbolName(const InputFile& file);
// The kind of file in words ("PDF document"), or "File" when nothing describes it.
QString contentTypeDescription(const InputFile& file);

// The dropped files, in arrival order, with the file list's preview choice.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the window's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int previewIndex READ previewIndex NOTIFY previewChanged)
    Q_PROPERTY(QString previewPath READ previewPath NOTIFY previewChanged)
    Q_PROPERTY(bool previewIsPdf READ previewIsPdf NOTIFY previewChanged)
    Q_PROPERTY(QString previewId READ previewId NOTIFY previewChanged)
public:
    enum Role {
        FileIdRole = Qt::UserRole + 1,
        NameRole,
        DetailsRole,
        GlyphRole,
        PathRole,
        PreviewableRole,
        IsPreviewRole,
        AccessibleRole,
        FolderRole,
        FailureRole
    };
    using QAbstractListModel::QAbstractListModel;

    const InputList& files() const { return m_files; }
    // A new ordered list: the preview moves to the last previewable file when the ids changed.
    void setFiles(const InputList& files);
    // While held (during a run) the preview stays on its file as files come and go, so that what
    // lies below it stays where it is; released, it moves as a change of the list would have.
    void setPreviewHeld(bool held);
    int count() const { return int(m_files.size()); }
    int previewIndex() const;
    QString previewPath() const;
    QString previewId() const;
    bool previewIsPdf() const;
    // A click on a row: previewable files become the preview; others change nothing.
    Q_INVOKABLE void selectFile(int row);
    // Why the last run failed each of these files, by the file's id; their rows carry the reason
    // until the next run or until the list is emptied.
    void setFailures(QHash<QUuid, QString> reasonsById);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    void previewChanged();

private:
    void holdAgainstSweep(const InputList& files);

    InputList m_files;
    std::optional<QUuid> m_selected;
    // While held: the file previewed when the hold began (none: no preview), and whether the list
    // changed since.
    bool m_previewHeld = false;
    QUuid m_heldPreview;
    bool m_listChangedWhileHeld = false;
    QSet<QString> m_sharedNames;  // names that more than one listed file has
    QHash<QUuid, QString> m_failures;
    // What the listed files keep from the day-old sweep of the private folder (pasted pictures,
    // scanned pages), by the entry the sweep would take: a listed file is never taken away.
    QHash<QString, std::shared_ptr<SweepHold>> m_sweepHolds;
};

class OutputListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the window's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString header READ header NOTIFY countChanged)
    Q_PROPERTY(QStringList paths READ paths NOTIFY countChanged)
public:
    enum Role { OutputIdRole = Qt::UserRole + 1, NameRole, PathRole, UrlRole };
    using QAbstractListModel::QAbstractListModel;

    const QList<OutputFile>& outputs() const { return m_outputs; }
    void setOutputs(const QList<OutputFile>& outputs);
    int count() const { return int(m_outputs.size()); }
    // "OUTPUTS", with " · n" for two or more.
    QString header() const;
    QStringList paths() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<OutputFile> m_outputs;
};

// The suggested operations for the listed files: the registry's applicable list, as it comes.
class SuggestionModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the window's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { OperationIdRole = Qt::UserRole + 1, TitleRole, GlyphRole };
    using QAbstractListModel::QAbstractListModel;

    void setOperations(const QList<const OperationType*>& operations);
    const QList<const OperationType*>& operations() const { return m_operations; }
    int count() const { return int(m_operations.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<const OperationType*> m_operations;
};

// The banners of a BannerCenter, oldest first, for the banner host.
class BannerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the window's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { BannerIdRole = Qt::UserRole + 1, MessageRole, StyleRole, GlyphRole, ActionTextRole };
    explicit BannerModel(BannerCenter& center, QObject* parent = nullptr);

    int count() const { return int(m_banners.size()); }
    Q_INVOKABLE void dismiss(const QString& bannerID);
    Q_INVOKABLE void trigger(const QString& bannerID);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void sync();

    BannerCenter& m_center;
    QList<Banner> m_banners;
};

}  // namespace zintu
