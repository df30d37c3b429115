/*
 * Feeds four lists to QML views: input files with one of them as the preview, outputs, suggested
 * operations and banners. Each model keeps its own list, data() answers for a row by role, and
 * roleNames() gives the roles the names that QML binds to. The first three lists are replaced
 * whole by a setter inside a model reset, while banners are merged row by row when the
 * BannerCenter reports a change. The file list stores no preview row: it derives one from the
 * selected or held file id, so code that can move the preview compares it before and after, then
 * signals.
 */
#include "app/WindowModels.h"

#include "framework/DisplayText.h"

#include "framework/ByteCount.h"
#include "framework/StaleTemporaries.h"
#include "platform/LocalNames.h"
#include "platform/TempFolders.h"

#include "ui/IconCatalog.h"

#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

namespace zintu {

bool isPreviewable(const InputFile& file) {
    return file.contentType().conformsTo(UniformType::PDF) ||
           file.contentType().conformsTo(UniformType::Image);
}

// For a.pdf, b.zip, c.png: without a selection the result is 2, with a.pdf selected it is 0, and
// with b.zip selected it is 2 again, because a selection that cannot be previewed falls through to
// the search from the end.
qsizetype previewFileIndex(const InputList& files, const std::optional<QUuid>& selectedID) {
    if (selectedID) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (files[i].id == *selectedID) {
                if (isPreviewable(files[i])) return i;
                break;
            }
        }
    }
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        if (isPreviewable(files[i])) return i;
    return -1;
}

QString fileSymbolName(const InputFile& file) {
    // The directory flag is tested ahead of the content type, and after it the first matching type
    // wins, so the order of these tests matters for a type that conforms to more than one. The
    // result is a key for IconCatalog::glyph.
    if (file.isDirectory) return QStringLiteral("folder");
    const ContentType& t = file.contentType();
    if (t.conformsTo(UniformType::PDF)) return QStringLiteral("doc.richtext");
    if (t.conformsTo(UniformType::Image)) return QStringLiteral("photo");
    if (t.conformsTo(UniformType::Movie)) return QStringLiteral("film");
    if (t.conformsTo(UniformType::Audio)) return QStringLiteral("music.note");
    if (t.conformsTo(UniformType::Archive)) return QStringLiteral("doc.zipper");
    if (t.conformsTo(UniformType::PlainText)) return QStringLiteral("doc.text");
    return QStringLiteral("doc");
}

QString contentTypeDescription(const InputFile& file) {
    const QMimeType mime = QMimeDatabase().mimeTypeForName(file.contentType().mimeName());
    const QString comment = mime.isValid() ? mime.comment() : QString();
    if (comment.isEmpty()) return QStringLiteral("File");
    QString text = comment;
    // Indexing the first character needs the empty check above. "plain text document" becomes
    // "Plain text document".
    text[0] = text[0].toUpper();
    return text;
}

// ---- FileListModel

void FileListModel::holdAgainstSweep(const InputList& files) {
    // The new set of holds is built beside the old one, so a file that stays listed keeps the very
    // hold it had, with no moment in between when it is unprotected.
    QHash<QString, std::shared_ptr<SweepHold>> holds;
    QString root, canonicalRoot;
    if (!files.isEmpty()) {
        try {
            root = temporaryRoot();
            canonicalRoot = QFileInfo(root).canonicalFilePath();
        } catch (const std::exception&) {
            // No private folder: nothing listed is in it.
        }
    }
    for (const InputFile& file : files) {
        QString entry = sweptEntryOf(file.path(), root);
        // The private folder may be reached through a symbolic link, so a file listed under the
        // resolved path is looked for under that spelling too. When the root could not be found
        // both strings are empty, hence equal, and this second lookup is skipped.
        if (entry.isEmpty() && canonicalRoot != root) entry = sweptEntryOf(file.path(), canonicalRoot);
        // Several listed files can lie under one swept entry; they share a single hold.
        if (entry.isEmpty() || holds.contains(entry)) continue;
        std::shared_ptr<SweepHold> hold = m_sweepHolds.value(entry);
        if (!hold) hold = std::make_shared<SweepHold>(entry);
        holds.insert(entry, std::move(hold));
    }
    // Replacing the map drops this model's share in the holds of files that are no longer listed.
    m_sweepHolds = std::move(holds);
}

void FileListModel::setFiles(const InputList& files) {
    // Count, preview row and preview id are read while m_files is still the old list, since the
    // signals at the end depend on comparing against them.
    const int before = count();
    const qsizetype previewBefore = previewIndex();
    const QUuid previewIdBefore = previewBefore >= 0 ? m_files[previewBefore].id : QUuid();
    // The same ids in another order count as a change too. With equal ids in equal order, for
    // instance when only other details of the files differ, the person's selection is kept.
    bool idsChanged = files.size() != m_files.size();
    for (qsizetype i = 0; !idsChanged && i < files.size(); ++i) idsChanged = files[i].id != m_files[i].id;
    // Taken before the new list is shown, so its files are already held when views begin to read
    // them.
    holdAgainstSweep(files);
    beginResetModel();
    m_files = files;
    // Reasons of files that left a list that is not empty may stay in the map: rows look them up
    // by id, so they appear on no other file.
    if (m_files.isEmpty()) m_failures.clear();
    m_sharedNames.clear();
    // The first file with a name enters only `seen`; a second one puts the name into
    // m_sharedNames. Names a, b, a leave just "a" as shared, and data() then shows a folder for
    // both of its rows.
    QSet<QString> seen;
    for (const InputFile& f : m_files)
        if (const QString name = f.fileName(); seen.contains(name))
            m_sharedNames.insert(name);
        else
            seen.insert(name);
    if (idsChanged && m_previewHeld) {
        // The selection is left alone for now; setPreviewHeld(false) reads this flag and makes the
        // move then.
        m_listChangedWhileHeld = true;
    } else if (idsChanged) {
        const qsizetype last = previewFileIndex(m_files, std::nullopt);
        m_selected = last >= 0 ? std::optional<QUuid>(m_files[last].id) : std::nullopt;
    }
    endResetModel();
    if (count() != before) Q_EMIT countChanged();
    const qsizetype previewAfter = previewIndex();
    // The row alone is not enough: if one PDF replaces another as the sole file, the preview is
    // row 0 both times and only the id tells that it changed.
    if (previewAfter != previewBefore || (previewAfter >= 0 && m_files[previewAfter].id != previewIdBefore))
        Q_EMIT previewChanged();
}

// Searched anew on each call, as the row of a file can shift whenever the list is replaced. A held
// file that has left the list gives -1 rather than another file's row.
int FileListModel::previewIndex() const {
    if (!m_previewHeld) return int(previewFileIndex(m_files, m_selected));
    for (qsizetype i = 0; i < m_files.size(); ++i)
        if (m_files[i].id == m_heldPreview) return int(i);
    return -1;
}

void FileListModel::setPreviewHeld(bool held) {
    if (held == m_previewHeld) return;
    // Has to come before the flag is switched, because previewIndex() follows a different rule on
    // each side of it.
    const int before = previewIndex();
    const QUuid previewed = before >= 0 ? m_files[before].id : QUuid();
    m_previewHeld = held;
    if (held) {
        // Held by id and not by row, so files added or removed above it do not matter. A null id
        // stands for a hold that began without a preview.
        m_heldPreview = previewed;
        m_listChangedWhileHeld = false;
        return;
    }
    // Reads and clears the flag in one step. If a.pdf was held and b.pdf was appended meanwhile,
    // the release selects b.pdf; if nothing changed, the earlier selection applies again.
    if (std::exchange(m_listChangedWhileHeld, false)) {
        const qsizetype last = previewFileIndex(m_files, std::nullopt);
        m_selected = last >= 0 ? std::optional<QUuid>(m_files[last].id) : std::nullopt;
    }
    const int after = previewIndex();
    if (after != before || (after >= 0 && m_files[after].id != previewed)) {
        // The old preview row and the new one both change their answer, so the whole range is
        // announced instead of working out the two. An empty list has no valid index to announce.
        if (count() > 0) Q_EMIT dataChanged(index(0), index(count() - 1), {IsPreviewRole});
        Q_EMIT previewChanged();
    }
}

QString FileListModel::previewPath() const {
    const qsizetype i = previewIndex();
    return i >= 0 ? m_files[i].path() : QString();
}

QString FileListModel::previewId() const {
    const qsizetype i = previewIndex();
    return i >= 0 ? m_files[i].id.toString(QUuid::WithoutBraces) : QString();
}

bool FileListModel::previewIsPdf() const {
    const qsizetype i = previewIndex();
    return i >= 0 && m_files[i].contentType().conformsTo(UniformType::PDF);
}

void FileListModel::setFailures(QHash<QUuid, QString> reasonsById) {
    if (reasonsById == m_failures) return;
    m_failures = std::move(reasonsById);
    // Rows can lose a reason as well as gain one, so all are announced.
    if (count() > 0) Q_EMIT dataChanged(index(0), index(count() - 1), {FailureRole, AccessibleRole});
}

void FileListModel::selectFile(int row) {
    // Once past this check the list has at least one row, which is why the dataChanged below needs
    // no count test.
    if (row < 0 || row >= count() || !isPreviewable(m_files[row])) return;
    const int before = previewIndex();
    m_selected = m_files[row].id;
    // A click moves a held preview too, and is the newer choice: only the list's own changes wait.
    if (m_previewHeld) {
        m_heldPreview = m_files[row].id;
        m_listChangedWhileHeld = false;
    }
    if (previewIndex() != before) {
        Q_EMIT dataChanged(index(0), index(count() - 1), {IsPreviewRole});
        Q_EMIT previewChanged();
    }
}

// A flat list: a valid parent is one of the rows, and rows have no children. The other models here
// follow the same rule.
int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const InputFile& f = m_files[index.row()];
    // Files that share a name are told apart by their folder.
    const auto folder = [&] {
        // A name that occurs once returns early, which spares the path lookup for most lists.
        // Being a lambda, it runs only for the roles that ask for a folder.
        if (!m_sharedNames.contains(f.fileName())) return QString();
        // The real folder, also for a file taken in under an alias.
        return withEscapedControls(QFileInfo(realPathOf(f.path())).absolutePath());
    };
    switch (role) {
        case FileIdRole:
            return f.id.toString(QUuid::WithoutBraces);
        case NameRole:
            return withEscapedControls(f.fileName());
        case DetailsRole:
            return QString(contentTypeDescription(f) + QStringLiteral(" · ") + formatByteCount(f.size));
        case GlyphRole:
            return IconCatalog::glyph(fileSymbolName(f));
        case PathRole:
            // Handed out as it is, since it serves to reach the file; names and folders meant for
            // display have their control characters escaped.
            return f.path();
        case PreviewableRole:
            return isPreviewable(f);
        case IsPreviewRole:
            return index.row() == previewIndex();
        case AccessibleRole: {
            const QString where = folder();
            // With a shared name this reads like "scan.pdf in /a, PDF document, " followed by the
            // size; otherwise the " in /a" part is left out.
            return QString(withEscapedControls(f.fileName()) +
                           (where.isEmpty() ? QString() : QStringLiteral(" in ") + where) +
                           QStringLiteral(", ") + contentTypeDescription(f) + QStringLiteral(", ") +
                           formatByteCount(f.size));
        }
        case FolderRole:
            return folder();
        case FailureRole:
            return withVisibleControls(m_failures.value(f.id));
        default:
            return {};
    }
}

QHash<int, QByteArray> FileListModel::roleNames() const {
    // These strings are what QML delegates refer to, so renaming one here requires the same change
    // in the delegates.
    return {{FileIdRole, "fileId"},       {NameRole, "name"},
            {DetailsRole, "details"},     {GlyphRole, "glyph"},
            {PathRole, "path"},           {PreviewableRole, "previewable"},
            {IsPreviewRole, "isPreview"}, {AccessibleRole, "accessibleLabel"},
            {FolderRole, "folder"},       {FailureRole, "failure"}};
}

// ---- OutputListModel

void OutputListModel::setOutputs(const QList<OutputFile>& outputs) {
    beginResetModel();
    m_outputs = outputs;
    endResetModel();
    // Emitted even when the count is the same, because header and paths also notify through this
    // signal: one output replaced by another would otherwise leave QML with the old path.
    Q_EMIT countChanged();
}

QString OutputListModel::header() const {
    // Three outputs give "OUTPUTS · 3"; none or one gives the bare word.
    if (m_outputs.size() >= 2) return QStringLiteral("OUTPUTS \u00B7 ") + QString::number(m_outputs.size());
    return QStringLiteral("OUTPUTS");
}

QStringList OutputListModel::paths() const {
    QStringList out;
    for (const OutputFile& o : m_outputs) out.append(o.path());
    return out;
}

int OutputListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant OutputListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const OutputFile& o = m_outputs[index.row()];
    switch (role) {
        case OutputIdRole:
            return o.id.toString(QUuid::WithoutBraces);
        case NameRole:
            return withEscapedControls(fileNameOf(o.path()));
        case PathRole:
            return o.path();
        case UrlRole:
            // What a drag hands over: the output itself, by its bytes, never the alias in the
            // private folder that a name that is not UTF-8 is opened through here.
            return fileUrlOf(o.path());
        default:
            return {};
    }
}

QHash<int, QByteArray> OutputListModel::roleNames() const {
    return {{OutputIdRole, "outputId"}, {NameRole, "name"}, {PathRole, "path"}, {UrlRole, "url"}};
}

// ---- SuggestionModel

void SuggestionModel::setOperations(const QList<const OperationType*>& operations) {
    // Compares the pointers in order, so setting the same suggestions again causes no reset and
    // views keep their rows.
    if (operations == m_operations) return;
    const int before = count();
    beginResetModel();
    m_operations = operations;
    endResetModel();
    if (before != count()) Q_EMIT countChanged();
}

int SuggestionModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant SuggestionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    // The model stores plain pointers and does not own the operations, so they must outlive their
    // stay in the list.
    const OperationType* op = m_operations[index.row()];
    switch (role) {
        case OperationIdRole:
            return op->id();
        case TitleRole:
            return op->title();
        case GlyphRole:
            return IconCatalog::glyph(op->metadata.icon);
        default:
            return {};
    }
}

QHash<int, QByteArray> SuggestionModel::roleNames() const {
    return {{OperationIdRole, "operationId"}, {TitleRole, "title"}, {GlyphRole, "glyph"}};
}

// ---- BannerModel

namespace {
QString styleName(BannerStyle style) {
    switch (style) {
        case BannerStyle::info:
            return QStringLiteral("info");
        case BannerStyle::success:
            return QStringLiteral("success");
        case BannerStyle::warning:
            return QStringLiteral("warning");
        case BannerStyle::error:
            return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new style is not handled.
    return {};
}
QString styleSymbol(BannerStyle style) {
    switch (style) {
        case BannerStyle::info:
            return QStringLiteral("info.circle.fill");
        case BannerStyle::success:
            return QStringLiteral("checkmark.circle.fill");
        case BannerStyle::warning:
            return QStringLiteral("exclamationmark.triangle.fill");
        case BannerStyle::error:
            return QStringLiteral("xmark.octagon.fill");
    }
    return {};
}
}  // namespace

// Keeps a reference to the center, which must therefore outlive the model. The direct sync() picks
// up banners posted before the connection existed.
BannerModel::BannerModel(BannerCenter& center, QObject* parent)
    : QAbstractListModel(parent), m_center(center) {
    connect(&m_center, &BannerCenter::bannersChanged, this, &BannerModel::sync);
    sync();
}

// Removes what is gone, then appends what is new, matching by id. From A, B, C to B, C, D, row 0
// is removed and D is inserted at row 2; the count is 3 before and after, so countChanged is not
// emitted.
void BannerModel::sync() {
    const QList<Banner>& now = m_center.banners();
    const int before = count();
    // Rows keep their identity so the view can animate only what came and went.
    for (qsizetype i = m_banners.size() - 1; i >= 0; --i) {
        const QUuid id = m_banners[i].id;
        const bool kept = std::any_of(now.begin(), now.end(), [&](const Banner& b) { return b.id == id; });
        if (!kept) {
            // Going from the last row to the first keeps the indexes still to be visited valid
            // after a removal. Each removal is announced on its own, so that views see consistent
            // row numbers.
            beginRemoveRows({}, int(i), int(i));
            m_banners.removeAt(i);
            endRemoveRows();
        }
    }
    for (const Banner& b : now) {
        const bool known =
            std::any_of(m_banners.begin(), m_banners.end(), [&](const Banner& x) { return x.id == b.id; });
        if (!known) {
            // First and last are both the current count, which means one new row at the end; it
            // must be announced before the list grows.
            beginInsertRows({}, count(), count());
            m_banners.append(b);
            endInsertRows();
        }
    }
    if (before != count()) Q_EMIT countChanged();
}

// Takes the id text that BannerIdRole hands out. The rows are not touched here: they follow
// through sync() once the center reports a change.
void BannerModel::dismiss(const QString& bannerID) { m_center.dismiss(QUuid::fromString(bannerID)); }
void BannerModel::trigger(const QString& bannerID) { m_center.trigger(QUuid::fromString(bannerID)); }

int BannerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant BannerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const Banner& b = m_banners[index.row()];
    switch (role) {
        case BannerIdRole:
            return b.id.toString(QUuid::WithoutBraces);
        case MessageRole:
            return b.message;
        case StyleRole:
            return styleName(b.style);
        case GlyphRole:
            return IconCatalog::glyph(styleSymbol(b.style));
        case ActionTextRole:
            return b.actionText;
        default:
            return {};
    }
}

QHash<int, QByteArray> BannerModel::roleNames() const {
    return {{BannerIdRole, "bannerId"},
            {MessageRole, "message"},
            {StyleRole, "style"},
            {GlyphRole, "glyph"},
            {ActionTextRole, "actionText"}};
}

}  // namespace zintu
