#pragma once

// What the page printer (zintu-page-printer, beside the documents library) is asked and answers.
// It is run as
//   zintu-page-printer [--javascript] [--beside] [--settle=MS] PAGE OUTPUT
// and prints the local HTML page PAGE to a new PDF file OUTPUT: with --javascript the page's scripts
// run; with --beside its pictures, style sheets and scripts load from its own folder and below;
// --settle waits that many milliseconds after the page has loaded before printing. Its exit
// status says how it ended.

namespace zintu::pageprinter {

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
