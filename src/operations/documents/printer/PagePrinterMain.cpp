// zintu-page-printer: one web page printed to PDF by Qt's web engine, in a process of its own that
// the program runs confined (platform/Subprocess.h): in a network namespace of its own where the
// system allows one, with nothing of the engine able to open a socket to another machine, and
// where the kernel can hold it to them, with only the engine's own files and the page's in reach.
// See PagePrinterProtocol.h for how it is asked and how it answers.

#include "operations/documents/printer/PagePrinterProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QSet>
#include <QSizeF>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

using zintu::pageprinter::End;

namespace {

constexpr double kMaxSinglePageHeight = 14400;  // points
constexpr int kLayoutWidth = 816;               // CSS px: 612 pt at 96 px to 72 pt

// Whether the program started this process under its socket filter, which holds it and every
// process the engine starts (its own sandbox included) to Unix and netlink sockets: the kernel
// reports a filter and no way back to more rights.
bool networkShutOff() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = status.readAll();
    return text.contains("\nSeccomp:\t2\n") && text.contains("\nNoNewPrivs:\t1\n");
}

// What the engine reads from the environment when it starts.
void prepareEngineEnvironment() {
    // The engine's sandbox cannot start as root, and the engine refuses to run as root with it on.
    // Run by the program, this process is an ordinary user in a namespace of its own even when
    // the program runs as root, and keeps it on.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.isEmpty()) flags = "--disable-gpu";
    // A second line behind the socket filter: no host name is ever resolved (which also stops
    // every connection by address, as those are resolved too), and WebRTC neither sends UDP nor
    // announces local addresses by multicast. A second line behind the file rules the program
    // holds this process to: a page has no shared worker, as the engine loads a shared worker's
    // files itself, past the request interceptor that holds the page, its frames and its other
    // workers to the page's folder. The engine keeps its shared memory in this process's private
    // temporary folder, so that /dev/shm, where other programs keep theirs, stays out of its reach.
    // These come after whatever the environment gave, so they hold over it.
    flags +=
        " \"--host-resolver-rules=MAP * ~NOTFOUND\""
        " --force-webrtc-ip-handling-policy=disable_non_proxied_udp"
        " --disable-features=WebRtcHideLocalIpsWithMdns"
        " --disable-blink-features=SharedWorker"
        " --disable-dev-shm-usage";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // No display is needed, nor reached.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine shares its drawing context with the application's; without it set before
    // the application is made, the first page it loads ends the process.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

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

// Lets through the page, the files beside it that `reach` names and `granted` grants (see
// PagePrinterProtocol.h), as they are once links are followed, and what the page makes itself;
// nothing from the network. Notes each file of the reach the page asks for that was not granted.
class OnlyBesideThePage final : public QWebEngineUrlRequestInterceptor {
public:
    OnlyBesideThePage(const QString& page, const QString& reach, const QSet<QString>& granted,
                      const QSet<QString>& excluded, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent),
          m_page(QFileInfo(page).canonicalFilePath()),
          m_granted(granted),
          m_excluded(excluded) {
        QString folder = QFileInfo(m_page).absolutePath();
        m_pageFolder = folder.endsWith(u'/') ? folder : folder + u'/';
        if (reach == u"companion")
            folder += u'/' + zintu::pageprinter::companionFolderName(m_page);
        else if (reach != u"folder")
            folder.clear();
        if (!m_page.isEmpty() && !folder.isEmpty()) m_prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    }
    // Called on the thread of the page, as each request is made.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == u"data" || scheme == u"blob") return;
        if (scheme == u"file" && url.host().isEmpty()) {
            // A folder is never read: its listing would show the page what else lies beside it.
            const QFileInfo file(url.toLocalFile());
            const QString path = file.canonicalFilePath();
            if (!path.isEmpty() && !file.isDir() && path == m_page) return;
            if (!path.isEmpty() && !file.isDir() && zintu::pageprinter::isInReach(m_prefix, path) &&
                !zintu::pageprinter::isBelowAny(m_excluded, m_prefix, path)) {
                if (zintu::pageprinter::isBelowAny(m_granted, m_prefix, path)) return;
                if (m_leftOut.size() < kMaxLeftOut && !m_leftOut.contains(path)) m_leftOut << path;
            }
        }
        info.block(true);
    }
    // The files left out, from the page's folder, each ended by a NUL.
    QByteArray leftOut() const {
        QByteArray names;
        for (const QString& path : m_leftOut)
            names += QFile::encodeName(path.mid(m_pageFolder.size())) + '\0';
        return names;
    }

private:
    static constexpr qsizetype kMaxLeftOut = 1000;

    QString m_page;        // the page's canonical path
    QString m_pageFolder;  // the canonical folder that holds it, with one slash after it
    QString m_prefix;      // the canonical folder it may read below, with one slash after it; or empty
    QSet<QString> m_granted;
    QSet<QString> m_excluded;
    QStringList m_leftOut;
};

struct Request {
    QString page;
    QByteArray output;
    bool javaScript = false;
    bool resourcesBesideThePage = false;
    QString reach;  // with resourcesBesideThePage
    QSet<QString> granted;
    QSet<QString> excluded;
    int settleMs = 0;
};

bool parse(int argc, char** argv, Request& request) {
    QList<QByteArray> files;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--javascript") {
            request.javaScript = true;
        } else if (argument.startsWith("--beside=")) {
            request.resourcesBesideThePage = true;
            request.reach = QString::fromLatin1(argument.mid(9));
            if (request.reach != u"folder" && request.reach != u"companion" && request.reach != u"page")
                return false;
        } else if (argument.startsWith("--settle=")) {
            bool ok = false;
            request.settleMs = argument.mid(9).toInt(&ok);
            if (!ok || request.settleMs < 0 || request.settleMs > zintu::pageprinter::kPrintTimeLimitMs)
                return false;
        } else if (argument.startsWith("--")) {
            return false;
        } else {
            files << argument;
        }
    }
    if (files.size() != 2) return false;
    request.page = QFileInfo(QFile::decodeName(files[0])).absoluteFilePath();
    request.output = files[1];
    return true;
}

// What the program grants of the reach, from standard input.
bool readGrants(Request& request) {
    constexpr qsizetype kMaxGrants = qsizetype(256) << 20;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + n > kMaxGrants) return false;
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    zintu::pageprinter::decodeGrants(bytes, request.granted, request.excluded);
    return true;
}

// All of `bytes` in a new file at `path`, closed: false when any of it could not be written.
bool writeNewFile(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    return ::close(fd) == 0 && written == bytes.size();
}

// The engine sets bold text in a face that is not bold by drawing its glyphs' outlines thicker,
// and writes a face of pictures (colour emoji), which has none, as nothing at all: a bold heading's
// emoji is a gap on the page. It takes a face for bold when fontconfig says the face is bold, so
// the colour faces are given to it, for this process and the engine's, as bold faces: copies
// (links in `folder`, this process's own) declared bold, in place of the faces themselves. They
// serve every weight; italic text slants their pictures. Nothing changes when fontconfig knows
// no colour face.
void colourFacesForEveryWeight(const QString& folder) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;
    QStringList files;
    if (FcPattern* pattern = FcPatternCreate()) {
        FcPatternAddBool(pattern, FC_COLOR, FcTrue);
        if (FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr)) {
            if (FcFontSet* found = FcFontList(config, pattern, objects)) {
                for (int i = 0; i < found->nfont; ++i) {
                    FcChar8* file = nullptr;
                    if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
                        files << QFile::decodeName(reinterpret_cast<const char*>(file));
                }
                FcFontSetDestroy(found);
            }
            FcObjectSetDestroy(objects);
        }
        FcPatternDestroy(pattern);
    }
    FcChar8* main = FcConfigGetFilename(config, nullptr);
    const QString mainConfig = main ? QFile::decodeName(reinterpret_cast<const char*>(main)) : QString();
    if (main) FcStrFree(main);
    FcConfigDestroy(config);
    files.removeDuplicates();
    if (files.isEmpty() || mainConfig.isEmpty()) return;

    const QString faces = folder + QStringLiteral("/colour-faces");
    if (!QDir().mkpath(faces)) return;
    QString rejected;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // A glob names the file only when the name holds none of its wildcards.
        if (files[i].contains(u'*') || files[i].contains(u'?')) continue;
        const QString link = faces + QStringLiteral("/%1.%2").arg(i).arg(QFileInfo(files[i]).suffix());
        if (!QFile::link(files[i], link)) continue;
        rejected += QStringLiteral("<glob>") + files[i].toHtmlEscaped() + QStringLiteral("</glob>");
    }
    if (rejected.isEmpty()) return;
    const QString text =
        QStringLiteral(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
            "\"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
            "<cachedir>%1</cachedir>\n<include>%2</include>\n<dir>%3</dir>\n"
            "<selectfont><rejectfont>%4</rejectfont></selectfont>\n"
            "<match target=\"scan\"><test name=\"file\" compare=\"contains\"><string>%3/</string></test>"
            "<test name=\"color\"><bool>true</bool></test>"
            "<edit name=\"weight\" mode=\"assign\"><const>bold</const></edit></match>\n</fontconfig>\n")
            .arg(QString(folder + QStringLiteral("/font-cache")).toHtmlEscaped(), mainConfig.toHtmlEscaped(),
                 faces.toHtmlEscaped(), rejected);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/fonts.conf"));
    if (writeNewFile(path, text.toUtf8())) qputenv("FONTCONFIG_FILE", path);
}

// The page loaded and printed on this thread's event loop, which ends with the first outcome.
class PagePrint {
public:
    explicit PagePrint(const Request& request) : m_profile(new QWebEngineProfile()) {  // off the record
        const QUrl url = QUrl::fromLocalFile(request.page);
        if (request.resourcesBesideThePage) {
            m_beside = new OnlyBesideThePage(request.page, request.reach, request.granted, request.excluded,
                                             m_profile);
            m_profile->setUrlRequestInterceptor(m_beside);
        } else
            m_profile->setUrlRequestInterceptor(new OnlyThePage(url, m_profile));
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_page = new QWebEnginePage(m_profile);
        QWebEngineSettings* settings = m_page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, request.javaScript);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls,
                               request.resourcesBesideThePage);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, request.resourcesBesideThePage);
        settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
        settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);

        auto* timer = new QTimer(m_page);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, m_page, [this] { finish(End::tookTooLong); });
        timer->start(zintu::pageprinter::kPrintTimeLimitMs);
        QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_page,
                         [this] { finish(End::engineEnded); });
        const int settleMs = request.settleMs;
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_page, [this, settleMs](bool ok) {
            if (!ok)
                finish(End::notLoaded);
            else if (settleMs > 0)
                QTimer::singleShot(settleMs, m_page, [this] { print(); });
            else
                print();
        });
        m_page->load(url);
    }

    End end() const { return m_end; }
    const QByteArray& pdf() const { return m_pdf; }
    QByteArray leftOut() const { return m_beside ? m_beside->leftOut() : QByteArray(); }

private:
    void finish(End end, const QByteArray& pdf = {}) {
        if (m_finished) return;
        m_finished = true;
        m_end = end;
        m_pdf = pdf;
        QCoreApplication::exit();
    }

    // The height is measured at the width the page is printed at. A page that loads again is
    // printed once.
    void print() {
        if (m_printing) return;
        m_printing = true;
        m_page->runJavaScript(
            QStringLiteral("(() => { const root = document.documentElement; if (!root) return 0;"
                           " const width = root.style.width; root.style.width = '%1px';"
                           " const height = root.scrollHeight; root.style.width = width; return height; })()")
                .arg(kLayoutWidth),
            QWebEngineScript::ApplicationWorld, [this](const QVariant& height) {
                double pixels = height.toDouble();
                if (!(pixels > 0)) pixels = m_page->contentsSize().height();
                const double points = std::ceil(std::max(pixels, 1.0) * 0.75) + 1;
                const QPageLayout layout = points <= kMaxSinglePageHeight
                                               ? QPageLayout(QPageSize(QSizeF(612, points), QPageSize::Point,
                                                                       QString(), QPageSize::ExactMatch),
                                                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0))
                                               : QPageLayout(QPageSize(QPageSize::Letter),
                                                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
                m_page->printToPdf(
                    [this](const QByteArray& pdf) { finish(pdf.isEmpty() ? End::noPDF : End::printed, pdf); },
                    layout);
            });
    }

    QWebEngineProfile* m_profile;
    OnlyBesideThePage* m_beside = nullptr;
    QWebEnginePage* m_page;
    bool m_printing = false;
    bool m_finished = false;
    End m_end = End::engineEnded;
    QByteArray m_pdf;
};

// Ends the process at once: the engine is not torn down, as nothing of it is kept, and its
// processes end with this one.
[[noreturn]] void endWith(End end) {
    std::fflush(stderr);
    ::_exit(int(end));
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    if (!parse(argc, argv, request) || (request.resourcesBesideThePage && !readGrants(request))) {
        std::fputs("usage: zintu-page-printer [--javascript] [--beside=REACH] [--settle=MS] PAGE OUTPUT\n",
                   stderr);
        return int(End::badArguments);
    }
    if (!networkShutOff()) {
        std::fputs("zintu-page-printer: not started under the program's socket filter\n", stderr);
        return int(End::notShutOff);
    }
    prepareEngineEnvironment();
    colourFacesForEveryWeight(QFileInfo(QFile::decodeName(request.output)).absolutePath());
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zintu"));
    const PagePrint print(request);
    QCoreApplication::exec();
    if (print.end() != End::printed) endWith(print.end());
    if (const QByteArray leftOut = print.leftOut(); !leftOut.isEmpty())
        endWith(writeNewFile(request.output, leftOut) ? End::leftOut : End::notWritten);
    endWith(writeNewFile(request.output, print.pdf()) ? End::printed : End::notWritten);
}
