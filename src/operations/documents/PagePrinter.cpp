#include "operations/documents/PagePrinter.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSizeF>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

namespace zintu {

namespace {

constexpr int kTimeoutMs = 30000;
constexpr double kMaxSinglePageHeight = 14400;  // points
constexpr int kLayoutWidth = 816;               // CSS px: 612 pt at 96 px to 72 pt
// What the engine process of one page may hold, resident or as private data, before it is ended:
// many times what a long page of text and pictures takes, and a small share of a machine.
constexpr qint64 kRendererMemoryLimit = qint64(2) << 30;
// Its private data cannot grow past the limit and this much more at all, should the watch below
// ever fall behind.
constexpr qint64 kRendererDataMargin = qint64(512) << 20;
// How often the GUI thread looks at that process: a page's script can fill memory at a few
// gigabytes a second.
constexpr int kWatchIntervalMs = 20;

// Lets the one page through and nothing else: no remote resource, no other local file.
class OnlyThePage final : public QWebEngineUrlRequestInterceptor {
public:
    OnlyThePage(const QUrl& page, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), m_page(page) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.requestUrl().adjusted(QUrl::RemoveFragment) != m_page) info.block(true);
    }

private:
    QUrl m_page;
};

// Lets through the page, files in its folder and below (as they are once links are followed) and
// what the page makes itself; nothing from the network.
class OnlyBesideThePage final : public QWebEngineUrlRequestInterceptor {
public:
    OnlyBesideThePage(const QString& folder, QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty()) m_prefix = canonical.endsWith(u'/') ? canonical : canonical + u'/';
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == u"data" || scheme == u"blob") return;
        if (scheme == u"file" && url.host().isEmpty() && !m_prefix.isEmpty()) {
            // A folder is never read: its listing would show the page what else lies beside it.
            const QFileInfo file(url.toLocalFile());
            const QString path = file.canonicalFilePath();
            if (!path.isEmpty() && !file.isDir() && path.startsWith(m_prefix)) return;
        }
        info.block(true);
    }

private:
    QString m_prefix;  // the folder's canonical path with one slash after it
};

struct PrintJob {
    QMutex lock;
    QWaitCondition finished;
    bool done = false;
    QByteArray pdf;
    QString error;
    bool tooLarge = false;
    QPointer<QWebEnginePage> page;
    bool printing = false;  // on the GUI thread only: a page that loads again is printed once
    // On the GUI thread only: the page's engine process, as a descriptor that cannot come to mean
    // another process, and its id for reading what it holds; -1 and 0 until it has started.
    int renderer = -1;
    pid_t rendererId = 0;
    ~PrintJob() {
        if (renderer >= 0) ::close(renderer);
    }
};

void finish(const std::shared_ptr<PrintJob>& job, const QByteArray& pdf, const QString& error,
            bool tooLarge = false) {
    QWebEnginePage* page = nullptr;
    {
        const QMutexLocker locker(&job->lock);
        if (job->done) return;
        job->done = true;
        job->pdf = pdf;
        job->error = error;
        job->tooLarge = tooLarge;
        page = job->page;
        job->finished.wakeAll();
    }
    if (page) {
        QWebEngineProfile* profile = page->profile();
        // The profile may only go once its page is gone.
        QObject::connect(page, &QObject::destroyed, profile, &QObject::deleteLater);
        page->deleteLater();
    }
}

// The limit, or a lower one that ZINTU_PAGE_MEMORY_LIMIT (bytes) asks for.
qint64 rendererMemoryLimit() {
    bool ok = false;
    const qint64 lowered = qEnvironmentVariable("ZINTU_PAGE_MEMORY_LIMIT").toLongLong(&ok);
    return ok && lowered > 0 && lowered < kRendererMemoryLimit ? lowered : kRendererMemoryLimit;
}

// Whether the process holds more than the limit, resident or as private data. What is read under
// its id counts only while the descriptor says the process still runs, so an id that has since
// been given to another process is never measured.
bool outgrown(int renderer, pid_t id, qint64 limit) {
    char text[256];
    const int file =
        ::open(QByteArray("/proc/" + QByteArray::number(id) + "/statm").constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length <= 0) return false;
    // size resident shared text lib data dt, in pages
    const QList<QByteArray> fields = QByteArray(text, length).split(' ');
    if (fields.size() < 6) return false;
    const qint64 pages = std::max(fields[1].toLongLong(), fields[5].toLongLong());
    pollfd ended{renderer, POLLIN, 0};
    return pages * ::sysconf(_SC_PAGESIZE) > limit && ::poll(&ended, 1, 0) == 0;
}

// On the GUI thread while the page loads and prints: the page's engine process, once it exists,
// has its private data bounded for good, and is ended as soon as it holds more than one page may.
void watchRenderer(const std::shared_ptr<PrintJob>& job, QWebEnginePage* page) {
    static const qint64 limit = rendererMemoryLimit();
    const qint64 id = page->renderProcessPid();
    if (id > 0 && id != job->rendererId) {
        if (job->renderer >= 0) ::close(job->renderer);
        job->renderer = int(::syscall(SYS_pidfd_open, pid_t(id), 0));
        job->rendererId = pid_t(id);
        rlimit data{};
        if (job->renderer >= 0 && ::prlimit(job->rendererId, RLIMIT_DATA, nullptr, &data) == 0) {
            data.rlim_cur = std::min<rlim_t>(data.rlim_cur, limit + kRendererDataMargin);
            data.rlim_max = std::min<rlim_t>(data.rlim_max, limit + kRendererDataMargin);
            ::prlimit(job->rendererId, RLIMIT_DATA, &data, nullptr);
        }
    }
    if (job->renderer >= 0 && outgrown(job->renderer, job->rendererId, limit)) {
        ::syscall(SYS_pidfd_send_signal, job->renderer, SIGKILL, nullptr, 0);
        finish(job, {}, QStringLiteral("the page took too much memory"), true);
    }
}

// On the GUI thread.
void startPrinting(const std::shared_ptr<PrintJob>& job, const QString& htmlPath,
                   const PagePrintOptions& options) {
    const QUrl url = QUrl::fromLocalFile(htmlPath);
    auto* profile = new QWebEngineProfile();  // off the record: nothing is stored
    if (options.resourcesBesideThePage)
        profile->setUrlRequestInterceptor(new OnlyBesideThePage(QFileInfo(htmlPath).absolutePath(), profile));
    else
        profile->setUrlRequestInterceptor(new OnlyThePage(url, profile));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    auto* page = new QWebEnginePage(profile);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, options.javaScript);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, options.resourcesBesideThePage);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, options.resourcesBesideThePage);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    job->page = page;

    auto* watch = new QTimer(page);
    QObject::connect(watch, &QTimer::timeout, page, [job, page] { watchRenderer(job, page); });
    watch->start(kWatchIntervalMs);

    auto* timer = new QTimer(page);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, page,
                     [job] { finish(job, {}, QStringLiteral("it took longer than 30 seconds")); });
    timer->start(kTimeoutMs);
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [job] { finish(job, {}, QStringLiteral("the web engine's process ended")); });
    // The height is measured at the width the page is printed at.
    const auto print = [job, page] {
        if (job->printing) return;
        job->printing = true;
        page->runJavaScript(
            QStringLiteral("(() => { const root = document.documentElement; if (!root) return 0;"
                           " const width = root.style.width; root.style.width = '%1px';"
                           " const height = root.scrollHeight; root.style.width = width; return height; })()")
                .arg(kLayoutWidth),
            QWebEngineScript::ApplicationWorld, [job, page](const QVariant& height) {
                double pixels = height.toDouble();
                if (!(pixels > 0)) pixels = page->contentsSize().height();
                const double points = std::ceil(std::max(pixels, 1.0) * 0.75) + 1;
                const QPageLayout layout = points <= kMaxSinglePageHeight
                                               ? QPageLayout(QPageSize(QSizeF(612, points), QPageSize::Point,
                                                                       QString(), QPageSize::ExactMatch),
                                                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0))
                                               : QPageLayout(QPageSize(QPageSize::Letter),
                                                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
                page->printToPdf(
                    [job](const QByteArray& pdf) {
                        finish(job, pdf, pdf.isEmpty() ? QStringLiteral("no PDF came back") : QString());
                    },
                    layout);
            });
    };
    const int settleMs = options.settleMs;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [job, page, print, settleMs](bool ok) {
        if (!ok) {
            finish(job, {}, QStringLiteral("the page did not load"));
            return;
        }
        if (settleMs > 0)
            QTimer::singleShot(settleMs, page, print);
        else
            print();
    });
    page->load(url);
}

QSemaphore& printSlots() {
    static QSemaphore slots(2);
    return slots;
}

}  // namespace

QByteArray printPageToPDF(const QString& htmlPath, const OperationContext& context,
                          const PagePrintOptions& options) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        throw OperationError::engineFailed(QStringLiteral("render"),
                                           QStringLiteral("not on a worker thread"));
    while (!printSlots().tryAcquire(1, 100)) context.throwIfCancelled();
    const auto release = qScopeGuard([] { printSlots().release(); });
    auto job = std::make_shared<PrintJob>();
    QMetaObject::invokeMethod(
        app, [job, htmlPath, options] { startPrinting(job, htmlPath, options); }, Qt::QueuedConnection);
    QMutexLocker locker(&job->lock);
    while (!job->done) {
        job->finished.wait(&job->lock, QDeadlineTimer(100));
        if (!job->done && context.isCancelled()) {
            locker.unlock();
            QMetaObject::invokeMethod(
                app, [job] { finish(job, {}, QStringLiteral("cancelled")); }, Qt::QueuedConnection);
            locker.relock();
            while (!job->done) job->finished.wait(&job->lock);
            throw CancellationError();
        }
    }
    if (job->tooLarge) throw PageTooLarge();
    if (!job->error.isEmpty()) throw OperationError::engineFailed(QStringLiteral("render"), job->error);
    return job->pdf;
}

}  // namespace zintu
