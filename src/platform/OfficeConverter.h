#pragma once

// Word-processor documents converted by the office suite (soffice, from libreoffice-writer-nogui),
// run headless as a helper program, never linked.

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zintu {

struct OfficeConversion {
    enum class End {
        converted,
        unavailable,  // the office suite is not installed
        failed,       // it ran but wrote nothing, or stopped early: a damaged or unsupported document
        timedOut,
        cancelled,
        refused,  // the copy was not admitted (Options::admit): the suite never saw it
    };
    End end = End::failed;
    QString outputPath;  // set when converted: a file inside the work folder
    QByteArray errorOutput;
    QString refusal;  // set when refused: why, in the words of Options::admit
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
        // Asked for each document's private copy before the suite is given it, with the document's
        // own path: an empty answer admits it, any other is why it is refused. Called from the
        // converting thread; it must not throw.
        std::function<QString(const QString& documentPath, const QString& copyPath)> admit;
    };

    // The office suite reads only a private copy of the input, in a network namespace of its own
    // where the kernel allows one, with a user profile whose macros are off, under the address-space
    // limit of a large helper; it and everything it started are killed when the time limit passes
    // or the run is cancelled. Only a suite that ended by itself, successfully, converted: one that
    // crashed or gave up past its memory limit may have left a half-written output, which is not
    // taken. At most two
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

// The documents of one run converted to one target by one suite process instead of one each:
// starting the suite costs far more than converting a short document, and a second suite beside
// the first doubles the memory for little time. The documents are taken in groups of at most
// `largestGroup`, in the order given, each group by one suite in one profile (a run of up to
// `largestGroup` documents is one group); at most two groups run at once. Every other rule of
// OfficeConverter::convert holds for a group (private copies, the network namespace, the profile's
// settings, cancellation), and its time limit is the single document's for each 16 documents of
// it. A document of a group that timed out, crashed or wrote nothing for it is converted again
// alone with its own time limit, so a document that hangs or kills the suite costs only itself its
// result.
//
// The groups are run by the threads that ask for their documents: one whose document is in a group
// not started starts it; one whose group is running starts the next group when a profile is free,
// so both profiles work even when only two threads ask.
class OfficeConversionPlan {
public:
    struct Document {
        QString path;
        QString extension;  // the copy's type, as for OfficeConverter::convert
    };
    // `options.cancelled` is asked while a group runs: the run's own, which every document shares.
    OfficeConversionPlan(QList<Document> documents, QString target, OfficeConverter::Options options,
                         qsizetype largestGroup = 64);
    // Waits for the groups that are running; removes what they left.
    ~OfficeConversionPlan();
    OfficeConversionPlan(const OfficeConversionPlan&) = delete;
    OfficeConversionPlan& operator=(const OfficeConversionPlan&) = delete;

    // As OfficeConverter::convert for a document of the plan, each document taken once (one taken
    // twice, or one the plan does not hold, is converted alone with the plan's target): blocks until its
    // conversion is done, then moves its output and the pictures beside it into `workFolder`. `cancelled` is
    // the asking thread's own.
    OfficeConversion convert(const QString& path, const QString& extension, const QString& workFolder,
                             const std::function<bool()>& cancelled);

private:
    struct Group;
    enum class State { waiting, running, done };
    struct Entry {
        Document document;
        qsizetype group = 0;
        bool taken = false;
        // Set once its group is done: converted, or converted again alone when not (`retry`).
        OfficeConversion result;
        bool retry = false;
    };

    // The next group not started, or -1; `preferred` first when it is not started.
    qsizetype nextGroup(qsizetype preferred) const;
    void runGroup(qsizetype group, std::unique_lock<std::mutex>& lock);

    QString m_target;
    OfficeConverter::Options m_options;
    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<Group>> m_groups;
    int m_running = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

}  // namespace zintu
