#include "archive/ByteReader.h"
#include "archive/ZipAES.h"
#include "archive/ZipSourceFile.h"
#include "archive/ZipWriter.h"
#include "framework/Parallel.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zintu {

namespace {

// The first piece of an entry: when deflate makes it larger, the entry is stored and the rest is
// never deflated.
constexpr qint64 kProbe = 64 * 1024;
// The pieces after it, each deflated on its own and primed with the bytes before it.
constexpr qint64 kPiece = 256 * 1024;
// How far back deflate looks for a match: what primes a piece.
constexpr qint64 kReach = 32 * 1024;
// An entry whose file grew past this since it was listed goes one by one.
constexpr qint64 kWholeLimit = 2 * kPiece;
// Entries of one piece go to the workers in runs of up to this many bytes and entries, one task
// for each run: an archive of many small files would otherwise pay a hand-over between threads for
// every entry, which costs more than reading and deflating it.
constexpr qint64 kRunBytes = kPiece;
constexpr size_t kRunEntries = 64;
constexpr quint64 kMax32 = 0xFFFFFFFEull;
constexpr int kAESStrength = 3;
constexpr auto kPatience = std::chrono::milliseconds(20);

enum class Mode { undecided, deflate, store, abandoned };

struct Plan;

// A piece of an entry's content, worked on by one worker. Everything below `done` is the
// worker's until `done` is set under the pipeline's lock, and the writer's after.
struct Piece {
    Plan* plan = nullptr;
    int index = 0;
    qint64 offset = 0;  // of its own bytes in the content
    qint64 length = 0;  // as planned
    bool last = false;
    bool done = false;
    bool closesTask = true;  // the last piece of its worker's task: the window counts tasks

    // Buffers come from the pipeline's spares and go back to them: pieces come and go by the
    // thousand, and their buffers would otherwise be allocated and freed as often.
    QByteArray buffer;  // what was read, while it is needed
    qint64 rawLength = 0;
    QByteArray raw;       // its bytes, while the entry may be stored
    QByteArray deflated;  // while the entry may be deflated
    uLong crc = 0;
    bool changed = false;  // the file was not the size it had when the pieces were planned
    std::exception_ptr error;
    // An entry made in one piece: the method and the entry's data, between the AES salt and
    // verifier and the AES code when it has a password.
    quint16 method = 0;
    QByteArray head;
    QByteArray data;
    QByteArray code;
};

// The pieces of an entry issued and not yet taken by the writer, oldest first: a vector with a
// moving front, as a deque would allocate a block of its own for every entry.
class PieceQueue {
public:
    bool empty() const { return m_first == m_items.size(); }
    std::unique_ptr<Piece>& front() { return m_items[m_first]; }
    std::unique_ptr<Piece>& back() { return m_items.back(); }
    void push_back(std::unique_ptr<Piece> piece) { m_items.push_back(std::move(piece)); }
    void pop_front() {
        m_items[m_first].reset();
        if (++m_first == m_items.size()) clear();
    }
    void clear() {
        m_items.clear();
        m_first = 0;
    }
    auto begin() const { return m_items.begin() + static_cast<std::ptrdiff_t>(m_first); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::unique_ptr<Piece>> m_items;
    size_t m_first = 0;
};

// An entry on its way: planned, its pieces issued to the workers, then written in its turn.
struct Plan {
    size_t index = 0;
    const ZipWriter::Item* item = nullptr;
    bool whole = true;                    // one piece that reads, compresses and encrypts the whole entry
    std::unique_ptr<ZipSourceFile> file;  // a file in pieces, opened when planned
    std::exception_ptr openError;
    qint64 size = 0;
    int pieceCount = 1;
    int issued = 0;
    int running = 0;  // issued and not done; under the pipeline's lock
    std::atomic<Mode> mode{Mode::undecided};
    PieceQueue pieces;
    // AES of an entry in pieces, set up with its first piece: salt and verifier, then the cipher
    // the writer runs over the pieces in order (the counter and the code run through the entry).
    QByteArray head;
    std::unique_ptr<ZipAESCipher> cipher;

    qint64 pieceOffset(int i) const { return i == 0 ? 0 : kProbe + (i - 1) * kPiece; }
};

// Reads, checks, compresses and encrypts an entry small enough to be one piece; a file now larger
// than `limit` is left to the one-by-one path.
void packWhole(Piece& piece, PieceDeflater& deflater, qint64 limit) {
    const ZipWriter::Item& item = *piece.plan->item;
    QByteArray raw = item.data;
    if (!item.path.isEmpty()) {
        const ZipSourceFile file(item.path, item.followLinks);
        if (file.size > limit) {
            piece.changed = true;
            return;
        }
        // One byte more than its size tells whether it is still growing.
        raw = std::move(piece.buffer);
        raw.resize(file.size + 1);
        const qint64 n = file.readAt(0, raw.data(), raw.size(), file.size);
        raw.resize(n);
        if (n != file.size) {
            piece.buffer = std::move(raw);
            piece.changed = true;
            return;
        }
    }
    piece.rawLength = raw.size();
    piece.crc =
        crc32_z(0, reinterpret_cast<const Bytef*>(raw.constData()), static_cast<z_size_t>(raw.size()));

    // Deflated only when that makes it smaller; when its first piece already grows, the rest is
    // not tried.
    piece.method = 0;
    QByteArray& deflated = piece.deflated;
    deflated.resize(0);
    if (!raw.isEmpty()) {
        deflater.start(nullptr, 0);
        if (raw.size() <= kProbe) {
            deflater.add(raw.constData(), raw.size(), true, deflated);
        } else {
            deflater.add(raw.constData(), kProbe, false, deflated);
            if (deflated.size() <= kProbe)
                deflater.add(raw.constData() + kProbe, raw.size() - kProbe, true, deflated);
            else
                deflated.resize(0);
        }
        if (!deflated.isEmpty() && deflated.size() < raw.size()) piece.method = 8;
    }
    if (piece.method == 8) {
        piece.data = std::move(deflated);
        piece.buffer = std::move(raw);
    } else {
        piece.data = std::move(raw);
    }
    if (!item.password.isEmpty()) {
        const QByteArray salt = zipAESRandomSalt(kAESStrength);
        ZipAESCipher cipher(item.password, salt, kAESStrength);
        cipher.transform(piece.data.data(), piece.data.size());
        cipher.authenticate(piece.data.constData(), piece.data.size());
        piece.head = salt + cipher.verifier();
        piece.code = cipher.code();
    }
}

// Reads one piece of a large entry, its CRC and (unless the entry is stored) its deflated form.
void packPiece(Piece& piece, PieceDeflater& deflater) {
    Plan& plan = *piece.plan;
    const ZipWriter::Item& item = *plan.item;
    const Mode mode = plan.mode.load();
    const bool deflating = mode != Mode::store;
    // Deflate looks back up to 32 KiB: the piece's stream is primed with the bytes before it.
    const qint64 reach = deflating ? std::min(piece.offset, kReach) : 0;
    const char* bytes = nullptr;
    if (plan.file) {
        QByteArray& buffer = piece.buffer;
        const qint64 wanted = reach + piece.length + (piece.last ? 1 : 0);
        buffer.resize(wanted);
        const qint64 n = plan.file->readAt(piece.offset - reach, buffer.data(), wanted);
        if (n != reach + piece.length) {
            piece.changed = true;
            return;
        }
        buffer.resize(n);
        bytes = buffer.constData() + reach;
    } else {
        bytes = item.data.constData() + piece.offset;
    }
    piece.rawLength = piece.length;
    piece.crc = crc32_z(0, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(piece.length));
    if (deflating && piece.length > 0) {
        piece.deflated.resize(0);
        deflater.start(bytes - reach, reach);
        deflater.add(bytes, piece.length, piece.last, piece.deflated);
    }
    // The first piece decides whether the entry is stored, so it keeps its bytes for that case
    // (it has nothing before it, so it read nothing more).
    if (!deflating || piece.index == 0) {
        if (plan.file)
            piece.raw = std::move(piece.buffer);
        else
            piece.raw = QByteArray::fromRawData(bytes, piece.length);
    }
    if (piece.index == 0 && !item.password.isEmpty()) {
        const QByteArray salt = zipAESRandomSalt(kAESStrength);
        plan.cipher = std::make_unique<ZipAESCipher>(item.password, salt, kAESStrength);
        plan.head = salt + plan.cipher->verifier();
    }
}

}  // namespace

// Plans entries ahead of the writer and hands their pieces to the workers, never more at once
// than the window: memory follows the number of workers, not the size of the files.
struct ZipWriter::Pipeline {
    Pipeline(const std::vector<Item>& items, const Callbacks& callbacks, int helpers, int workers)
        : items(items),
          callbacks(callbacks),
          workers(workers),
          window(std::max(8, 3 * workers)),
          queue(helpers) {}
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The plan of the next item to write.
    Plan& next() {
        std::unique_lock guard(lock);
        fill(guard);
        if (plans.empty()) plans.push_back(makePlan(nextItem++));
        return *plans.front();
    }

    // Waits for the plan's next piece, handing out more work meanwhile.
    Piece& take(Plan& plan) {
        queue.waitUntil(
            [&] {
                std::unique_lock guard(lock);
                fill(guard);
                return !plan.pieces.empty() && plan.pieces.front()->done;
            },
            callbacks.checkCancel, kPatience);
        const std::lock_guard guard(lock);
        return *plan.pieces.front();
    }
    // The writer is done with the plan's next piece.
    void release(Plan& plan) {
        Piece& piece = *plan.pieces.front();
        for (QByteArray* bytes : {&piece.buffer, &piece.raw, &piece.deflated, &piece.data}) recycle(*bytes);
        if (piece.closesTask) --inFlight;
        plan.pieces.pop_front();
    }
    // No more of the plan is wanted: its pieces not started are passed over, and the ones running
    // finish before it goes.
    void abandon(Plan& plan) {
        plan.mode = Mode::abandoned;
        {
            // Nearly every plan is written whole by now: nothing runs, nothing is left to pass over.
            const std::lock_guard guard(lock);
            if (plan.running == 0 && plan.pieces.empty()) return;
        }
        queue.waitUntil([&] {
            const std::lock_guard guard(lock);
            return plan.running == 0;
        });
        const std::lock_guard guard(lock);
        for (const auto& piece : plan.pieces)
            if (piece->closesTask) --inFlight;
        plan.pieces.clear();
    }
    // The front plan is written (or left out).
    void pop() {
        abandon(*plans.front());
        plans.pop_front();
        if (open > 0) --open;
    }

    // Writes the plan's entry in its turn, or passes on why it could not be read.
    void write(ZipWriter& zip, Plan& plan, const QString& name) {
        const Item& item = *plan.item;
        const size_t index = plan.index;
        const Progress progress = [&](qint64 bytes) {
            if (callbacks.progress && !item.path.isEmpty()) callbacks.progress(index, bytes);
        };
        const quint64 start = zip.m_offset;
        // The one-by-one path, when the pieces cannot give the entry: its file changed under them, or
        // deflate did not pay after all.
        const auto oneByOne = [&](bool tryDeflate) {
            abandon(plan);
            zip.rollback(start);
            zip.writeItem(item, name, progress, tryDeflate);
        };
        if (plan.openError) std::rethrow_exception(plan.openError);
        Facts facts = zip.factsFor(name, item.password, item.modified, item.unixMode);

        Piece* piece = &take(plan);
        if (piece->error) std::rethrow_exception(piece->error);
        if (piece->changed) return oneByOne(true);

        if (plan.whole) {
            facts.method = piece->method;
            facts.crc = facts.aes ? 0 : static_cast<quint32>(piece->crc);
            facts.size = static_cast<quint64>(piece->rawLength);
            facts.stored = static_cast<quint64>(piece->head.size() + piece->data.size() + piece->code.size());
            const bool zip64 = zip.needsZip64(facts, start);
            const QByteArray local = zip.localHeader(facts, start, zip64);
            quint64 at = start;
            for (const QByteArray* part : {&local, &std::as_const(piece->head), &std::as_const(piece->data),
                                           &std::as_const(piece->code)}) {
                zip.writeAt(at, part->constData(), part->size());
                at += static_cast<quint64>(part->size());
            }
            zip.m_offset = start + static_cast<quint64>(local.size()) + facts.stored;
            zip.record(facts, start, zip64);
            release(plan);
            progress(static_cast<qint64>(facts.size));
            return;
        }

        // In pieces: the header is written last, once the sizes are known, in the form (ZIP64 or
        // not) reserved from the size planned; a different outcome goes one by one.
        facts.method = plan.mode == Mode::store ? 0 : 8;
        const quint64 expected = static_cast<quint64>(plan.size);
        const quint64 expectedStored = (facts.method == 0 ? expected : 0) + (facts.aes ? 28 : 0);
        const bool zip64 = expected > kMax32 || expectedStored > kMax32 || start > kMax32;
        const quint64 dataStart = start + static_cast<quint64>(zip.localHeaderSize(facts, zip64));
        quint64 written = 0;
        if (facts.aes) {
            zip.writeAt(dataStart, plan.head.constData(), plan.head.size());
            written += static_cast<quint64>(plan.head.size());
        }
        uLong crc = crc32_z(0, nullptr, 0);
        quint64 total = 0;
        quint64 payload = 0;
        for (int i = 0; i < plan.pieceCount; ++i) {
            if (i > 0) {
                piece = &take(plan);
                if (piece->error) std::rethrow_exception(piece->error);
                if (piece->changed) return oneByOne(facts.method == 8);
            }
            total += static_cast<quint64>(piece->rawLength);
            crc = crc32_combine(crc, piece->crc, static_cast<z_off_t>(piece->rawLength));
            QByteArray& bytes = facts.method == 8 ? piece->deflated : piece->raw;
            payload += static_cast<quint64>(bytes.size());
            // Deflate output that has outgrown what was read will not shrink the entry: stored.
            if (facts.method == 8 && payload > total) return oneByOne(false);
            if (plan.cipher) {
                plan.cipher->transform(bytes.data(), bytes.size());
                plan.cipher->authenticate(bytes.constData(), bytes.size());
            }
            zip.writeAt(dataStart + written, bytes.constData(), bytes.size());
            written += static_cast<quint64>(bytes.size());
            release(plan);
            progress(static_cast<qint64>(total));
        }
        if (plan.cipher) {
            const QByteArray code = plan.cipher->code();
            zip.writeAt(dataStart + written, code.constData(), code.size());
            written += static_cast<quint64>(code.size());
        }
        if (facts.method == 8 && payload >= total) return oneByOne(false);
        facts.size = total;
        facts.stored = written;
        facts.crc = facts.aes ? 0 : static_cast<quint32>(crc);
        if (zip.needsZip64(facts, start) != zip64) return oneByOne(facts.method == 8);
        const QByteArray local = zip.localHeader(facts, start, zip64);
        zip.writeAt(start, local.constData(), local.size());
        zip.m_offset = dataStart + written;
        zip.record(facts, start, zip64);
    }

private:
    std::unique_ptr<Plan> makePlan(size_t index) {
        auto plan = std::make_unique<Plan>();
        plan->index = index;
        plan->item = &items[index];
        const Item& item = *plan->item;
        if (item.path.isEmpty()) {
            plan->size = item.data.size();
            plan->whole = plan->size <= kPiece;
        } else {
            // Opened by the worker of its one piece when it is small (or cannot be looked at).
            qint64 size = item.sizeHint;
            if (size < 0) {
                struct stat st;
                const QByteArray path = nativeFromPath(item.path);
                if ((item.followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) ==
                        0 &&
                    S_ISREG(st.st_mode))
                    size = st.st_size;
            }
            const bool large = size > kPiece;
            plan->whole = !large;
            plan->size = std::max<qint64>(size, 0);  // of a whole one, as listed: it only sizes runs
            if (large) {
                try {
                    plan->file = std::make_unique<ZipSourceFile>(item.path, item.followLinks);
                    plan->size = plan->file->size;
                } catch (...) {
                    plan->openError = std::current_exception();
                    plan->mode = Mode::abandoned;
                    plan->pieceCount = 0;
                    return plan;
                }
            }
        }
        if (!plan->whole && plan->size > kProbe)
            plan->pieceCount = 1 + static_cast<int>((plan->size - kProbe + kPiece - 1) / kPiece);
        return plan;
    }

    // Issues pieces until the window is full. Pieces go out in the order they will be written,
    // except that an entry's pieces after the first wait for its verdict (stored or deflated);
    // meanwhile later entries may take up to half the window.
    void fill(std::unique_lock<std::mutex>& guard) {
        while (inFlight < window) {
            // Plans are issued in order, so the scan starts past those with nothing left to issue.
            while (open < plans.size() && issuedAll(*plans[open])) ++open;
            bool blocked = false;
            size_t chosen = plans.size();
            for (size_t i = open; i < plans.size(); ++i) {
                const Plan& plan = *plans[i];
                if (issuedAll(plan)) continue;
                if (!plan.whole && plan.issued >= 1 && plan.mode == Mode::undecided) {
                    blocked = true;
                    continue;
                }
                chosen = i;
                break;
            }
            if (blocked && inFlight >= window / 2) return;
            if (chosen == plans.size()) {
                if (!planNext(guard)) return;
                continue;
            }
            if (plans[chosen]->whole)
                issueRun(guard, chosen);
            else
                post({newPiece(*plans[chosen])});
        }
    }

    static bool issuedAll(const Plan& plan) {
        return plan.issued >= plan.pieceCount || plan.mode == Mode::abandoned;
    }

    // Adds the next item's plan; false when every item has one.
    bool planNext(std::unique_lock<std::mutex>& guard) {
        if (nextItem >= items.size()) return false;
        const size_t index = nextItem++;
        guard.unlock();  // planning may open a file
        std::unique_ptr<Plan> plan = makePlan(index);
        guard.lock();
        plans.push_back(std::move(plan));
        return true;
    }

    // Issues the whole entry at `first` with the whole entries that follow it, as one task.
    void issueRun(std::unique_lock<std::mutex>& guard, size_t first) {
        std::vector<Piece*> run;
        qint64 bytes = 0;
        for (size_t i = first; run.size() < kRunEntries; ++i) {
            if (i == plans.size() && !planNext(guard)) break;
            Plan& plan = *plans[i];
            if (!plan.whole || plan.issued > 0 || plan.mode == Mode::abandoned) break;
            if (!run.empty() && bytes + plan.size > kRunBytes) break;
            bytes += plan.size;
            run.push_back(newPiece(plan));
        }
        post(std::move(run));
    }

    Piece* newPiece(Plan& plan) {
        auto piece = std::make_unique<Piece>();
        piece->plan = &plan;
        piece->index = plan.issued++;
        piece->last = piece->index == plan.pieceCount - 1;
        if (!plan.whole) {
            piece->offset = plan.pieceOffset(piece->index);
            piece->length = std::min(piece->index == 0 ? kProbe : kPiece, plan.size - piece->offset);
        }
        ++plan.running;
        plan.pieces.push_back(std::move(piece));
        return plan.pieces.back().get();
    }

    // Hands the pieces to a worker, to be done one after the other.
    void post(std::vector<Piece*> task) {
        // A task of one piece may be a large one's: it starts from buffers kept from earlier pieces.
        if (task.size() == 1) {
            for (QByteArray* bytes : {&task.front()->buffer, &task.front()->deflated}) {
                if (spares.empty()) break;
                *bytes = std::move(spares.back());
                spares.pop_back();
            }
        }
        for (Piece* piece : task) piece->closesTask = piece == task.back();
        ++inFlight;
        queue.post([this, task = std::move(task)] {
            // What a run holds until the writer takes it stays within what one piece may: files
            // that grew since they were listed would otherwise hold many times that.
            qint64 held = 0;
            for (Piece* piece : task) {
                pack(*piece, kWholeLimit - held);
                held += piece->rawLength;
            }
            const std::lock_guard guard(lock);
            for (Piece* piece : task) {
                piece->done = true;
                --piece->plan->running;
            }
        });
    }

    void pack(Piece& piece, qint64 limit) {
        Plan& plan = *piece.plan;
        if (plan.mode != Mode::abandoned) {
            try {
                PieceDeflater& deflater = PieceDeflater::ofThisThread();
                if (plan.whole)
                    packWhole(piece, deflater, limit);
                else
                    packPiece(piece, deflater);
            } catch (...) {
                piece.error = std::current_exception();
            }
            if (!plan.whole && piece.index == 0) decide(piece);
            // What the writer will not need goes back now rather than wait in the queue.
            recycle(piece.buffer);
            if (plan.whole || plan.mode == Mode::store) recycle(piece.deflated);
        }
    }

    // Keeps a piece's buffer for the next pieces: as many as pieces in flight and workers can hold
    // at once, so that a long run allocates nothing new. Shared or small ones are dropped.
    void recycle(QByteArray& bytes) {
        if (bytes.isDetached() && bytes.capacity() >= kReach && bytes.capacity() <= 2 * kWholeLimit) {
            bytes.resize(0);
            const std::lock_guard guard(lock);
            if (spares.size() < static_cast<size_t>(2 * (window + workers))) {
                spares.push_back(std::move(bytes));
                return;
            }
        }
        bytes = QByteArray();
    }

    // The first piece of a large entry tells whether deflate is worth it for the rest.
    void decide(Piece& piece) {
        Plan& plan = *piece.plan;
        if (piece.error || piece.changed) {
            plan.mode = Mode::abandoned;
            return;
        }
        const bool store = piece.rawLength == 0 || piece.deflated.size() > piece.rawLength;
        recycle(store ? piece.deflated : piece.raw);
        Mode expected = Mode::undecided;
        plan.mode.compare_exchange_strong(expected, store ? Mode::store : Mode::deflate);
    }

public:
    const std::vector<Item>& items;
    const Callbacks& callbacks;

private:
    const int workers;
    const int window;
    std::mutex lock;
    std::vector<QByteArray> spares;
    // Only the writer's thread touches these.
    std::deque<std::unique_ptr<Plan>> plans;
    size_t open = 0;  // plans before it have nothing more to issue
    size_t nextItem = 0;
    int inFlight = 0;
    // Last, so that it goes first: its jobs use the plans and their pieces.
    parallel::WorkQueue queue;
};

void ZipWriter::addAll(const std::vector<Item>& items, const Callbacks& callbacks, int workers) {
    if (m_fd < 0) throw ZipError::ioFailed(QStringLiteral("archive already finished"));
    if (items.empty()) return;
    Pipeline pipeline(items, callbacks, workers > 0 ? workers : -1,
                      workers > 0 ? workers : std::max(1, QThread::idealThreadCount()));
    for (size_t i = 0; i < items.size(); ++i) {
        Plan& plan = pipeline.next();
        const std::optional<QString> name = callbacks.name ? callbacks.name(i) : std::nullopt;
        if (name) {
            const quint64 start = m_offset;
            try {
                pipeline.write(*this, plan, *name);
            } catch (const ZipSourceReadError& error) {
                rollback(start);
                pipeline.pop();
                if (callbacks.done) callbacks.done(i, &error);
                continue;
            } catch (...) {
                // Take the unfinished entry back out, so the archive never claims data it does
                // not hold.
                takeBack(start);
                throw;
            }
            pipeline.pop();
            if (callbacks.done) callbacks.done(i, nullptr);
        } else {
            pipeline.pop();
        }
    }
}

}  // namespace zintu
