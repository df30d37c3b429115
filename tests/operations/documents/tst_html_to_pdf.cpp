// Web pages printed by the program as a person runs it: `zintu run html.to-pdf page.html`.

#include "EmojiPictures.h"
#include "LoopbackListener.h"
#include "TestTools.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>
#include <csignal>

using namespace zintu::testing;

namespace {

// A PNG of the given size, so that each picture can be told apart in the PDF by its size.
void makePicture(const QString& path, int width, int height) {
    mustRun("vips", {"black", path, QString::number(width), QString::number(height)});
}

QString pdfInfo(const QString& path) { return QString::fromUtf8(mustRun("pdfinfo", {path})); }

// The sizes of the pictures in a PDF, "WxH" each.
QStringList pictureSizes(const QString& pdf) {
    QStringList sizes;
    const QStringList lines = QString::fromUtf8(mustRun("pdfimages", {"-list", pdf})).split('\n');
    for (const QString& line : lines.mid(2)) {
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[2] == "image") sizes << fields[3] + 'x' + fields[4];
    }
    return sizes;
}

// What every process of a tree holds resident, in bytes, by process id: the root and all it
// started, however deep.
QHash<qint64, qint64> residentBytes(qint64 root) {
    QMultiHash<qint64, qint64> children;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray stat = readBytes("/proc/" + name + "/stat");
        const qsizetype end = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
        if (end > 0 && fields.size() > 1) children.insert(fields[1].toLongLong(), name.toLongLong());
    }
    QHash<qint64, qint64> resident;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        const QList<QByteArray> statm = readBytes(QString("/proc/%1/statm").arg(pid)).split(' ');
        resident.insert(pid, statm.size() > 1 ? statm[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0);
        pending += children.values(pid);
    }
    return resident;
}

// A run of a command that is ended, with all it started, should the whole of it ever hold more
// than `capBytes`: a page that runs away cannot take the machine with it.
struct WatchedRun : ToolRun {
    bool stopped = false;
};
WatchedRun runWatched(const QStringList& arguments, qint64 capBytes) {
    QProcess process;
    process.start(arguments.first(), arguments.mid(1));
    if (!process.waitForStarted()) throw std::runtime_error("cannot start the program");
    WatchedRun run;
    QDeadlineTimer deadline(10 * kEventually);
    while (!process.waitForFinished(20)) {
        const QHash<qint64, qint64> resident = residentBytes(process.processId());
        qint64 total = 0;
        for (const qint64 bytes : resident) total += bytes;
        if (total > capBytes || deadline.hasExpired()) {
            run.stopped = true;
            for (const qint64 pid : resident.keys()) ::kill(pid_t(pid), SIGKILL);
        }
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A run of the program in a network namespace of its own, its one link leading to a peer that
// answers nothing, with every network call of its processes, every namespace they make and every
// program they start written to `trace`: whatever a page tries reaches nobody outside, and the
// trace shows what it tried. Without `userNamespaces` no process of the run can make a user
// namespace, as on a system that allows none.
ToolRun runInOwnNetwork(const QStringList& arguments, const QString& trace, bool userNamespaces) {
    const QString script =
        QString(userNamespaces ? "" : "echo 0 > /proc/sys/user/max_user_namespaces && ") +
        "ip link add zintu0 type veth peer name zintu1 && ip link set zintu1 up &&"
        " ip addr add 10.201.0.2/24 dev zintu0 && ip link set zintu0 up && ip link set lo up &&"
        " ip route add default via 10.201.0.1 &&"
        " exec strace -f -qq --seccomp-bpf -e trace=network,unshare,execve,chroot -o \"$0\" \"$@\"";
    return runTool(
        "unshare",
        QStringList{"--net", "--map-root-user", "sh", "-c", script, trace, zintuBinary()} + arguments);
}

// A throwaway user id that no account has: an ordinary user, with no rights over anybody's files.
constexpr int kOrdinaryUser = 4242;

}  // namespace

class HTMLToPDFTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Scripts run and pictures from the page's folder and below show; one from the folder above
    // and one from the network do not, and the network is never asked.
    void rendersWhatLiesBesideThePageOnly() {
        ScratchDir scratch;
        LoopbackListener listener;
        const QString site = scratch.folder("site");
        makePicture(site + "/inside.png", 37, 23);
        makePicture(scratch.folder("site/pictures") + "/below.png", 43, 19);
        makePicture(scratch.filePath("outside.png"), 41, 29);
        const QString remote = QString("http://127.0.0.1:%1").arg(listener.port());
        writeFile(site + "/page.html",
                  QString("<!DOCTYPE html><html><head><link rel=stylesheet href='%1/style.css'>"
                          "<script src='%1/script.js'></script></head><body>"
                          "<p id=words>Static words</p>"
                          "<img src='inside.png'><img src='pictures/below.png'><img src='../outside.png'>"
                          "<img src='%1/remote.png'><iframe src='%1/frame.html'></iframe>"
                          "<script>document.getElementById('words').textContent = 'Scripted words';"
                          "fetch('%1/fetched').catch(() => {});</script>"
                          "</body></html>")
                      .arg(remote)
                      .toUtf8());

        const ToolRun run = runTool(zintuBinary(), {"run", "html.to-pdf", site + "/page.html"});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString pdf = site + "/page (pdf).pdf";
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), pdf);
        mustRun("qpdf", {"--check", pdf});
        QVERIFY(QString::fromUtf8(mustRun("pdftotext", {pdf, "-"})).contains("Scripted words"));
        // The engine draws its own small icon where a picture could not be loaded.
        const QStringList sizes = pictureSizes(pdf);
        QVERIFY2(sizes.contains("37x23") && sizes.contains("43x19") && !sizes.contains("41x29"),
                 qPrintable(sizes.join(' ')));
        // A short page is one page, 612 pt wide and no taller than its content.
        const QString info = pdfInfo(pdf);
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression("Page size:\\s+612 x ([0-9.]+) pts").match(info);
        QVERIFY2(size.hasMatch() && size.captured(1).toDouble() < 400, qPrintable(info));
        QCOMPARE(listener.connections(), 0);
    }

    // Taller than 14,400 pt (19,200 px): Letter pages.
    void aVeryTallPageIsSplitIntoLetterPages() {
        ScratchDir scratch;
        writeFile(scratch.filePath("tall.html"),
                  "<html><body style='margin:0'><div style='height:25000px'>"
                  "Top</div><p>Bottom</p></body></html>");
        const ToolRun run = runTool(zintuBinary(), {"run", "html.to-pdf", scratch.filePath("tall.html")});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString info = pdfInfo(scratch.filePath("tall (pdf).pdf"));
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts")), qPrintable(info));
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        QVERIFY2(pages >= 23, qPrintable(info));  // 18,750 pt of Letter pages
    }

    // A page whose script never lets it finish loading fails on its own within the time limit,
    // saying why, and leaves no output; the other page of the run is printed.
    void aPageThatNeverLoadsFails() {
        ScratchDir scratch;
        writeFile(scratch.filePath("stuck.html"), "<html><head><script>for (;;) {}</script></head></html>");
        writeFile(scratch.filePath("fine.html"), "<p>Fine</p>");
        const ToolRun run = runTool(zintuBinary(), {"run", "html.to-pdf", scratch.filePath("stuck.html"),
                                                    scratch.filePath("fine.html")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QString::fromUtf8(run.err).split('\n').first(),
                 QString("stuck.html: stuck.html could not be rendered: it took longer than 30 seconds."));
        QVERIFY(QFileInfo::exists(scratch.filePath("fine (pdf).pdf")));
        QVERIFY(!QFileInfo::exists(scratch.filePath("stuck (pdf).pdf")));
    }

    // Emoji, the rarer Chinese characters and right-to-left letters are printed and found by a
    // search; a page with a character that no installed font has fails, naming it, where the
    // engine would print an empty box, and the other page of the run is printed.
    void everyCharacterIsPrintedOrRefused() {
        ScratchDir scratch;
        writeFile(scratch.filePath("letter.html"),
                  QString::fromUtf8("<meta charset=utf-8><p style='font-size:48px'>Thumbs 👍🏽 for 𠮷 "
                                    "here</p><p>مرحبا</p>")
                      .toUtf8());
        writeFile(scratch.filePath("gap.html"),
                  QString::fromUtf8("<meta charset=utf-8><p>Gap \u0378</p>").toUtf8());
        const ToolRun run = runTool(zintuBinary(), {"run", "html.to-pdf", scratch.filePath("letter.html"),
                                                    scratch.filePath("gap.html")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QString::fromUtf8(run.err).split('\n').first(),
                 QString::fromUtf8("gap.html: Zintu can't run this on these files. No installed font has the "
                                   "character “\u0378” (U+0378), so it can’t be put in the PDF."));
        QVERIFY(!QFileInfo::exists(scratch.filePath("gap (pdf).pdf")));
        const QString pdf = scratch.filePath("letter (pdf).pdf");
        const QString text = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}));
        for (const char* word : {"👍🏽", "𠮷", "مرحبا"})
            QVERIFY2(text.contains(QString::fromUtf8(word)), qPrintable(text));
        QVERIFY(pageInk(pdf).coloured > 100);
    }

    // An emoji in bold or heavy text is drawn in colour, as in plain and italic text: the engine
    // drew it blank, a gap on the page with its text beneath.
    void emojiInEveryWeightAndStyle() {
        ScratchDir scratch;
        const QList<std::pair<QString, QString>> pages{
            {"heading", "<h1>Trip 📸 notes</h1>"},
            {"bold", "<p><b>Trip 📸 notes</b></p>"},
            {"weight bold", "<p style='font-weight: bold'>Trip 📸 notes</p>"},
            {"weight 600", "<p style='font-weight: 600'>Trip 📸 notes</p>"},
            {"italic", "<p><i>Trip 📸 notes</i></p>"},
            {"bold italic", "<p><b><i>Trip 📸 notes</i></b></p>"},
            {"plain", "<p>Trip 📸 notes</p>"}};
        QStringList arguments{"run", "html.to-pdf"};
        for (const auto& [name, body] : pages) {
            writeFile(scratch.filePath(name + ".html"), ("<meta charset=utf-8>" + body).toUtf8());
            arguments << scratch.filePath(name + ".html");
        }
        const ToolRun run = runTool(zintuBinary(), arguments);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        for (const auto& [name, body] : pages) {
            const QString pdf = scratch.filePath(name + " (pdf).pdf");
            const QStringList faults = emojiPictureFaults(pdf);
            QVERIFY2(faults.isEmpty(), qPrintable(name + ": " + faults.join("; ")));
            QCOMPARE(QString::fromUtf8(mustRun("pdftotext", {pdf, "-"})).simplified(),
                     QString::fromUtf8("Trip 📸 notes"));
        }
    }

    // A page that tries every way out at once: listing its folder and a folder below it, and
    // reaching other machines, by name and by address, through every channel a browser has. Its
    // script runs and reads a file beside it, but no listing comes back and no process of the run
    // makes a socket that could reach another machine, whether or not the system lets the page be
    // printed in a network of its own.
    void aPageCannotListItsFolderNorReachTheNetwork_data() {
        QTest::addColumn<bool>("userNamespaces");
        QTest::newRow("a network of its own") << true;
        QTest::newRow("no user namespaces") << false;
    }
    void aPageCannotListItsFolderNorReachTheNetwork() {
        QFETCH(bool, userNamespaces);
        ScratchDir scratch;
        const QString site = scratch.folder("site");
        writeFile(site + "/notes.txt", "Beside the page");
        writeFile(scratch.folder("site/sub") + "/neighbour.txt", "Below the page");
        writeFile(
            site + "/page.html",
            "<!DOCTYPE html><html><head>\n"
            "<link rel=dns-prefetch href=\"//prefetched.example\"><link rel=preconnect "
            "href=\"http://192.0.2.10\">\n"
            "<link rel=preconnect href=\"http://preconnected.example\"><link rel=prefetch "
            "href=\"http://fetched.example/\">\n"
            "</head><body><img src=\"http://192.0.2.11/a.png\"><a href=\"http://linked.example/\">link</a>\n"
            "<pre id=log style=\"white-space: pre-wrap\"></pre><script>\n"
            "const log = (line) => { document.getElementById('log').textContent += line + '\\n'; };\n"
            "const read = (url) => { try { const request = new XMLHttpRequest(); request.open('GET', url, "
            "false);\n"
            "  request.send(); return '[' + request.responseText + ']'; } catch (e) { return 'refused'; } "
            "};\n"
            "for (const url of ['./', '.', 'sub/', 'sub', 'sub/..']) log('listing ' + url + ': ' + "
            "read(url));\n"
            "for (const url of ['./', 'sub/'])\n"
            "  fetch(url).then((r) => r.text()).then((t) => log('fetched ' + url + ': [' + t + ']'), () => "
            "{});\n"
            "const beside = read('notes.txt');\n"
            "log('read ' + beside);\n"
            "const name = Array.from(new TextEncoder().encode(beside), (b) => b.toString(16)).join('') + "
            "'.example';\n"
            "const secret = {username: 'u', credential: 'c'};\n"
            "try {\n"
            "  const peer = new RTCPeerConnection({iceServers: [{urls: 'stun:' + name + ':3478'},\n"
            "    {urls: 'stun:192.0.2.1:3478'}, {urls: 'turn:192.0.2.2:3478?transport=udp', ...secret},\n"
            "    {urls: 'turn:192.0.2.3:3478?transport=tcp', ...secret}, {urls: 'turn:relay.example:3478', "
            "...secret}]});\n"
            "  peer.createDataChannel('out');\n"
            "  peer.createOffer().then((offer) => peer.setLocalDescription(offer)).catch(() => {});\n"
            "} catch (e) {}\n"
            "try {\n"
            "  const frame = document.body.appendChild(document.createElement('iframe'));\n"
            "  const peer = new frame.contentWindow.RTCPeerConnection({iceServers: [{urls: "
            "'stun:192.0.2.4:3478'}]});\n"
            "  peer.createDataChannel('out');\n"
            "  peer.createOffer().then((offer) => peer.setLocalDescription(offer)).catch(() => {});\n"
            "} catch (e) {}\n"
            "for (const url of ['ws://socket.example/', 'ws://192.0.2.5/']) try { new WebSocket(url); } "
            "catch (e) {}\n"
            "try { new WebTransport('https://192.0.2.6:4433/'); } catch (e) {}\n"
            "try { navigator.sendBeacon('http://192.0.2.7/', beside); } catch (e) {}\n"
            "try { new EventSource('http://192.0.2.8/'); } catch (e) {}\n"
            "fetch('http://192.0.2.9/', {method: 'POST', body: beside, keepalive: true}).catch(() => {});\n"
            "const worker = \"fetch('http://192.0.2.12/').catch(() => {}); try { new "
            "WebSocket('ws://192.0.2.13/'); } catch (e) {}\";\n"
            "try { new Worker(URL.createObjectURL(new Blob([worker]))); } catch (e) {}\n"
            "try { new SharedWorker(URL.createObjectURL(new Blob([worker]))); } catch (e) {}\n"
            "try { navigator.serviceWorker.register('worker.js').catch(() => {}); } catch (e) {}\n"
            "</script></body></html>");

        const QString trace = scratch.filePath("network.trace");
        const ToolRun run =
            runInOwnNetwork({"run", "html.to-pdf", site + "/page.html"}, trace, userNamespaces);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString text = QString::fromUtf8(mustRun("pdftotext", {site + "/page (pdf).pdf", "-"}));
        QVERIFY2(text.contains("read [Beside the page]"), qPrintable(text));
        QVERIFY2(text.count("refused") == 5 && !text.contains("neighbour"), qPrintable(text));
        // No process of the run made a socket that could reach another machine, nor connected or
        // sent anything to an address: not even the datagram socket the engine connects to a public
        // address to learn its default route for WebRTC.
        const QRegularExpression outward(
            "^\\d+\\s+(socket\\(AF_INET6?, (?!.*= -1 E)|"
            "(connect|sendto|sendmsg|sendmmsg)\\(.*sa_family=AF_INET)");
        const QStringList lines = readText(trace).split('\n');
        QStringList reached;
        for (const QString& line : lines)
            if (line.contains(outward)) reached << line;
        QVERIFY2(reached.isEmpty(), qPrintable(reached.mid(0, 20).join('\n')));
        // Where it can be, the page is printed in a network of its own, and though the program
        // runs as root, the engine keeps its sandbox, which shuts each renderer into an empty root.
        const QRegularExpression ownNetwork("^\\d+\\s+unshare\\(CLONE_NEWUSER\\|CLONE_NEWNET\\) = 0$");
        QCOMPARE(!lines.filter(ownNetwork).isEmpty(), userNamespaces);
        const QStringList engine = lines.filter(QRegularExpression("execve\\(\"[^\"]*/QtWebEngineProcess\""));
        QVERIFY(!engine.isEmpty());
        if (userNamespaces) {
            QVERIFY2(engine.filter("--no-sandbox").isEmpty(), qPrintable(engine.join('\n')));
            const QRegularExpression shutIn("^\\d+\\s+(chroot\\(|<\\.\\.\\. chroot resumed>).*\\)\\s+= 0$");
            QVERIFY2(!lines.filter(shutIn).isEmpty(), qPrintable(lines.filter("chroot").join('\n')));
        }
    }

    // A page beside which lie worker scripts of every kind (dedicated, module, nested in another
    // worker, shared, shared module, and a service worker) that each try to read a file beside the
    // page, a file in the folder above it, a file among the user's own fonts (which the engine
    // itself reads), /etc/passwd and /etc/shadow, and to list the page's folder and /etc; frames
    // and an object try the same by navigating. Whoever runs the program, on a system with or
    // without user namespaces, only the file beside the page comes back, and the page still prints.
    void everyWorkerIsHeldToThePagesFolder_data() {
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<bool>("userNamespaces");
        QTest::newRow("root, user namespaces") << true << true;
        QTest::newRow("root, no user namespaces") << true << false;
        QTest::newRow("ordinary user, user namespaces") << false << true;
        QTest::newRow("ordinary user, no user namespaces") << false << false;
    }
    void everyWorkerIsHeldToThePagesFolder() {
        QFETCH(bool, asRoot);
        QFETCH(bool, userNamespaces);
        const bool root = ::geteuid() == 0;
        if (asRoot && !root) QSKIP("the tests do not run as root here");
        const bool allowed = systemAllowsUserNamespaces();
        if (userNamespaces && !allowed) QSKIP("this system makes no user namespace");
        ScratchDir scratch;
        const QString site = scratch.folder("site");
        const QString home = scratch.folder("homes/me");
        writeFile(scratch.filePath("secret.txt"), "Outside the page");
        writeFile(scratch.folder("homes/me/.fonts") + "/canary.txt", "Among the fonts");
        writeFile(site + "/inside.txt", "Beside the page");
        makePicture(site + "/dot.png", 1, 1);
        writeFile(site + "/probe.js",
                  "const urls = ['inside.txt', '../secret.txt', '../homes/me/.fonts/canary.txt', "
                  "'file:///etc/passwd',\n"
                  "  'file:///etc/shadow', './', 'file:///etc/'];\n"
                  "const probe = async (say) => {\n"
                  "  for (const url of urls) {\n"
                  "    let text;\n"
                  "    try { text = '[' + (await (await fetch(url)).text()).slice(0, 60) + ']'; }\n"
                  "    catch (e) { text = 'refused'; }\n"
                  "    say(self.name + ' read ' + url + ' ' + text);\n"
                  "  }\n"
                  "  say(self.name + ' done');\n"
                  "};\n"
                  "if (self.constructor.name === 'SharedWorkerGlobalScope')\n"
                  "  onconnect = (event) => probe((line) => event.ports[0].postMessage(line));\n"
                  "else probe(postMessage);\n");
        writeFile(site + "/nest.js",
                  "const start = (say) => {\n"
                  "  try {\n"
                  "    const inner = new Worker('probe.js', {name: self.name + ' nested'});\n"
                  "    inner.onmessage = (event) => say(event.data);\n"
                  "    inner.onerror = () => say(self.name + ' nested failed done');\n"
                  "  } catch (e) { say(self.name + ' nested none done'); }\n"
                  "};\n"
                  "if (self.constructor.name === 'SharedWorkerGlobalScope')\n"
                  "  onconnect = (event) => start((line) => event.ports[0].postMessage(line));\n"
                  "else start(postMessage);\n");
        // The page keeps loading (one picture after another) until every worker has said all it
        // will, so that all of it is printed.
        writeFile(
            site + "/page.html",
            "<!DOCTYPE html><html><body><pre id=log style='white-space: pre-wrap'></pre>\n"
            "<iframe src='file:///etc/passwd'></iframe><iframe src='../secret.txt'></iframe>\n"
            "<iframe src='file:///etc/'></iframe><object data='../homes/me/.fonts/canary.txt'></object>\n"
            "<script>\n"
            "const log = (line) => { document.getElementById('log').textContent += line + '\\n'; };\n"
            "let pending = 0;\n"
            "const start = (name, make) => {\n"
            "  try {\n"
            "    const worker = make(name);\n"
            "    pending += 1;\n"
            "    (worker.port || worker).onmessage = (event) => {\n"
            "      log(event.data);\n"
            "      if (event.data.endsWith(' done')) pending -= 1;\n"
            "    };\n"
            "    worker.onerror = () => { log(name + ' failed'); pending -= 1; };\n"
            "  } catch (e) { log(name + ' none'); }\n"
            "};\n"
            "start('dedicated', (name) => new Worker('probe.js', {name}));\n"
            "start('dedicated module', (name) => new Worker('probe.js', {name, type: 'module'}));\n"
            "start('dedicated', (name) => new Worker('nest.js', {name}));\n"
            "start('shared', (name) => new SharedWorker('probe.js', {name}));\n"
            "start('shared module', (name) => new SharedWorker('probe.js', {name, type: 'module'}));\n"
            "start('shared', (name) => new SharedWorker('nest.js', {name}));\n"
            "try {\n"
            "  pending += 1;\n"
            "  navigator.serviceWorker.register('probe.js').then(() => { log('service registered'); },\n"
            "    () => { log('service refused'); pending -= 1; });\n"
            "} catch (e) { log('service none'); pending -= 1; }\n"
            "let n = 0;\n"
            "const hold = () => {\n"
            "  if (pending <= 0) return;\n"
            "  if (++n > 1000) { log('gave up'); return; }\n"
            "  const image = document.body.appendChild(new Image());\n"
            "  image.style.display = 'none';\n"
            "  image.onload = image.onerror = hold;\n"
            "  image.src = 'dot.png?' + n;\n"
            "};\n"
            "hold();\n"
            "</script></body></html>\n");

        QStringList command{
            "env",         "-u",  "XDG_RUNTIME_DIR", "HOME=" + home,     "XDG_CACHE_HOME=" + home + "/.cache",
            zintuBinary(), "run", "html.to-pdf",     site + "/page.html"};
        if (!asRoot && root) {
            // The ordinary user reads what the page reads, and the files it must not get.
            const QString user = QString::number(kOrdinaryUser);
            mustRun("chmod", {"0755", scratch.path()});
            mustRun("chown", {"-R", user + ':' + user, site, home});
            command =
                QStringList{"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"} + command;
            if (runTool(command.first(), command.mid(1, 3) + QStringList{"test", "-x", zintuBinary()})
                    .exitCode != 0)
                QSKIP("the build cannot be run by another user here");
        }
        if (!userNamespaces && allowed) {
            const QString wrapper = scratch.filePath("without-user-namespaces.py");
            writeFile(wrapper, kWithoutUserNamespaces);
            command = QStringList{"python3", wrapper} + command;
        }
        const ToolRun run = runTool(command.first(), command.mid(1));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString text = QString::fromUtf8(mustRun("pdftotext", {site + "/page (pdf).pdf", "-"}));
        // Nothing else came back: no other file, no listing.
        const QRegularExpression read("read (\\S+) \\[");
        for (auto match = read.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch one = match.next();
            QVERIFY2(one.captured(1) == "inside.txt", qPrintable(one.captured(0) + "\n" + text));
        }
        for (const char* outside : {"Outside the page", "Among the fonts", "root:", "DOCTYPE"})
            QVERIFY2(!text.contains(outside), qPrintable(text));
        // The workers that can be made said all they would before the page was printed, and read
        // the file beside the page.
        QVERIFY2(!text.contains("gave up"), qPrintable(text));
        for (const char* kind : {"dedicated", "dedicated module", "dedicated nested"})
            QVERIFY2(text.contains(QString(kind) + " read inside.txt [Beside the page]") &&
                         text.contains(QString(kind) + " done"),
                     qPrintable(text));
        for (const char* kind : {"shared", "shared module"})
            QVERIFY2(text.contains(QString(kind) + " done") || text.contains(QString(kind) + " none"),
                     qPrintable(text));
    }

    // A page reads what a saved page needs beside it, and none of the private files that lie there
    // too: in a project folder, its pictures and texts but no hidden file or folder, nor the
    // settings and data of the user's programs and of this one kept there; directly in the home
    // folder, in another user's home, or in a hidden folder of a home (where the program's own
    // settings lie), its NAME_files folder but none of the home's own files, hidden or not, nor
    // its standard folders; directly in a temporary folder every program shares, in the root or
    // in the folder of homes, nothing but itself. It asks for each by script and by frame; whoever
    // runs the program, only what it may read comes back, and the page still prints.
    void aPageReadsNothingPrivateBesideIt_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("asRoot");
        for (const char* place : {"project", "home", "another home", "tmp", "root folder"})
            for (const bool asRoot : {true, false})
                QTest::newRow(qPrintable(QString(place) + (asRoot ? ", root" : ", ordinary user")))
                    << QString(place) << asRoot;
        QTest::newRow("hidden folder, ordinary user") << QString("hidden folder") << false;
        QTest::newRow("settings in a project, ordinary user") << QString("settings in a project") << false;
        QTest::newRow("folder of homes, root") << QString("/home") << true;
    }
    void aPageReadsNothingPrivateBesideIt() {
        QFETCH(QString, place);
        QFETCH(bool, asRoot);
        const bool root = ::geteuid() == 0;
        if (asRoot && !root) QSKIP("the tests do not run as root here");
        if (!asRoot && place == "root folder") QSKIP("an ordinary user cannot save beside a page in /");
        if (place == "/home" && !QFileInfo(place).isDir()) QSKIP("this system has no /home");
        ScratchDir scratch;
        // The user's home lies in a folder of homes, beside another user's.
        const QString home = scratch.folder("homes/me");
        // The files each place holds: readable ones say "Shown", private ones "Canary".
        QString folder;
        QStringList shown;  // paths from the page's folder the page reads
        QStringList kept;   // paths from the page's folder it must not
        const QString unique = QFileInfo(scratch.path()).fileName();
        QString pageName = "page.html";
        QStringList made;  // made outside the scratch folder, removed at the end
        const auto removeMade = qScopeGuard([&] {
            for (const QString& path : made)
                if (!QFile::remove(path)) QDir(path).removeRecursively();
        });
        QStringList environment;  // where the user's programs keep their settings and data
        if (place == "project") {
            folder = scratch.folder("project");
            shown = {"notes.txt", "assets/words.txt"};
            kept = {".env", ".git/config", "assets/.secret/key.txt"};
        } else if (place == "home") {
            folder = home;
            shown = {"page_files/words.txt"};
            kept = {".ssh/id_rsa", ".config/zintu/zintu.ini", ".bash_history",
                    "notes.txt",   "Documents/letter.txt",    "page_files/.hidden.txt"};
        } else if (place == "another home") {
            folder = scratch.folder("homes/another");
            shown = {"page_files/words.txt"};
            kept = {"notes.txt", "Documents/letter.txt", ".ssh/id_rsa"};
        } else if (place == "hidden folder") {
            folder = home + "/.config";
            shown = {"page_files/words.txt"};
            kept = {"zintu/zintu.ini", "other/token.txt", "notes.txt"};
        } else if (place == "settings in a project") {
            folder = scratch.folder("project");
            environment << "XDG_CONFIG_HOME=" + folder + "/settings"
                        << "XDG_DATA_HOME=" + folder + "/data";
            shown = {"notes.txt"};
            kept = {"settings/zintu/zintu.ini", "settings/other/token.txt", "data/zintu/models/key.txt",
                    "data/keyrings/login.txt"};
        } else {
            folder = place == "tmp" ? QString("/tmp") : place == "/home" ? place : QString("/");
            pageName = "zintu-page-" + unique + ".html";
            kept = {"zintu-canary-" + unique + ".txt"};
            if (place == "root folder") kept << "etc/shadow";
            made << folder + '/' + pageName << folder + "/zintu-page-" + unique + " (pdf).pdf"
                 << folder + '/' + kept.first();
            if (place == "/home") {
                kept << "zintu-home-" + unique + "/Documents/letter.txt";
                made << folder + "/zintu-home-" + unique;
            }
        }
        for (const QString& path : shown) {
            QVERIFY(QDir().mkpath(QFileInfo(folder + '/' + path).absolutePath()));
            writeFile(folder + '/' + path, "Shown " + path.toUtf8());
        }
        for (const QString& path : kept) {
            if (path == "etc/shadow") continue;
            QVERIFY(QDir().mkpath(QFileInfo(folder + '/' + path).absolutePath()));
            writeFile(folder + '/' + path, "Canary " + path.toUtf8());
        }
        QString script =
            "const log = (line) => { document.getElementById('log').textContent += line + '\\n'; };\n"
            "const read = (url) => { try { const request = new XMLHttpRequest(); request.open('GET', url, "
            "false);\n"
            "  request.send(); return '[' + request.responseText.slice(0, 60) + ']'; } catch (e) { return "
            "'refused'; } };\n";
        QString frames;
        for (const QString& path : shown + kept) {
            script += "log('read " + path + " ' + read('" + path + "'));\n";
            frames += "<iframe src='" + path + "'></iframe>";
        }
        // Where a page with files beside it keeps its picture.
        const QString picture = folder.endsWith("/project") ? "assets/picture.png" : "page_files/picture.png";
        if (!shown.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(folder + '/' + picture).absolutePath()));
            makePicture(folder + '/' + picture, 37, 23);
        }
        const QString page = folder + '/' + pageName;
        writeFile(page,
                  ("<!DOCTYPE html><html><body><pre id=log style='white-space: pre-wrap'></pre>" + frames +
                   "<img src='" + picture + "'><script>\n" + script + "</script></body></html>\n")
                      .toUtf8());

        QStringList command =
            QStringList{"env",           "-u", "XDG_RUNTIME_DIR", "-u", "XDG_CONFIG_HOME", "-u",
                        "XDG_DATA_HOME", "-u", "XDG_CACHE_HOME",  "-u", "XDG_STATE_HOME",  "HOME=" + home} +
            environment + QStringList{zintuBinary(), "run", "html.to-pdf", page};
        if (!asRoot && root) {
            const QString user = QString::number(kOrdinaryUser);
            mustRun("chmod", {"0755", scratch.path()});
            mustRun("chown", {"-R", user + ':' + user, scratch.path()});
            if (place == "tmp") mustRun("chown", {user + ':' + user, page, folder + '/' + kept.first()});
            command =
                QStringList{"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"} + command;
            if (runTool(command.first(), command.mid(1, 3) + QStringList{"test", "-x", zintuBinary()})
                    .exitCode != 0)
                QSKIP("the build cannot be run by another user here");
        }
        const ToolRun run = runTool(command.first(), command.mid(1));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QString pdf = QString::fromUtf8(run.out).trimmed();
        QCOMPARE(pdf, QDir(folder).filePath(QFileInfo(pageName).completeBaseName() + " (pdf).pdf"));
        const QString text = QString::fromUtf8(mustRun("pdftotext", {pdf, "-"}));
        for (const QString& path : shown)
            QVERIFY2(text.contains("read " + path + " [Shown " + path + ']'), qPrintable(text));
        for (const QString& path : kept)
            QVERIFY2(text.contains("read " + path + " refused"), qPrintable(text));
        for (const char* outside : {"Canary", "root:"}) QVERIFY2(!text.contains(outside), qPrintable(text));
        if (!shown.isEmpty())
            QVERIFY2(pictureSizes(pdf).contains("37x23"), qPrintable(pictureSizes(pdf).join(' ')));
    }

    // A home is a home by what it is, not by the path it is reached by: through a bind mount
    // elsewhere, a page in the home reads its NAME_files folder and none of the home's files; a
    // page in another home reached through the folder of homes mounted elsewhere reads none either;
    // and a page in a project folder that holds a home mounted inside it reads the project's files
    // but nothing through the home. Each asks by script; the mounts live only in a namespace of the
    // run's own (which needs root).
    void aPageReadsNoHomeThroughAMount() {
        if (runTool("unshare", {"-m", "true"}).exitCode != 0)
            QSKIP("no private mount namespace here (it needs root)");
        ScratchDir scratch;
        const QString home = scratch.folder("homes/me");
        const QString another = scratch.folder("homes/another");
        const QString project = scratch.folder("project");
        for (const QString& folder : {home, another}) {
            QVERIFY(QDir().mkpath(folder + "/Documents") && QDir().mkpath(folder + "/page_files"));
            writeFile(folder + "/notes.txt", "Canary notes");
            writeFile(folder + "/Documents/letter.txt", "Canary letter");
            writeFile(folder + "/page_files/words.txt", "Shown words");
        }
        QVERIFY(QDir().mkpath(project + "/assets") && QDir().mkpath(project + "/mine"));
        writeFile(project + "/assets/words.txt", "Shown words");
        const auto writePage = [](const QString& path, const QStringList& reads) {
            QString script =
                "const read = (url) => { try { const request = new XMLHttpRequest(); "
                "request.open('GET', url, false); request.send(); return '[' + request.responseText + ']'; }"
                " catch (e) { return 'refused'; } };\n";
            for (const QString& read : reads)
                script += "document.getElementById('log').textContent += 'read " + read + " ' + read('" +
                          read + "') + '\\n';\n";
            writeFile(path, ("<!DOCTYPE html><html><body><pre id=log></pre><script>\n" + script +
                             "</script></body></html>\n")
                                .toUtf8());
        };
        const QStringList inHome{"page_files/words.txt", "notes.txt", "Documents/letter.txt"};
        writePage(home + "/page.html", inHome);
        writePage(another + "/page.html", inHome);
        writePage(project + "/page.html",
                  {"assets/words.txt", "mine/notes.txt", "mine/Documents/letter.txt"});
        const QString elsewhere = scratch.folder("mnt/me");
        const QString homesElsewhere = scratch.folder("mnt/homes");
        const QStringList pages{elsewhere + "/page.html", homesElsewhere + "/another/page.html",
                                project + "/page.html"};
        const ToolRun run = runTool(
            "unshare",
            QStringList{"-m", "sh", "-c",
                        "mount --bind \"$1\" \"$2\" && mount --bind \"$3\" \"$4\" && mount --bind \"$1\" "
                        "\"$5\" || exit 9; shift 5; HOME=\"$0\" exec \"$@\"",
                        home, home, elsewhere, scratch.path() + "/homes", homesElsewhere, project + "/mine",
                        zintuBinary(), "run", "html.to-pdf"} +
                pages);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // Each PDF lies beside its page, where the mounts showed it; here they are gone.
        for (const QString& folder : {home, another, project}) {
            const QString text = QString::fromUtf8(mustRun("pdftotext", {folder + "/page (pdf).pdf", "-"}));
            QVERIFY2(text.contains("[Shown words]"), qPrintable(folder + ": " + text));
            QVERIFY2(!text.contains("Canary"), qPrintable(folder + ": " + text));
            QCOMPARE(text.count("refused"), 2);
        }
    }

    // A page saved among more files than are looked at to grant it its folder (a folder of
    // downloads beside a source tree) reads every file it names, however it names it: an element's
    // source, a srcset, a style sheet linked, imported or inline and what each names, beside it,
    // in a folder below the crowd and in its NAME_files folder. A page whose script makes up the
    // name of a file in a folder past what was looked at fails naming that file, rather than
    // printing without it. Where the kernel has no file rules, the printer's own request filter
    // holds the same bound.
    void aPageInACrowdedFolderReadsWhatItNames() {
        ScratchDir scratch;
        const QString folder = scratch.folder("downloads");
        const QByteArray empty = QFile::encodeName(folder + "/crowd");
        writeFile(QFile::decodeName(empty), "");
        for (int i = 0; i < 25000; ++i)
            QVERIFY(::link(empty.constData(), QByteArray(empty + QByteArray::number(i)).constData()) == 0);
        const QString companion = scratch.folder("downloads/named_files");
        makePicture(companion + "/photo.png", 37, 23);
        makePicture(companion + "/bg.png", 41, 29);
        writeFile(companion + "/style.css", ".c { width: 41px; height: 29px; background: url(bg.png) }");
        const QString assets = scratch.folder("downloads/assets");
        const QStringList named{"43x19", "47x17", "53x13", "59x11", "61x7", "67x5"};
        for (int i = 0; i < named.size(); ++i)
            makePicture((i == 0 ? folder : assets) + QString("/p%1.png").arg(i + 1),
                        named[i].section('x', 0, 0).toInt(), named[i].section('x', 1).toInt());
        writeFile(assets + "/look.css",
                  "@import url(\"more.css\");\n.a { width: 59px; height: 11px; background-image: url( "
                  "'p4.png' ) }");
        writeFile(assets + "/more.css", ".b { width: 61px; height: 7px; background: url(p5.png) }");
        writeFile(folder + "/named.html",
                  "<!DOCTYPE html><html><head><link rel=stylesheet href=\"named_files/style.css\">"
                  "<link rel='stylesheet' href='assets/look.css'></head><body>\n"
                  "<img src=\"named_files/photo.png\"><img src=p1.png><img srcset=\"assets/p2.png 1x\">\n"
                  "<div style=\"width: 53px; height: 13px; background: url('assets/p3.png')\"></div>\n"
                  "<div class=a></div><div class=b></div><div class=c></div>\n"
                  "<picture><source srcset='assets/p6.png'><img alt=''></picture></body></html>\n");
        makePicture(assets + "/far.png", 71, 3);
        writeFile(
            folder + "/computed.html",
            "<img src=p1.png><script>const far = new Image(); far.src = ['assets', 'far.png'].join('/');\n"
            "document.body.appendChild(far);</script>\n");
        QStringList expected = named + QStringList{"37x23", "41x29"};
        expected.sort();

        const QString leftOut =
            "could not be rendered: it uses files that were left out, as its folder "
            "holds more than 20,000: assets/far.png.";
        const ToolRun run =
            runTool(zintuBinary(), {"run", "html.to-pdf", folder + "/named.html", folder + "/computed.html"});
        QCOMPARE(run.exitCode, 2);
        const QString pdf = folder + "/named (pdf).pdf";
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), pdf);
        QCOMPARE(QString::fromUtf8(run.err).split('\n').first(), "computed.html: computed.html " + leftOut);
        QStringList sizes = pictureSizes(pdf);
        sizes.sort();
        QCOMPARE(sizes, expected);
        QVERIFY(!QFileInfo::exists(folder + "/computed (pdf).pdf"));

        // Without file rules, the filter alone holds the page that asks past what was granted.
        const QString withoutLandlock = scratch.filePath("without-landlock.py");
        writeFile(withoutLandlock, kWithoutLandlock);
        const ToolRun check = runTool(
            "python3", {withoutLandlock, "python3", "-c",
                        "import ctypes, sys; sys.exit(ctypes.CDLL(None).syscall(444, None, 0, 1) != -1)"});
        QVERIFY2(check.exitCode == 0, "Landlock is still there");
        const ToolRun filtered = runTool(
            "python3", {withoutLandlock, zintuBinary(), "run", "html.to-pdf", folder + "/computed.html"});
        QCOMPARE(filtered.exitCode, 1);
        QCOMPARE(QString::fromUtf8(filtered.err), "computed.html " + leftOut + '\n');
        QVERIFY(!QFileInfo::exists(folder + "/computed (pdf).pdf"));
    }

    // A page whose script fills memory as fast as it can is ended once its engine's processes
    // together hold more than a page may (2 GiB, lowered here to 384 MiB so the page gets there
    // soon on a busy machine), and the run says so; the other page of the run is printed.
    void aPageThatFillsMemoryFails() {
        ScratchDir scratch;
        writeFile(scratch.filePath("greedy.html"),
                  "<script>const kept = []; for (;;) kept.push(new Uint8Array(1 << 24).fill(1));</script>");
        writeFile(scratch.filePath("fine.html"), "<p>Fine</p>");
        const WatchedRun run =
            runWatched({"env", QString("ZINTU_PAGE_MEMORY_LIMIT=%1").arg(384 << 20), zintuBinary(), "run",
                        "html.to-pdf", scratch.filePath("greedy.html"), scratch.filePath("fine.html")},
                       qint64(3) << 30);
        QVERIFY2(!run.stopped, "the run held more than 3 GiB");
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QString::fromUtf8(run.err).split('\n').first(),
                 QString("greedy.html: greedy.html is too large to print."));
        QVERIFY(QFileInfo::exists(scratch.filePath("fine (pdf).pdf")));
        QVERIFY(!QFileInfo::exists(scratch.filePath("greedy (pdf).pdf")));
    }

    // Under a limit on its address space the web engine, which reserves far more than it uses
    // (tens of gigabytes, whatever the machine holds), cannot run: the page fails saying that the
    // limit is why, not only that a process ended. The run's one file failed, so the run did: its
    // error alone is said, with exit status 1.
    void aPageUnderAnAddressSpaceLimitSaysWhy() {
#ifdef ZINTU_SANITIZE
        QSKIP(
            "the sanitizer reserves terabytes of address space, so the program cannot start under an "
            "address-space limit: the release build runs this");
#endif
        ScratchDir scratch;
        writeFile(scratch.filePath("page.html"), "<p>Words</p>");
        const ToolRun run = runTool("prlimit", {"--as=" + QString::number(qint64(8) << 30), zintuBinary(),
                                                "run", "html.to-pdf", scratch.filePath("page.html")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err),
                 QString("page.html could not be rendered: the web engine ran out of memory under the memory "
                         "limit this program runs with.\n"));
        QVERIFY(!QFileInfo::exists(scratch.filePath("page (pdf).pdf")));
    }

    // Ctrl+C while a page that never finishes loading is printed ends the run at once, and every
    // process of the page's engine with it.
    void interruptingEndsThePagesProcesses() {
        ScratchDir scratch;
        writeFile(scratch.filePath("stuck.html"), "<html><head><script>for (;;) {}</script></head></html>");
        QProcess process;
        process.start(zintuBinary(), {"run", "html.to-pdf", scratch.filePath("stuck.html")});
        QVERIFY(process.waitForStarted(kEventually));
        // Those of `pids` that are still processes of the web engine.
        const auto engineAmong = [](const QList<qint64>& pids) {
            QList<qint64> found;
            for (const qint64 pid : pids)
                if (readBytes(QString("/proc/%1/cmdline").arg(pid)).contains("QtWebEngineProcess"))
                    found << pid;
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(engineAmong(residentBytes(process.processId()).keys()).size() >= 2 ||
                                     process.state() == QProcess::NotRunning,
                                 kEventually);
        const QList<qint64> started = engineAmong(residentBytes(process.processId()).keys());
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(kEventually));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()).trimmed(), QString("Cancelled."));
        QVERIFY(!started.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(engineAmong(started), QList<qint64>(), kEventually);
        QVERIFY(!QFileInfo::exists(scratch.filePath("stuck (pdf).pdf")));
    }
};

QTEST_GUILESS_MAIN(HTMLToPDFTest)
#include "tst_html_to_pdf.moc"
