#pragma once

// What the page printer (zintu-page-printer, beside the documents library) is asked and answers.
// It is run as
//   zintu-page-printer [--javascript] [--beside=REACH] [--settle=MS] PAGE OUTPUT
// and prints the local HTML page PAGE to a new PDF file OUTPUT: with --javascript the page's scripts
// run; with --beside its pictures, style sheets and scripts load from beside it, as far as REACH
// says: "folder", its own folder and below; "companion", its NAME_files folder and below; "page",
// nothing but the page; never a file or folder below those whose name starts with a dot. --settle
// waits that many milliseconds after the page has loaded before printing. Its exit status says how
// it ended.

#include <QFileInfo>
#include <QString>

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
};

constexpr int kPrintTimeLimitMs = 30000;

}  // namespace zintu::pageprinter
