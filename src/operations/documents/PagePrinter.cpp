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

#include <cmath>
#include <memory>

namespace zintu {

namespace {

constexpr int kTimeoutMs = 30000;
constexpr double kMaxSinglePageHeight = 14400;  // points
constexpr int kLayoutWidth = 816;               // CSS px: 612 pt at 96 px to 72 pt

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
    OnlyBesideThePage(const QString& folder, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_folder(QFileInfo(folder).canonicalFilePath()) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == u"data" || scheme == u"blob") return;
        if (scheme == u"file" && url.host().isEmpty() && !m_folder.isEmpty()) {
            const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
            if (!path.isEmpty() && (path == m_folder || path.startsWith(m_folder + u'/'))) return;
        }
        info.block(true);
    }

private:
    QString m_folder;
};

struct PrintJob {
    QMutex lock;
    QWaitCondition finished;
    bool done = false;
    QByteArray pdf;
    QString error;
    QPointer<QWebEnginePage> page;
    bool printing = false;  // on the GUI thread only: a page that loads again is printed once
};

void finish(const std::shared_ptr<PrintJob>& job, const QByteArray& pdf, const QString& error) {
    QWebEnginePage* page = nullptr;
    {
        const QMutexLocker locker(&job->lock);
        if (job->done) return;
        job->done = true;
        job->pdf = pdf;
        job->error = error;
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
    job->page = page;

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
    if (!job->error.isEmpty()) throw OperationError::engineFailed(QStringLiteral("render"), job->error);
    return job->pdf;
}

}  // namespace zintu
