#pragma once

// What the page printer (zintu-page-printer, beside the documents library) is asked and answers.
// It is run as
//   zintu-page-printer [--javascript] [--beside=REACH] [--settle=MS] PAGE OUTPUT
// and prints the local HTML page PAGE to a new PDF file OUTPUT: with --javascript the page's scripts
// run; with --beside its pictures, style sheets and scripts load from beside it, as far as REACH
// says: "folder", its own folder and below; "companion", its NAME_files folder and below; "page",
// nothing but the page; never a file or folder below those whose name starts with a dot. Within
// the reach it reads only what its standard input grants (see encodeGrants): a file of the reach
// that the page asks for and was not granted makes it end with End::leftOut, OUTPUT then naming
// those files instead of holding a PDF. --settle waits that many milliseconds after the page has
// loaded before printing. Its exit status says how it ended. OUTPUT's folder is the printer's own,
// which it keeps its font settings in too.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace zintu::pageprinter {

// The folder beside a page that a browser saves the page's pictures and style sheets in.
inline QString companionFolderName(const QString& pageFileName) {
    return QFileInfo(pageFileName).completeBaseName() + QStringLiteral("_files");
}

enum class End : int {
    printed = 0,
    badArguments = 10,
    notShutOff = 11,  // the engine could not be kept from opening network sockets
    notLoaded = 12,
    tookTooLong = 13,  // kPrintTimeLimitMs passed between the page's load and its PDF
    engineEnded = 14,  // the engine's process for the page ended
    noPDF = 15,
    notWritten = 16,  // OUTPUT could not be written whole
    leftOut = 17,     // the page asked for files of its reach it was not granted, which OUTPUT names
};

// Whether `path` lies below `folder` (which ends with a slash), and no name on the way there starts
// with a dot: what the reach of a page in `folder` may hold.
inline bool isInReach(const QString& folder, const QString& path) {
    if (folder.isEmpty() || !path.startsWith(folder)) return false;
    const QStringList names = path.mid(folder.size()).split(u'/');
    return std::none_of(names.begin(), names.end(),
                        [](const QString& name) { return name.isEmpty() || name.startsWith(u'.'); });
}

// Whether `path`, in the reach of `folder`, is one of `paths` or lies below one of them (`folder`
// included).
inline bool isBelowAny(const QSet<QString>& paths, const QString& folder, const QString& path) {
    for (QString at = path; at.size() + 1 >= folder.size();
         at.truncate(std::max(at.lastIndexOf(u'/'), qsizetype(0))))
        if (paths.contains(at)) return true;
    return false;
}

// What of its reach the page may read, as the printer reads it from its standard input: each
// entry a kind and a path, ended by a NUL; 'g', a file the page may read, or a folder with all
// below it; 'x', a folder of the reach it never reads, nor reports as left out.
inline QByteArray encodeGrants(const QStringList& granted, const QStringList& excluded) {
    QByteArray bytes;
    for (const auto& [kind, paths] : {std::pair{'g', &granted}, std::pair{'x', &excluded}})
        for (const QString& path : *paths) bytes += kind + QFile::encodeName(path) + '\0';
    return bytes;
}

inline void decodeGrants(const QByteArray& bytes, QSet<QString>& granted, QSet<QString>& excluded) {
    for (const QByteArray& entry : bytes.split('\0')) {
        if (entry.size() < 2) continue;
        if (entry[0] == 'g') granted.insert(QFile::decodeName(entry.mid(1)));
        if (entry[0] == 'x') excluded.insert(QFile::decodeName(entry.mid(1)));
    }
}

constexpr int kPrintTimeLimitMs = 30000;

}  // namespace zintu::pageprinter
