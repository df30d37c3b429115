#include "operations/documents/PageReach.h"

#include "operations/documents/printer/PagePrinterProtocol.h"
#include "platform/LocalNames.h"
#include "platform/Settings.h"
#include "textcodec/CharacterReferences.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace zintu {

namespace {

using pageprinter::isBelowAny;
using pageprinter::isInReach;

// Of the style sheets and frames a page names, how many are read for the files they name in turn,
// and how much of them all (the page's own text included).
constexpr int kMaxNamingDocuments = 64;
constexpr qint64 kMaxNamingBytes = qint64(16) << 20;
// The first user id of a person's account, as Debian numbers them; 65534 is nobody's.
constexpr uid_t kFirstPersonUid = 1000;
constexpr uid_t kNobody = 65534;

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

QString folderOf(const QString& path) { return QFileInfo(path).path(); }

bool isHiddenName(const QString& path) { return fileNameOf(path).startsWith(u'.'); }

// A folder as the file system knows it, whatever path reaches it: a bind mount shows one folder at
// a second path, and the same folder is the same device and inode at both.
using Identity = QPair<quint64, quint64>;

// AT_NO_AUTOMOUNT: another account's home that is mounted only when it is used is not mounted by
// looking at it.
std::optional<Identity> identityOf(const QString& path) {
    struct stat st;
    if (::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &st, AT_NO_AUTOMOUNT) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino)};
}

// Folders known by their paths and by what they are: one of them reached by another path (a bind
// mount elsewhere) is still one of them.
struct Places {
    QSet<QString> paths;
    QSet<Identity> identities;

    void add(const QString& path) {
        if (path.isEmpty()) return;
        paths << path;
        if (const auto identity = identityOf(path)) identities << *identity;
    }
    void remove(const QString& path) {
        paths.remove(path);
        if (const auto identity = identityOf(path)) identities.remove(*identity);
    }
    bool contains(const QString& path) const {
        if (paths.contains(path)) return true;
        if (identities.isEmpty() || path.isEmpty()) return false;
        const auto identity = identityOf(path);
        return identity && identities.contains(*identity);
    }
};

QSet<QString> canonicalPaths(const QStringList& paths) {
    QSet<QString> found;
    for (const QString& path : paths)
        if (const QString real = canonical(path); !real.isEmpty()) found << real;
    return found;
}

bool isAtOrBelowAny(const QString& path, const QSet<QString>& folders) {
    for (QString at = path; !at.isEmpty(); at = at.size() > 1 ? folderOf(at) : QString())
        if (folders.contains(at)) return true;
    return false;
}

// The homes of the computer, by their paths and by what they are, so that a home reached through a
// bind mount elsewhere is a home there too.
struct Homes {
    Places homes;           // $HOME and every account's home
    Places foldersOfHomes;  // /home and the folder each person's home lies in
    // A home: one of them, or any folder directly in a folder of homes.
    bool contains(const QString& folder) const {
        return homes.contains(folder) || foldersOfHomes.contains(folderOf(folder));
    }
};

Homes knownHomes() {
    Homes known;
    const QString home = QDir::cleanPath(QDir::homePath());
    for (const QString& path : {home, canonical(home)}) {
        known.homes.add(path);
        known.foldersOfHomes.add(folderOf(path));
    }
    known.foldersOfHomes.add(QStringLiteral("/home"));
    known.foldersOfHomes.add(canonical(QStringLiteral("/home")));
    static QMutex accounts;  // the account database is walked through one shared position
    {
        const QMutexLocker lock(&accounts);
        ::setpwent();
        while (const passwd* account = ::getpwent()) {
            if (!account->pw_dir || account->pw_dir[0] != '/') continue;
            const QString dir = QDir::cleanPath(QFile::decodeName(account->pw_dir));
            known.homes.add(dir);
            if (account->pw_uid >= kFirstPersonUid && account->pw_uid != kNobody)
                known.foldersOfHomes.add(folderOf(dir));
        }
        ::endpwent();
    }
    // The root is a folder that holds /root, not a folder of homes; what lies in it is shared.
    for (Places* places : {&known.homes, &known.foldersOfHomes}) places->remove(QStringLiteral("/"));
    return known;
}

// The folders a page directly in which is granted nothing beside it: the system's root, the
// temporary folders that programs and users share, the folders above the home folder and every
// folder of homes.
Places sharedFolders(const Homes& homes) {
    QStringList folders{QStringLiteral("/"),
                        QStringLiteral("/tmp"),
                        QStringLiteral("/var/tmp"),
                        QStringLiteral("/dev/shm"),
                        QStringLiteral("/run"),
                        QStringLiteral("/run/user/%1").arg(::getuid()),
                        QDir::tempPath()};
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) folders << qEnvironmentVariable("XDG_RUNTIME_DIR");
    for (QString above = canonical(QDir::homePath()); above.size() > 1;) {
        above = folderOf(above);
        folders << above;
    }
    Places shared;
    for (const QString& folder : canonicalPaths(folders)) shared.add(folder);
    for (const QString& folder : homes.foldersOfHomes.paths) {
        shared.add(folder);
        shared.add(canonical(folder));
    }
    return shared;
}

// Whether `folder` is hidden, or lies in a hidden folder of a home (~/.config, ~/.ssh): where the
// user's programs keep their settings and keys.
bool isHiddenPlace(const QString& folder, const Homes& homes) {
    if (isHiddenName(folder)) return true;
    bool hidden = false;
    for (QString at = folder; at.size() > 1; at = folderOf(at)) {
        if (homes.contains(at)) return hidden;
        hidden = hidden || isHiddenName(at);
    }
    return false;
}

// What the page is granted, in the order it is granted, within the reach of `folder` (its path
// with one slash after it), as far as the entries it may look at go.
struct Grants {
    QString folder;
    QSet<QString> excluded;
    // Whether a folder in the reach is one the page never reads into, by what it is: a home, a
    // folder of homes or a shared folder mounted inside the reach.
    std::function<bool(const QString&)> isShut = [](const QString&) { return false; };
    QStringList paths;
    QSet<QString> granted;
    int budget = kMaxPageGrantEntries;
    // Folders of the reach found not shut, with all between them and the reach: the many files a
    // page names in one folder look at it, and the folders above it, once.
    QSet<QString> open;

    // A folder met that is shut is excluded, so that the page printer refuses what lies in it as
    // it refuses the rest of what the page may not read.
    bool mayHold(const QString& path) {
        if (!isInReach(folder, path) || isBelowAny(excluded, folder, path)) return false;
        QStringList walked;
        for (QString at = folderOf(path); at.size() >= folder.size() && !open.contains(at);
             at = folderOf(at)) {
            if (isShut(at)) {
                excluded << at;
                return false;
            }
            walked << at;
        }
        for (const QString& at : std::as_const(walked)) open << at;
        return true;
    }
    void grant(const QString& path) {
        if (!granted.contains(path)) {
            granted << path;
            paths << path;
        }
    }
};

// The references to other files in the text of a page or a style sheet: its elements' sources and
// links (srcset's candidates each), and url() and @import in its style.
QStringList referencesIn(const QString& text) {
    static const QRegularExpression attribute(
        QStringLiteral(R"re(\b(src|href|poster|data|background|srcset|imagesrcset|xlink:href)\s*=\s*)re"
                       R"re((?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression style(
        QStringLiteral(
            R"re(url\(\s*(?:"([^"]*)"|'([^']*)'|([^\s"')]+))\s*\)|@import\s+(?:"([^"]*)"|'([^']*)'))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression candidates(QStringLiteral(R"(\s*,\s*)"));
    QStringList references;
    const auto firstCaptured = [](const QRegularExpressionMatch& match, int from) {
        for (int i = from; i <= match.lastCapturedIndex(); ++i)
            if (match.capturedLength(i) > 0)
                return decodeCharacterReferences(match.capturedView(i), ReferenceNames::html);
        return QString();
    };
    for (auto matches = attribute.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const QString value = firstCaptured(match, 2);
        if (!match.captured(1).endsWith(QStringLiteral("srcset"), Qt::CaseInsensitive)) {
            references << value;
            continue;
        }
        for (const QString& candidate : value.split(candidates, Qt::SkipEmptyParts))
            references << candidate.simplified().section(u' ', 0, 0);
    }
    for (auto matches = style.globalMatch(text); matches.hasNext();)
        references << firstCaptured(matches.next(), 1);
    return references;
}

bool namesOtherFiles(const QString& path) {
    static const QStringList kinds{QStringLiteral("css"),   QStringLiteral("html"),  QStringLiteral("htm"),
                                   QStringLiteral("xhtml"), QStringLiteral("shtml"), QStringLiteral("svg")};
    return kinds.contains(QFileInfo(path).suffix().toLower());
}

// Grants the files of the reach that the page names, and those that the style sheets and frames it
// names name in turn, as far as the budget goes.
void grantNamedFiles(const QString& page, Grants& grants) {
    std::deque<QString> documents{page};
    QSet<QString> read{page};
    QSet<QString> looked;  // each file named is looked at once, however often it is named
    qint64 bytesLeft = kMaxNamingBytes;
    while (!documents.empty() && bytesLeft > 0 && grants.budget > 0) {
        const QString document = documents.front();
        documents.pop_front();
        QFile file(document);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = file.read(bytesLeft);
        bytesLeft -= text.size();
        const QUrl base = QUrl::fromLocalFile(document);
        for (const QString& reference : referencesIn(QString::fromUtf8(text))) {
            const QUrl url = base.resolved(QUrl(reference.trimmed()));
            if (!url.isLocalFile() || !url.host().isEmpty() || looked.contains(url.toLocalFile())) continue;
            looked << url.toLocalFile();
            if (--grants.budget < 0) return;
            const QString path = canonical(url.toLocalFile());
            if (path.isEmpty() || !grants.mayHold(path) || !QFileInfo(path).isFile()) continue;
            grants.grant(path);
            if (namesOtherFiles(path) && read.size() <= kMaxNamingDocuments && !read.contains(path)) {
                read << path;
                documents.push_back(path);
            }
        }
    }
}

// Grants the files of `root` and below, none of whose names (nor the names of the folders between)
// starts with a dot, nor links, nor what lies in an excluded folder: the folders nearest `root`
// first, and `first` (a folder in `root`) with all below it before them, as far as the budget
// goes. A folder with all below it looked at and nothing hidden or excluded is granted whole, so
// that one rule holds it.
void grantFolder(const QString& root, const QString& first, Grants& grants) {
    struct Folder {
        QString path;
        int parent;
        QStringList files;
        bool listed = false;
        bool whole = true;
    };
    std::vector<Folder> folders{{root, -1, {}}};
    std::deque<int> nearFirst;
    const QFileInfo firstFolder(first);
    const bool hasFirst =
        !first.isEmpty() && firstFolder.isDir() && !firstFolder.isSymLink() && grants.mayHold(first);
    if (hasFirst) {
        folders.push_back({first, 0, {}});
        nearFirst.push_back(1);
    }
    std::deque<int> rest{0};
    for (bool spent = false; !spent && !(nearFirst.empty() && rest.empty());) {
        std::deque<int>& queue = nearFirst.empty() ? rest : nearFirst;
        const int index = queue.front();
        queue.pop_front();
        QDirIterator entries(folders[size_t(index)].path,
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        bool listed = true;
        while (entries.hasNext()) {
            const QString path = entries.next();
            if (--grants.budget < 0) {
                listed = false;
                spent = true;
                break;
            }
            const QFileInfo entry = entries.fileInfo();
            Folder& folder = folders[size_t(index)];
            if (entry.fileName().startsWith(u'.') || grants.excluded.contains(path)) {
                folder.whole = false;
            } else if (entry.isSymLink()) {
                // Followed by the kernel when the page reads it: it reaches what the rules grant.
            } else if (entry.isDir()) {
                if (hasFirst && path == first) continue;
                if (grants.isShut(path)) {
                    grants.excluded << path;
                    folder.whole = false;
                    continue;
                }
                folders.push_back({path, index, {}});
                queue.push_back(int(folders.size() - 1));
            } else {
                folder.files << path;
            }
        }
        folders[size_t(index)].listed = listed;
    }
    // A folder is granted whole when it and all below it were, which is known child first: each
    // folder comes after the one that holds it.
    std::vector<bool> whole(folders.size());
    for (size_t i = 0; i < folders.size(); ++i) whole[i] = folders[i].listed && folders[i].whole;
    for (size_t i = folders.size(); i-- > 1;)
        if (!whole[i]) whole[size_t(folders[i].parent)] = false;
    std::vector<bool> covered(folders.size(), false);
    for (size_t i = 0; i < folders.size(); ++i) {
        const int parent = folders[i].parent;
        covered[i] = parent >= 0 && (covered[size_t(parent)] || whole[size_t(parent)]);
        if (covered[i]) continue;
        if (whole[i]) {
            grants.grant(folders[i].path);
        } else {
            for (const QString& file : folders[i].files) grants.grant(file);
        }
    }
}

}  // namespace

PageReach pageReach(const QString& page) {
    PageReach result;
    result.granted = {page};
    const QString canonicalPage = canonical(page);
    if (canonicalPage.isEmpty()) return result;
    // The folder the page lies in, as it is and as it was named.
    const QString folder = folderOf(canonicalPage);
    const QString named = folderOf(QDir::cleanPath(page));
    const QSet<QString> ownFolders = canonicalPaths(programFolders());
    const QSet<QString> privateFolders = canonicalPaths(userProgramFolders());
    const Homes homes = knownHomes();
    const Places shared = sharedFolders(homes);
    const auto either = [&](const auto& test) { return test(folder) || test(named); };
    if (either([&](const QString& at) { return shared.contains(at) || isAtOrBelowAny(at, ownFolders); }))
        return result;
    const QString companion = folder + u'/' + pageprinter::companionFolderName(fileNameOf(canonicalPage));
    const bool companionOnly = either([&](const QString& at) {
        return homes.contains(at) || isHiddenPlace(at, homes) || isAtOrBelowAny(at, privateFolders);
    });
    result.reach = companionOnly ? QStringLiteral("companion") : QStringLiteral("folder");
    const QString root = companionOnly ? companion : folder;
    Grants grants;
    grants.folder = root.endsWith(u'/') ? root : root + u'/';
    for (const QString& excluded : ownFolders + privateFolders)
        if (isInReach(grants.folder, excluded)) grants.excluded << excluded;
    grants.isShut = [&](const QString& at) {
        return homes.contains(at) || homes.foldersOfHomes.contains(at) || shared.contains(at);
    };
    grants.grant(page);
    grantNamedFiles(canonicalPage, grants);
    // A NAME_files folder that is a link is not followed: it could lead anywhere.
    const QFileInfo rootFolder(root);
    if (grants.budget > 0 && rootFolder.isDir() && !rootFolder.isSymLink() && !isHiddenName(root) &&
        !ownFolders.contains(root))
        grantFolder(root, companionOnly ? QString() : companion, grants);
    result.granted = grants.paths;
    result.excluded = grants.excluded.values();
    return result;
}

}  // namespace zintu
