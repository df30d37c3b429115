#include "pdfengine/PdfDocument.h"

#include "framework/OperationError.h"
#include "pdfengine/ReadBack.h"

#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintu::pdf {

// A file read for qpdf with pread() through a few windows of its bytes. qpdf seeks before nearly
// every token it reads, and through a stdio stream each seek is a system call and each read after
// it refills the stream's buffer: parsing a document of a few thousand pages took hundreds of
// thousands of calls. Here seeking only moves a number, and a read is a copy out of a window
// unless it falls outside them.
// The file counts as the size it had when opened. It can be let go between reads (release());
// the next read opens it again, and refuses to go on unless it is still the same file, unchanged.
// A shared source, once let go, leaves its descriptor and windows with OpenFiles, which keeps a
// few of them for all such sources in the process: a merge of thousands of inputs holds a bounded
// number of descriptors, yet as the writer reads the inputs one after the other, each is opened
// about once more.
// One document reads it, from one thread at a time.
class FileSource final : public InputSource {
public:
    FileSource(const QString& path, bool shared)
        : m_path(QFile::encodeName(path)), m_name(m_path.toStdString()), m_shared(shared) {
        open();
        m_identity = identityOf(m_held.fd);
        m_size = m_identity.st_size;
    }
    ~FileSource() override {
        if (m_shared) OpenFiles::instance().drop(this);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    void release() {
        if (!m_shared) {
            if (m_held.fd >= 0) ::close(std::exchange(m_held.fd, -1));
        } else if (!m_parked) {
            OpenFiles::instance().park(this, std::move(m_held));
            m_parked = true;
        }
    }

    bool isStill(const QString& path) const {
        struct stat st;
        return QFile::encodeName(path) == m_path && ::stat(m_path.constData(), &st) == 0 && sameFile(st);
    }

    qpdf_offset_t findAndSkipNextEOL() override {
        const Borrowed borrowed(*this);
        if (m_pos >= m_size) {
            last_offset = m_size;
            m_pos = m_size;
            return m_size;
        }
        const auto isEol = [](char c) { return c == '\r' || c == '\n'; };
        qpdf_offset_t at = m_pos;
        for (;;) {
            if (at >= m_size) {
                m_pos = m_size;
                return m_size;
            }
            const char* begin = windowAt(at);
            const size_t available = static_cast<size_t>(m_held.windows[0].end() - at);
            const char* end = begin + available;
            const char* found = std::find_if(begin, end, isEol);
            if (found != end) {
                at += found - begin;
                break;
            }
            at += static_cast<qpdf_offset_t>(available);
        }
        const qpdf_offset_t result = at;
        m_pos = at + 1;
        while (m_pos < m_size && isEol(*windowAt(m_pos))) ++m_pos;
        return result;
    }

    std::string const& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_pos; }

    void seek(qpdf_offset_t offset, int whence) override {
        qpdf_offset_t base = 0;
        switch (whence) {
            case SEEK_SET:
                break;
            case SEEK_CUR:
                base = m_pos;
                break;
            case SEEK_END:
                base = m_size;
                break;
            default:
                throw std::logic_error("invalid seek");
        }
        qpdf_offset_t target = 0;
        if (__builtin_add_overflow(base, offset, &target) || target < 0)
            throw std::runtime_error(m_name + ": seek before the beginning of the file");
        m_pos = target;
    }

    void rewind() override { m_pos = 0; }

    size_t read(char* buffer, size_t length) override {
        if (m_pos >= m_size) {
            last_offset = m_size;
            return 0;
        }
        const Borrowed borrowed(*this);
        last_offset = m_pos;
        const size_t wanted = static_cast<size_t>(std::min<qpdf_offset_t>(m_size - m_pos, length));
        if (wanted >= kWindow || (wanted > kScanRead && !inWindow(m_pos, wanted))) {
            readExactly(buffer, wanted, m_pos);
        } else {
            for (size_t copied = 0; copied < wanted;) {
                const qpdf_offset_t at = m_pos + static_cast<qpdf_offset_t>(copied);
                const char* from = windowAt(at);
                const size_t n = std::min(wanted - copied, static_cast<size_t>(m_held.windows[0].end() - at));
                std::memcpy(buffer + copied, from, n);
                copied += n;
            }
        }
        m_pos += static_cast<qpdf_offset_t>(wanted);
        return wanted;
    }

    void unreadCh(char) override {
        if (m_pos > 0) --m_pos;
    }

private:
    static constexpr size_t kWindow = 64u << 10;
    // A document's objects lie in a few places of its file, which parsing visits in turn (one
    // writer puts the pages in one place, their resources in another and the fonts in a third):
    // with a window for each, resolving a document's objects reads each place about once, where
    // one window was read again at every turn (hundreds of megabytes for a file of one). More
    // windows are made only as they are needed, the least recently read refilled first.
    static constexpr size_t kWindows = 4;
    // qpdf reads tokens in pieces of 128 bytes and scans for keywords in pieces of 1 KB, which
    // the windows serve; what it reads in larger pieces is stream data, read once. Such a read
    // outside the windows goes to the file as it is: refilling a window for it would read 64 KB
    // for a font of a few.
    static constexpr size_t kScanRead = 1024;

    struct Window {
        std::unique_ptr<char[]> bytes;
        qpdf_offset_t start = 0;
        size_t length = 0;
        qpdf_offset_t end() const { return start + static_cast<qpdf_offset_t>(length); }
        bool holds(qpdf_offset_t at, size_t count) const {
            return at >= start && at + static_cast<qpdf_offset_t>(count) <= end();
        }
    };

    bool inWindow(qpdf_offset_t at, size_t length) const {
        return std::any_of(m_held.windows.begin(), m_held.windows.end(),
                           [&](const Window& window) { return window.holds(at, length); });
    }

    // What reading the file holds: its descriptor and the windows, the most recently read first.
    struct Held {
        int fd = -1;
        std::array<Window, kWindows> windows;

        Held() = default;
        Held(Held&& other) noexcept { *this = std::move(other); }
        Held& operator=(Held&& other) noexcept {
            if (this != &other) {
                if (fd >= 0) ::close(fd);
                fd = std::exchange(other.fd, -1);
                windows = std::move(other.windows);
                for (Window& window : other.windows) window.length = 0;
            }
            return *this;
        }
        ~Held() {
            if (fd >= 0) ::close(fd);
        }
    };

    // The descriptors and windows that shared sources have let go, the least recently read closed
    // first past kKept. A source takes its own back for the span of one read, so no other thread
    // closes a descriptor while it is read; those in use add at most one for each reading thread.
    class OpenFiles {
    public:
        static OpenFiles& instance() {
            // Never destroyed: sources may outlive the statics of the process's exit.
            static OpenFiles* const files = new OpenFiles;
            return *files;
        }

        void park(const FileSource* owner, Held held) {
            if (held.fd < 0 && !held.windows[0].bytes)
                return;                 // nothing to keep: a read that failed to reopen
            std::vector<Held> closing;  // closed outside the lock
            {
                const std::lock_guard lock(m_mutex);
                m_recent.emplace_front(owner, std::move(held));
                m_where[owner] = m_recent.begin();
                while (m_recent.size() > kKept) {
                    closing.push_back(std::move(m_recent.back().second));
                    m_where.erase(m_recent.back().first);
                    m_recent.pop_back();
                }
            }
        }

        // What `owner` parked, if it is still kept; else nothing open.
        Held take(const FileSource* owner) {
            const std::lock_guard lock(m_mutex);
            const auto found = m_where.find(owner);
            if (found == m_where.end()) return {};
            Held held = std::move(found->second->second);
            m_recent.erase(found->second);
            m_where.erase(found);
            return held;
        }

        void drop(const FileSource* owner) { take(owner); }

    private:
        static constexpr size_t kKept = 16;
        std::mutex m_mutex;
        std::list<std::pair<const FileSource*, Held>> m_recent;  // most recently read first
        std::unordered_map<const FileSource*, std::list<std::pair<const FileSource*, Held>>::iterator>
            m_where;
    };

    // A parked shared source's descriptor and window, taken back for one call and parked again
    // after it, thrown or not.
    class Borrowed {
    public:
        explicit Borrowed(FileSource& source) : m_source(source.m_parked ? &source : nullptr) {
            if (m_source) m_source->m_held = OpenFiles::instance().take(m_source);
        }
        ~Borrowed() {
            if (m_source) OpenFiles::instance().park(m_source, std::move(m_source->m_held));
        }
        Borrowed(const Borrowed&) = delete;
        Borrowed& operator=(const Borrowed&) = delete;

    private:
        FileSource* m_source;
    };

    static struct stat identityOf(int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) throw std::runtime_error(std::strerror(errno));
        if (!S_ISREG(st.st_mode)) throw std::runtime_error("not a regular file");
        return st;
    }

    bool sameFile(const struct stat& st) const {
        return st.st_dev == m_identity.st_dev && st.st_ino == m_identity.st_ino &&
               st.st_size == m_identity.st_size && st.st_mtim.tv_sec == m_identity.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == m_identity.st_mtim.tv_nsec;
    }

    void open() {
        m_held.fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        if (m_held.fd < 0) throw std::runtime_error(m_name + ": " + std::strerror(errno));
    }

    // Opens the file again after release(), only when it is the file it was.
    void reopen() {
        open();
        bool same = false;
        try {
            same = sameFile(identityOf(m_held.fd));
        } catch (...) {
        }
        if (!same) {
            ::close(std::exchange(m_held.fd, -1));
            throw std::runtime_error(m_name + ": the file changed");
        }
    }

    // The bytes from `at` on (at < m_size) in the window that holds them, which becomes the first;
    // when none does, the least recently read one (or one not made yet) is refilled around `at`.
    const char* windowAt(qpdf_offset_t at) {
        auto& windows = m_held.windows;
        auto found = std::find_if(windows.begin(), windows.end(),
                                  [&](const Window& window) { return window.holds(at, 1); });
        if (found == windows.end()) {
            // An unmade window before the least recently read one: a small file never needs a second.
            found = std::find_if(windows.begin(), windows.end(), [](const Window& w) { return !w.bytes; });
            if (found == windows.end()) found = windows.end() - 1;
            Window& window = *found;
            // From a little before `at`, as qpdf often steps back a few bytes after it reads.
            const qpdf_offset_t start = at & ~qpdf_offset_t(4095);
            const size_t length = static_cast<size_t>(std::min<qpdf_offset_t>(m_size - start, kWindow));
            // No larger than the file, for the small files read back after each write.
            if (!window.bytes)
                window.bytes = std::make_unique_for_overwrite<char[]>(std::min<size_t>(m_size, kWindow));
            window.length = 0;
            readExactly(window.bytes.get(), length, start);
            window.start = start;
            window.length = length;
        }
        std::rotate(windows.begin(), found, found + 1);
        return windows[0].bytes.get() + (at - windows[0].start);
    }

    // A file that ends before the size it had when opened was cut short while it was read.
    void readExactly(char* buffer, size_t length, qpdf_offset_t at) {
        if (m_held.fd < 0) reopen();
        while (length > 0) {
            const ssize_t n = ::pread(m_held.fd, buffer, length, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw QPDFExc(qpdf_e_system, m_name, "", at,
                              std::string("read failed: ") + std::strerror(errno));
            if (n == 0) throw QPDFExc(qpdf_e_system, m_name, "", at, "the file ends early");
            buffer += n;
            length -= static_cast<size_t>(n);
            at += n;
        }
    }

    QByteArray m_path;
    std::string m_name;
    const bool m_shared;
    // Set once a shared source has let go: from then on what it holds lives in OpenFiles between reads.
    bool m_parked = false;
    struct stat m_identity {};
    qpdf_offset_t m_size = 0;
    qpdf_offset_t m_pos = 0;
    Held m_held;
};

void OpenedPdf::releaseFile() {
    if (file) file->release();
}

bool OpenedPdf::isStill(const QString& path) const { return file && file->isStill(path); }

namespace {

// One for every document: a logger of its own costs each document (a split makes and reads back
// thousands) its making, and a flush of standard output when it goes. Nothing changes it once
// made, and its pipelines keep nothing, so threads share it. Never destroyed: documents may
// still be made while the process's statics go.
std::shared_ptr<QPDFLogger> quietLogger() {
    static const auto* const logger = new std::shared_ptr<QPDFLogger>([] {
        auto made = QPDFLogger::create();
        made->setInfo(made->discard());
        made->setWarn(made->discard());
        made->setError(made->discard());
        return made;
    }());
    return *logger;
}

std::unique_ptr<QPDF> quietPdf() {
    auto pdf = std::make_unique<QPDF>();
    pdf->setLogger(quietLogger());
    pdf->setSuppressWarnings(true);
    pdf->setAttemptRecovery(true);
    return pdf;
}

// Collects decoded stream data up to a bound, so a stream that inflates without end cannot
// take the machine's memory.
class BoundedString final : public Pipeline {
public:
    BoundedString(std::string& out, size_t limit)
        : Pipeline("bounded", nullptr), m_out(out), m_limit(limit) {}
    void write(unsigned char const* data, size_t length) override {
        if (length > m_limit - std::min(m_limit, m_out.size())) {
            m_out.append(reinterpret_cast<const char*>(data), m_limit - std::min(m_limit, m_out.size()));
            throw std::length_error("stream too large");
        }
        m_out.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

private:
    std::string& m_out;
    size_t m_limit;
};

bool hasFilters(QPDFObjectHandle stream) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    return filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
}

// Pipes a stream's decoded data; false when it does not decode to its end, or when qpdf cannot
// undo its filters (it would then pipe the data still encoded).
bool pipeDecoded(QPDFObjectHandle stream, Pipeline& sink) {
    bool attempted = false;
    const bool whole = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
    return whole && (attempted || !hasFilters(stream));
}

// ---- the page tree ----

constexpr std::array<const char*, 4> kInherited{"/MediaBox", "/CropBox", "/Rotate", "/Resources"};
using Inherited = std::array<QPDFObjectHandle, kInherited.size()>;

// What a node passes down: its own value of each inheritable attribute, else its parent's.
// A box or dictionary held directly in a node becomes an object of its own, so that the pages
// inheriting it share one object: a direct object must have one place only (qpdf copies a shared
// object before it edits it for one page, but would edit a direct one in place for all).
Inherited inheritedFrom(QPDF& pdf, QPDFObjectHandle node, const Inherited& parent, bool rebuild) {
    Inherited values = parent;
    for (size_t i = 0; i < kInherited.size(); ++i) {
        QPDFObjectHandle value = node.getKey(kInherited[i]);
        if (value.isNull()) continue;
        if (rebuild && !value.isIndirect() && !value.isScalar()) {
            value = pdf.makeIndirectObject(value);
            node.replaceKey(kInherited[i], value);
        }
        values[i] = value;
    }
    return values;
}

// The root of the page tree. Some writers point the catalog at a page, or at a node inside the
// tree, whose /Parent links still lead up to the true root: that root is the tree, as qpdf reads
// it.
QPDFObjectHandle pageTreeRoot(QPDF& pdf) {
    QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> seen;
    for (int steps = 0; node.isDictionary() && steps < kMaxPageTreeDepth; ++steps) {
        QPDFObjectHandle parent = node.getKey("/Parent");
        if (!parent.isDictionary() || !parent.getKey("/Kids").isArray()) break;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        node = parent;
    }
    return node;
}

// A root without kids that holds content of its own is the document's one page, not an empty
// tree.
bool isLonePage(QPDFObjectHandle root) {
    return !root.getKey("/Kids").isArray() &&
           (root.getKey("/Type").isNameAndEquals("/Page") || root.hasKey("/Contents"));
}

// Walks the tree without recursion, whatever its depth. With `rebuild`, each page gets the
// attributes it inherited, a page met twice (or held directly in a node) becomes an object of its
// own as qpdf would make it, and the root then holds the pages as one level with their true
// count. A node that is its own ancestor is a loop and is not entered again; a node listed in
// more than one place is damage too, but its pages count wherever it is listed, as readers show
// them, within a budget that keeps a tree of nodes listing each other many times from growing
// beyond the size of the file.
PageTree walkPageTree(QPDF& pdf, bool rebuild) {
    PageTree tree;
    QPDFObjectHandle root = pageTreeRoot(pdf);
    if (!root.isDictionary()) return tree;
    if (rebuild && !root.isIndirect()) root = pdf.makeIndirectObject(root);

    if (isLonePage(root)) {
        QPDFObjectHandle page = root;
        if (rebuild) {
            root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            page.removeKey("/Kids");
            page.removeKey("/Count");
        }
        tree.pages.push_back(page);
    }
    if (rebuild) pdf.getRoot().replaceKey("/Pages", root);

    struct Frame {
        QPDFObjectHandle kids;
        int index;
        int count;
        int depth;
        Inherited inherited;
        std::optional<QPDFObjGen> node;
    };
    std::set<QPDFObjGen> nodes, path, pages;
    // Entries met when nodes are entered a second time; past it, shared nodes are not entered.
    // Counting the objects resolves every one of them: a walk that only reads (the read-back of
    // every written file) counts them once it meets a shared node, which a sound tree has none
    // of. A rebuild counts them first, as the objects it adds would otherwise count too. Resolved
    // in one pass here, the objects cost less than met one by one as pages are copied later (a
    // split of 2,000 pages took 7 % to 10 % more CPU counting by the cross-reference table).
    std::optional<size_t> sharedBudget;
    const auto budgetFor = [&pdf] { return std::max<size_t>(4096, 4 * pdf.getObjectCount()); };
    if (rebuild) sharedBudget = budgetFor();
    std::vector<Frame> stack;
    const auto enter = [&](QPDFObjectHandle node, int depth, const Inherited& parent) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) return;
        std::optional<QPDFObjGen> id;
        if (node.isIndirect()) {
            id = node.getObjGen();
            path.insert(*id);
        }
        stack.push_back(
            {kids, 0, kids.getArrayNItems(), depth, inheritedFrom(pdf, node, parent, rebuild), id});
    };
    if (root.isIndirect()) nodes.insert(root.getObjGen());
    enter(root, 1, {});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.index >= frame.count) {
            if (frame.node) path.erase(*frame.node);
            stack.pop_back();
            continue;
        }
        QPDFObjectHandle kid = frame.kids.getArrayItem(frame.index++);
        if (!kid.isDictionary()) {
            ++tree.notPages;
            continue;
        }
        if (kid.hasKey("/Kids") || kid.getKey("/Type").isNameAndEquals("/Pages")) {
            if (kid.isIndirect() && !nodes.insert(kid.getObjGen()).second) {
                tree.looped = true;
                const size_t entries = size_t(std::max(0, kid.getKey("/Kids").getArrayNItems()));
                if (!sharedBudget) sharedBudget = budgetFor();
                if (path.count(kid.getObjGen()) || entries > *sharedBudget) continue;
                *sharedBudget -= entries;
            }
            // The walk itself needs no bound (each node is entered once, and never by recursion);
            // the depth is damage all the same, as readers that recurse may not survive it.
            if (frame.depth >= kMaxPageTreeDepth) tree.tooDeep = true;
            const int depth = frame.depth;
            const Inherited inherited = frame.inherited;
            enter(kid, depth + 1, inherited);  // may move the frames: `frame` is not used after it
            continue;
        }
        if (rebuild) {
            if (!kid.isIndirect()) {
                kid = pdf.makeIndirectObject(kid);
            } else if (!pages.insert(kid.getObjGen()).second) {
                kid = pdf.makeIndirectObject(kid.shallowCopy());
            }
            for (size_t i = 0; i < kInherited.size(); ++i) {
                if (frame.inherited[i].isInitialized() && !frame.inherited[i].isNull() &&
                    kid.getKey(kInherited[i]).isNull())
                    kid.replaceKey(kInherited[i], frame.inherited[i]);
            }
        }
        tree.pages.push_back(kid);
    }

    if (rebuild) {
        for (QPDFObjectHandle page : tree.pages) {
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            page.replaceKey("/Parent", root);
        }
        for (const char* key : kInherited) root.removeKey(key);
        root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
        root.replaceKey("/Kids", QPDFObjectHandle::newArray(tree.pages));
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(tree.pages.size())));
        pdf.updateAllPagesCache();
    }
    return tree;
}

}  // namespace

// ---- reading back what was written ----

namespace {

// Opens the written file strictly through `open` (which hands the document its bytes) and checks
// it, as readBack() says.
template <class Open>
ReadbackResult checkWritten(Open&& open, size_t expectedPages, bool contentChecked) {
    ReadbackResult result;
    try {
        auto pdf = quietPdf();
        pdf->setAttemptRecovery(false);
        open(*pdf);
        if (!pdf->getTrailer().isDictionary() || !pdf->getRoot().isDictionary())
            throw std::runtime_error("no catalog");
        const PageTree tree = walkPageTree(*pdf, false);
        QPDFObjectHandle count = pdf->getRoot().getKey("/Pages").getKey("/Count");
        long long counted = -1;
        if (tree.damaged() || tree.pages.size() != expectedPages || !count.getValueAsInt(counted) ||
            counted != static_cast<long long>(expectedPages)) {
            throw std::runtime_error("page tree does not read back");
        }
        for (size_t i = 0; i < tree.pages.size() && !contentChecked; ++i) {
            if (undecodableContent(tree.pages[i]) >= 0) {
                result.verdict = Readback::undecodable;
                result.page = static_cast<int>(i) + 1;
                return result;
            }
        }
    } catch (const std::exception& e) {
        result.verdict = Readback::damaged;
        result.detail = QString::fromLocal8Bit(e.what());
    }
    return result;
}

}  // namespace

// The file is read through a FileSource, not a mapping: unmapping costs every thread of the
// process a flush of its address translations, once per output.
ReadbackResult readBack(const QString& path, size_t expectedPages, const std::string& password,
                        bool contentChecked) {
    return checkWritten(
        [&](QPDF& pdf) {
            pdf.processInputSource(std::make_shared<FileSource>(path, false), password.c_str());
        },
        expectedPages, contentChecked);
}

ReadbackResult readBack(const std::vector<unsigned char>& bytes, const QString& name, size_t expectedPages,
                        const std::string& password, bool contentChecked) {
    return checkWritten(
        [&](QPDF& pdf) {
            pdf.processMemoryFile(QFile::encodeName(name).constData(),
                                  reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                  password.c_str());
        },
        expectedPages, contentChecked);
}

bool decodeStream(QPDFObjectHandle stream, std::string& out, size_t limit) {
    if (!stream.isStream()) return false;
    const size_t before = out.size();
    BoundedString sink(out, limit);
    try {
        bool attempted = false;
        const bool whole = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
        if (!attempted && hasFilters(stream)) {
            out.resize(before);  // still encoded: not data anyone can use as decoded
            return false;
        }
        return whole;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Counts the bytes piped into it and refuses any past its limit.
class CountingSink final : public Pipeline {
public:
    explicit CountingSink(size_t limit) : Pipeline("counted", nullptr), m_left(limit) {}
    void write(unsigned char const*, size_t length) override {
        if (length > m_left) {
            m_passed = true;
            throw std::length_error("past the limit");
        }
        m_left -= length;
    }
    void finish() override {}
    bool passed() const { return m_passed; }

private:
    size_t m_left;
    bool m_passed = false;
};

// The streams a page's /Contents names: the one stream, or those of the array.
std::vector<QPDFObjectHandle> contentStreams(QPDFObjectHandle content) {
    std::vector<QPDFObjectHandle> streams;
    if (content.isStream()) {
        streams.push_back(content);
    } else if (content.isArray()) {
        for (QPDFObjectHandle item : content.aitems()) {
            if (item.isStream()) streams.push_back(item);
        }
    }
    return streams;
}

}  // namespace

bool decodesWithin(QPDFObjectHandle content, size_t limit) {
    const std::vector<QPDFObjectHandle> streams = contentStreams(content);
    CountingSink counted(limit);
    for (QPDFObjectHandle stream : streams) {
        try {
            // Run-length data is decoded too: content parsers undo it.
            stream.pipeStreamData(&counted, nullptr, 0, qpdf_dl_specialized, true, false);
        } catch (const std::exception&) {
            // Damage, or the limit (told apart below).
        }
        if (counted.passed()) return false;
    }
    return true;
}

QString tooLargeText(const QString& fileName) {
    return fileName + QStringLiteral(" is too large to process.");
}

int undecodableContent(QPDFObjectHandle page) {
    const std::vector<QPDFObjectHandle> streams = contentStreams(page.getKey("/Contents"));
    for (size_t i = 0; i < streams.size(); ++i) {
        Pl_Discard nowhere;
        try {
            if (!pipeDecoded(streams[i], nowhere)) return static_cast<int>(i);
        } catch (const std::exception&) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

OpenedPdf tryOpenPdf(const QString& path, const std::string& password, bool sharedDescriptors) {
    OpenedPdf result;
    auto pdf = quietPdf();
    try {
        result.file = std::make_shared<FileSource>(path, sharedDescriptors);
        pdf->processInputSource(result.file, password.c_str());
        if (!pdf->getRoot().isDictionary()) throw std::runtime_error("no catalog");
        result.tree = walkPageTree(*pdf, true);
        result.status = OpenStatus::opened;
        result.pdf = std::move(pdf);
    } catch (const QPDFExc& e) {
        result.status =
            e.getErrorCode() == qpdf_e_password ? OpenStatus::needsPassword : OpenStatus::unreadable;
    } catch (const std::exception&) {
        result.status = OpenStatus::unreadable;
    }
    return result;
}

QString noPagesText(const QString& fileName) { return fileName + QStringLiteral(" has no pages."); }

QString needsPasswordText(const QString& fileName) {
    return fileName + QStringLiteral(" needs a password \u2014 run Remove PDF Password on it first.");
}

std::optional<OperationError> openingError(const OpenedPdf& opened, const InputFile& input) {
    if (opened.status == OpenStatus::needsPassword)
        return OperationError::unsupportedInput(needsPasswordText(input.fileName()));
    if (opened.status != OpenStatus::opened || !opened.pdf)
        return OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    return std::nullopt;
}

void throwIfNotOpened(const OpenedPdf& opened, const InputFile& input) {
    if (std::optional<OperationError> error = openingError(opened, input)) throw *error;
}

QString pagesProblem(const OpenedPdf& opened, const QString& fileName) {
    if (opened.tree.damaged())
        return fileName + QStringLiteral(" has a damaged page tree \u2014 run Repair PDF on it first.");
    if (opened.tree.pages.empty()) return noPagesText(fileName);
    return {};
}

OpenedPdf openPdfOrThrow(const InputFile& input) { return usablePdfOrThrow(tryOpenPdf(input.path()), input); }

void rethrowAsUnreadable(const InputFile& input) {
    try {
        throw;
    } catch (const OperationError&) {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    }
}

OpenedPdf usablePdfOrThrow(OpenedPdf opened, const InputFile& input) {
    throwIfNotOpened(opened, input);
    const QString problem = pagesProblem(opened, input.fileName());
    if (!problem.isEmpty()) throw OperationError::unsupportedInput(problem);
    return opened;
}

std::unique_ptr<QPDF> newEmptyPdf() {
    auto pdf = quietPdf();
    pdf->emptyPDF();
    return pdf;
}

std::vector<QPDFObjectHandle> pagesOf(QPDF& pdf) {
    try {
        return pdf.getAllPages();
    } catch (const std::exception&) {
        return {};
    }
}

qsizetype appendPageCopies(QPDF& target, const std::vector<QPDFObjectHandle>& pages, bool allOrNothing) {
    // A page's annotations may point at other pages (links, widgets' pages). Copied along with
    // their page, those references would end up null for pages not copied yet, so the pages go
    // first without annotations, then the annotations, which then find every copy.
    struct Copied {
        QPDFObjectHandle source;
        QPDFObjectHandle copy;
        QPDFObjectHandle annotations;
    };
    std::vector<Copied> copied;
    for (QPDFObjectHandle page : pages) {
        try {
            if (!page.isDictionary()) throw std::runtime_error("not a page");
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (annotations.isArray()) page.removeKey("/Annots");
            QPDFObjectHandle copy;
            try {
                copy = target.copyForeignObject(page);
            } catch (const std::exception&) {
                if (annotations.isArray()) page.replaceKey("/Annots", annotations);
                throw;
            }
            if (annotations.isArray()) page.replaceKey("/Annots", annotations);
            copied.push_back({page, copy, annotations});
        } catch (const std::exception&) {
            // Not a page that can be read: left out, and with allOrNothing so is everything else.
            // The copies made so far hang from nothing, so they are not written.
            if (allOrNothing) return 0;
        }
    }
    for (Copied& page : copied) target.addPage(page.copy, false);

    // Fields live in the document's form, not on its pages: the widgets of the copied pages take
    // their fields into the target's form, renamed where a field of that name is there already.
    QPDF* source = pages.empty() ? nullptr : pages.front().getOwningQPDF();
    std::optional<QPDFAcroFormDocumentHelper> sourceForm, targetForm;
    try {
        if (source && source->getRoot().getKey("/AcroForm").isDictionary()) {
            sourceForm.emplace(*source);
            if (!sourceForm->hasAcroForm()) sourceForm.reset();
        }
        if (sourceForm) targetForm.emplace(target);
    } catch (const std::exception&) {
        sourceForm.reset();
        targetForm.reset();
    }
    bool formCopied = false;
    for (Copied& page : copied) {
        if (!page.annotations.isArray()) continue;
        try {
            if (targetForm) {
                targetForm->fixCopiedAnnotations(page.copy, page.source, *sourceForm);
                formCopied = true;
                continue;
            }
        } catch (const std::exception&) {
            // A form that cannot be read: the annotations come as they are, below.
        }
        try {
            QPDF* owner = page.source.getOwningQPDF();
            QPDFObjectHandle annotations = page.annotations.isIndirect() || !owner
                                               ? page.annotations
                                               : owner->makeIndirectObject(page.annotations);
            page.copy.replaceKey("/Annots", target.copyForeignObject(annotations));
        } catch (const std::exception&) {
            // The page stays, without the annotations that could not be read.
        }
    }
    if (formCopied) {
        try {
            // Viewers rebuild the look of fields from their values where the source asked them to.
            if (sourceForm->getNeedAppearances()) targetForm->setNeedAppearances(true);
        } catch (const std::exception&) {
        }
    }
    return static_cast<qsizetype>(copied.size());
}

qint64 holdStreamData(QPDF& pdf) {
    qint64 bytes = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream()) continue;
        // Stored data, as the writer would have read it: still filtered, decrypted.
        const std::shared_ptr<Buffer> data = object.getRawStreamData();
        QPDFObjectHandle dict = object.getDict();
        object.replaceStreamData(data, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
        bytes += static_cast<qint64>(data->getSize());
    }
    return bytes;
}

namespace {

qint64 largestImagePixelsIn(QPDFObjectHandle resources, int depth, std::set<QPDFObjGen>& seen) {
    if (depth > 8 || !resources.isDictionary()) return 0;
    QPDFObjectHandle objects = resources.getKey("/XObject");
    if (!objects.isDictionary()) return 0;
    qint64 largest = 0;
    for (const std::string& key : objects.getKeys()) {
        QPDFObjectHandle object = objects.getKey(key);
        if (!object.isStream()) continue;
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second) continue;
        QPDFObjectHandle dict = object.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (!subtype.isName()) continue;
        if (subtype.getName() == "/Image") {
            QPDFObjectHandle width = dict.getKey("/Width"), height = dict.getKey("/Height");
            if (width.isInteger() && height.isInteger()) {
                const long long w = std::max<long long>(0, width.getIntValue());
                const long long h = std::max<long long>(0, height.getIntValue());
                qint64 pixels = 0;
                if (__builtin_mul_overflow(w, h, &pixels)) pixels = std::numeric_limits<qint64>::max();
                largest = std::max(largest, pixels);
            }
        } else if (subtype.getName() == "/Form") {
            largest = std::max(largest, largestImagePixelsIn(dict.getKey("/Resources"), depth + 1, seen));
        }
    }
    return largest;
}

}  // namespace

qint64 largestImagePixels(QPDFObjectHandle page) {
    try {
        std::set<QPDFObjGen> seen;
        return largestImagePixelsIn(page.getKey("/Resources"), 0, seen);
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<bool> pagesWithOversizedImages(const QString& path) {
    const OpenedPdf opened = tryOpenPdf(path);
    if (opened.status != OpenStatus::opened || opened.tree.damaged()) return {};
    std::vector<bool> oversized;
    oversized.reserve(opened.tree.pages.size());
    for (const QPDFObjectHandle& page : opened.tree.pages)
        oversized.push_back(largestImagePixels(page) > kMaxDrawnImagePixels);
    return oversized;
}

QPDFObjectHandle textString(const QString& text) {
    return QPDFObjectHandle::newUnicodeString(text.toStdString());
}

QString textOf(QPDFObjectHandle object) {
    if (!object.isString()) return {};
    return QString::fromStdString(object.getUTF8Value());
}

}  // namespace zintu::pdf
