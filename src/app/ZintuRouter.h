#pragma once

#include "framework/OperationRunner.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <optional>

namespace zintu {

// What reaches the running program from outside (a second `zintu`, the desktop's launcher, a file
// manager, a zintu:// link), for the window to act on.
struct HandOffRequest {
    enum class Kind {
        activate,  // bring the window to the front, nothing else
        open,      // add `urls` to the listed files
        run,       // list `urls` and offer `name` to run on them; runs only when the person says so
        action,    // a desktop action of the program: `name` is "open-files" or "command-palette"
    };
    Kind kind = Kind::activate;
    QString name;
    QList<QUrl> urls;
    // Items of the request that could not be used, to be named to the person.
    QList<FileFailure> refused;
    // The launcher's platform data: "activation-token" (Wayland), "desktop-startup-id" (X11).
    QVariantMap platformData;
};

namespace ZintuRouter {

// Runs an operation without the window. Refusals are thrown at once as OperationError
// unsupportedInput (unknown id, an operation that needs its editor, no readable file, inputs the
// operation does not accept); otherwise the run's outcome arrives through the future. An
// operation that accepts no files at all may be run with none.
struct HeadlessRun {
    OperationContext context;  // cancel its progress to stop the run
    QFuture<RunOutcome> outcome;
};
// Items of `urls` that could not be taken in are added to `refused` (also when the run is refused).
HeadlessRun runHeadless(const QString& opID, const QList<QUrl>& urls, const QString& outputDirectory = {},
                        QList<FileFailure>* refused = nullptr);

// Whether `text` is a zintu: link (scheme compared without regard to case).
bool isSchemeURL(const QString& text);

// The one request a zintu: link makes. Host "run" (any case) with a non-empty first "op" item
// runs; anything else opens. Each "path" item (name compared exactly) is percent-decoded to the
// bytes of a path; only absolute paths are taken, the others are refused. Whether something is at
// a path is left to intake, which names what it cannot take. A link that names no path only
// brings the window to the front.
HandOffRequest requestForSchemeURL(const QString& url);

// The value of the first query item named exactly `name`, percent-decoded; none when there is no
// such item or it has no value.
std::optional<QString> queryValue(const QString& name, const QString& url);

// The local path a file URI names, its percent-encoded bytes taken as the path's bytes (so a name
// that is not UTF-8 arrives through an alias). None for anything but a file URI of this computer.
std::optional<QString> pathFromFileURI(const QString& uri);

// The file URI of an absolute path given as bytes (fileUrlFromNative), fully encoded: the URI is
// ASCII whatever the name's encoding.
QString fileURIFromNative(const QByteArray& absolutePath);

// The requests for URIs handed over together: each zintu: link in order (when `linksAllowed`),
// then one open request with every file URI. What is neither, or a link where none is allowed,
// is refused and named with the files. A call without any URI activates.
QList<HandOffRequest> requestsForURIs(const QStringList& uris, bool linksAllowed,
                                      const QVariantMap& platformData = {});

}  // namespace ZintuRouter

// Holds hand-off requests until the window listens, then gives them to it once each, in the order
// they came. `done` of each request is called when the window has dealt with it (its files taken
// in), so a caller that waits for it knows the files are listed. GUI thread only.
class HandOffQueue : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void()>;
    // Deals with one request and calls `done` once, when it is dealt with.
    using Receiver = std::function<void(const HandOffRequest&, Done done)>;

    static HandOffQueue& shared();
    explicit HandOffQueue(QObject* parent = nullptr) : QObject(parent) {}

    void post(HandOffRequest request, Done done = {});
    void postAll(const QList<HandOffRequest>& requests, Done done = {});
    // Starts delivery: what is queued first, in order, then every later request at once.
    void attach(Receiver receiver);
    // The window is gone: later requests wait again.
    void detach();
    bool isAttached() const { return bool(m_receiver); }
    qsizetype pending() const { return qsizetype(m_queue.size()); }

private:
    struct Entry {
        HandOffRequest request;
        Done done;
    };
    void deliver(Entry entry);

    std::deque<Entry> m_queue;
    Receiver m_receiver;
};

}  // namespace zintu
