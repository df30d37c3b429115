#include "operations/utilities/FileReading.h"

#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "platform/LocalNames.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zintu {

namespace {

constexpr qint64 kBlockSize = 1 << 20;

// OpenSSL frees each thread's state through a thread-local key that its exit-time cleanup
// deletes; set up lazily, that cleanup would run before the worker pools are joined and the
// workers' states would be lost. Taken at load and without the exit-time cleanup, the key
// outlives the pools.
[[maybe_unused]] const bool kOpenSslReady = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

const EVP_MD* digestOf(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::sha256:
            return EVP_sha256();
        case HashAlgorithm::sha1:
            return EVP_sha1();
        case HashAlgorithm::sha512:
            return EVP_sha512();
        case HashAlgorithm::md5:
            return EVP_md5();
    }
    return EVP_sha256();
}

}  // namespace

QString hashAlgorithmLabel(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::sha256:
            return QStringLiteral("SHA-256");
        case HashAlgorithm::sha1:
            return QStringLiteral("SHA-1");
        case HashAlgorithm::sha512:
            return QStringLiteral("SHA-512");
        case HashAlgorithm::md5:
            return QStringLiteral("MD5");
    }
    return {};
}

std::optional<HashAlgorithm> hashAlgorithmFromLabel(const QString& label) {
    for (HashAlgorithm a :
         {HashAlgorithm::sha256, HashAlgorithm::sha1, HashAlgorithm::sha512, HashAlgorithm::md5})
        if (hashAlgorithmLabel(a) == label) return a;
    return std::nullopt;
}

std::optional<HashAlgorithm> hashAlgorithmForDigestLength(qsizetype characters) {
    switch (characters) {
        case 32:
            return HashAlgorithm::md5;
        case 40:
            return HashAlgorithm::sha1;
        case 64:
            return HashAlgorithm::sha256;
        case 128:
            return HashAlgorithm::sha512;
        default:
            return std::nullopt;
    }
}

RegularFile::RegularFile(const QString& path, const QString& detail) {
    const QUrl url = QUrl::fromLocalFile(path);
    // Non-blocking so that opening a FIFO does not wait for a writer; cleared once it is known
    // to be a regular file.
    m_fd = ::open(nativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) throw OperationError::readFailed(url, detail);
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw OperationError::readFailed(url, detail);
    }
    // No other flag that F_SETFL sets was opened with, so clearing them all clears that one.
    ::fcntl(m_fd, F_SETFL, 0);
    m_size = st.st_size;
    m_device = st.st_dev;
    m_inode = st.st_ino;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

QString streamHash(int fd, HashAlgorithm algorithm, const QUrl& url, qint64 limit,
                   const std::function<void(qint64)>& onBlock) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), digestOf(algorithm), nullptr) != 1)
        throw OperationError::engineFailed(QStringLiteral("hashing"), QStringLiteral("digest unavailable"));
    // One block for each thread, kept for the next file: a new one for every one of many small
    // files, the pages of each touched afresh, cost more than hashing them.
    thread_local const auto block = std::make_unique_for_overwrite<unsigned char[]>(size_t(kBlockSize));
    const qint64 blockSize = limit < 0 ? kBlockSize : std::clamp<qint64>(limit, 1, kBlockSize);
    qint64 total = 0;
    bool advised = false;
    while (limit < 0 || total < limit) {
        const size_t want =
            limit < 0 ? size_t(blockSize) : size_t(std::min<qint64>(blockSize, limit - total));
        const ssize_t n = ::read(fd, block.get(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OperationError::readFailed(url, QStringLiteral("Read failed partway through the file."));
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), block.get(), size_t(n));
        total += n;
        if (onBlock) onBlock(n);
        // Read ahead for a file longer than a block; one that a block holds is read already.
        if (!advised && total >= kBlockSize) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            advised = true;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString hashFile(const QString& path, HashAlgorithm algorithm, const OperationContext* context) {
    const RegularFile file(path, QStringLiteral("Couldn't open the file for reading."));
    std::function<void(qint64)> onBlock;
    qint64 done = 0;
    if (context) {
        context->progress().setTotalUnitCount(std::max<qint64>(1, file.size()));
        onBlock = [context, &done](qint64 n) {
            done += n;
            context->progress().setCompletedUnitCount(done);
            context->throwIfCancelled();
        };
    }
    return streamHash(file.fd(), algorithm, QUrl::fromLocalFile(path), -1, onBlock);
}

QString writeReportText(const QString& folder, const QString& stem, const QString& suffix,
                        const QString& text) {
    return writeReportText(folder, stem, suffix, text.toUtf8());
}

QString writeReportText(const QString& folder, const QString& stem, const QString& suffix,
                        const QByteArray& bytes) {
    OutputWriter writer(folder, stem, suffix, QStringLiteral("txt"));
    writer.write(bytes);
    return writer.commit();
}

}  // namespace zintu
