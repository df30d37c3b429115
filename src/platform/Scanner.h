#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>

namespace zintu {

// A scanner the desktop's scanner library can reach: its device name, which opens it, and the
// words a person knows it by ("Canon LiDE 300").
struct ScannerDevice {
    QByteArray name;
    QString label;
};

// One page from a scanner: the picture, or the sentence that says why there is none.
struct ScannedPage {
    QImage image;
    QString failure;
};

// Scanners through SANE. Every call blocks (a network scanner is looked for, a page takes its
// time), so the window calls from its background threads. Each call runs the library, from its
// start to its end, in a helper process of its own (zintu-scanner, beside this library), one call
// at a time: a driver that hangs or crashes ends that process, never the program.
class Scanner {
public:
    // The scanners found now, local and on the network, in the library's order; labels that
    // would read the same carry their device name. None when there are none or the library
    // cannot start.
    static QList<ScannerDevice> devices();

    // One page at the scanner's own settings (its default resolution and mode). Setting `stop`
    // ends the scan early with a failure; the device is given a few seconds to be let go. The
    // page's data is bounded: a scanner that sends more than a page can hold is refused.
    static ScannedPage scanPage(const ScannerDevice& device, const std::atomic_bool* stop = nullptr);
};

}  // namespace zintu
