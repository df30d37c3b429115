#pragma once

// Word-processor documents converted by the office suite (soffice, from libreoffice-writer-nogui),
// run headless as a helper program, never linked.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace zintu {

struct OfficeConversion {
    enum class End {
        converted,
        unavailable,  // the office suite is not installed
        failed,       // it ran but wrote nothing: a damaged or unsupported document
        timedOut,
        cancelled,
    };
    End end = End::failed;
    QString outputPath;  // set when converted: a file inside the work folder
    QByteArray errorOutput;
};

class OfficeConverter {
public:
    struct Options {
        std::chrono::milliseconds timeout{120000};
        // Asked a few times a second while the suite runs or waits for a free profile.
        std::function<bool()> cancelled;
        // soffice's --infilter argument, the import filter ("HTML (StarWriter)"); empty: the suite
        // tells the type from the copy.
        QString inputFilter;
    };

    // The office suite reads only a private copy of the input, in a network namespace of its own
    // where the kernel allows one, with a user profile whose macros are off; it and everything it
    // started are killed when the time limit passes or the run is cancelled. At most two
    // conversions run at once, one per profile; a third waits for one of them.
    //
    // `workFolder` is a private empty folder of the caller's; the copy and the output are made in
    // it, and the caller removes it. `inputExtension` names the copy's type ("docx", "doc",
    // "odt", "xml", "html"); `target` is soffice's --convert-to argument: an extension, optionally followed
    // by ":" and the export filter ("html", "docx:MS Word 2007 XML").
    static OfficeConversion convert(const QString& inputPath, const QString& inputExtension,
                                    const QString& target, const QString& workFolder, const Options& options);

    // The folder of the suite's profiles: "zintu/office" in the user's cache folder.
    static QString profilesFolder();
};

}  // namespace zintu
