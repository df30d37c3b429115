/*
 * Reads and writes an encrypted archive container as a stream of bytes, with OpenSSL doing the
 * cryptography. Both directions derive their keys through the same schedule: the caller's key and
 * the file's salt give a main key, which gives the root header's key and one key per cluster, and
 * a cluster's key gives those of its header and its segments. Reading runs front to back and
 * checks each MAC before using what it covers. Writing puts segments down first, leaving gaps for
 * headers, and finish() fills the remaining gaps, because each MAC depends on the one after it.
 */
#include "archive/AAEncryption.h"

#include "archive/ByteReader.h"
#include "archive/Lzfse.h"
#include "archive/ZipAES.h"
#include "framework/OperationError.h"

#include <QUrl>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zintu {

namespace {

constexpr quint32 kProfile = 1;  // hkdf_sha256_aesctr_hmac__symmetric__none
// Magic, profile and auth data size, four bytes each.
constexpr qint64 kFileHeaderSize = 12;
// The fields take 26 bytes (8 + 8 + 4 + 4 + 1 + 1); the writer fills the other 22 with zeros.
constexpr qint64 kRootHeaderSize = 48;
constexpr qint64 kMacSize = 32;
constexpr qint64 kSaltSize = 32;
// With 256 segments to a cluster, a full one holds 256 MiB of plain data.
constexpr quint32 kWriteSegmentSize = 1 << 20;
constexpr quint32 kWriteSegmentsPerCluster = 256;
constexpr quint64 kMurmurSeed = 0xE2236FDC26A5F6D2ull;
// What a reader accepts of a header before it trusts its MACs: enough for every archive seen,
// small enough that a lying header cannot make it reserve much.
constexpr quint32 kMaxSegmentSize = 64u << 20;
// With 32-byte checksums this caps one cluster at 65,536 × 40 bytes of segment headers and 65,536
// × 32 bytes of MACs, under 5 MiB read at once.
constexpr quint32 kMaxSegmentsPerCluster = 1u << 16;
// The auth data is read before the root MAC can be checked, so its size needs a bound of its own.
constexpr quint32 kMaxAuthData = 1u << 20;

[[noreturn]] void damaged(AppleArchiveError::Kind kind, const char* why) {
    throw AppleArchiveError(kind, why);
}

// A failing library call is a plain runtime_error, not an AppleArchiveError, so it isn't taken for
// a wrong key or a bad archive.
[[noreturn]] void cryptoFailed() { throw std::runtime_error("the system's cryptography failed"); }

QByteArray hkdf(const QByteArray& ikm, const QByteArray& salt, const QByteArray& info, int length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) cryptoFailed();
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go at once, whether or
    // not the context was made.
    EVP_KDF_free(kdf);
    if (!ctx) cryptoFailed();
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker; a further parameter needs a larger
    // array.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.constData()),
                                                    size_t(ikm.size()));
    // An empty salt means a salt of zeros to HKDF, which is what the format uses.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()), size_t(salt.size()));
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                                    size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();
    QByteArray out(length, Qt::Uninitialized);
    const int ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), size_t(length), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1) cryptoFailed();
    return out;
}

// Appends the index as four little-endian bytes, so index 1 adds 01 00 00 00 to the label. The
// byte order is fixed so that both ends derive the same key on any machine.
QByteArray withIndex(const char* label, quint32 index) {
    QByteArray info(label);
    const quint32 little = qToLittleEndian(index);
    info.append(reinterpret_cast<const char*>(&little), 4);
    return info;
}

// HMAC-SHA256 over salt, data and the salt's length as 64 bits, little-endian: the format's MAC.
QByteArray mac(const QByteArray& key, const char* data, qint64 size, const QByteArray& salt) {
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac) cryptoFailed();
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
    EVP_MAC_free(hmac);
    if (!ctx) cryptoFailed();
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // Counted in bytes: a lone 32-byte MAC as salt ends the input with 20 00 00 00 00 00 00 00. A
    // segment's MAC has an empty salt and ends with eight zeros.
    const quint64 saltLength = qToLittleEndian(quint64(salt.size()));
    unsigned char out[32];
    size_t outLength = 0;
    const bool ok = EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.constData()),
                                 size_t(key.size()), params) == 1 &&
                    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(salt.constData()),
                                   size_t(salt.size())) == 1 &&
                    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data), size_t(size)) == 1 &&
                    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(&saltLength), 8) == 1 &&
                    EVP_MAC_final(ctx, out, &outLength, sizeof out) == 1;
    EVP_MAC_CTX_free(ctx);
    if (!ok || outLength != 32) cryptoFailed();
    return QByteArray(reinterpret_cast<const char*>(out), 32);
}

// An 80-byte data key: the MAC key, then the AES key and the counter's first block.
struct DataKey {
    QByteArray macKey, aesKey, iv;
    explicit DataKey(const QByteArray& bytes)
        : macKey(bytes.left(32)), aesKey(bytes.mid(32, 32)), iv(bytes.mid(64, 16)) {}

    // AES-256-CTR from the key's counter block, in place; the same call encrypts and decrypts.
    void crypt(char* data, qint64 size) const {
        // Zero bytes need no cipher, and the caller's pointer isn't touched.
        if (size == 0) return;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (!ctx) cryptoFailed();
        int produced = 0;
        bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr,
                                     reinterpret_cast<const unsigned char*>(aesKey.constData()),
                                     reinterpret_cast<const unsigned char*>(iv.constData())) == 1;
        // OpenSSL takes an int length, so larger data goes in slices of 1 GiB. They share one
        // context, so the counter runs on from slice to slice. CTR adds no padding, so no final
        // call is needed and each slice must give back exactly its own length.
        for (qint64 done = 0; ok && done < size;) {
            const int slice = int(std::min<qint64>(size - done, 1 << 30));
            auto* bytes = reinterpret_cast<unsigned char*>(data + done);
            ok = EVP_EncryptUpdate(ctx, bytes, &produced, bytes, slice) == 1 && produced == slice;
            done += slice;
        }
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) cryptoFailed();
    }
};

// Derives each key of a container from the main key. A distinct label or index gives each header
// and segment its own key and counter block, so one container never encrypts two pieces with the
// same key stream. Labels, index order and lengths are part of the format: a change in any makes
// existing containers unreadable.
class KeySchedule {
public:
    KeySchedule(const QByteArray& key, const QByteArray& salt, const QByteArray& headerBytes)
        : m_main(hkdf(key, salt, QByteArray("AEA_AMK") + headerBytes, 32)) {}
    DataKey rootHeader() const { return DataKey(hkdf(m_main, {}, "AEA_RHEK", 80)); }
    QByteArray cluster(quint32 index) const { return hkdf(m_main, {}, withIndex("AEA_CK", index), 32); }
    static DataKey clusterHeader(const QByteArray& cluster) {
        return DataKey(hkdf(cluster, {}, "AEA_CHEK", 80));
    }
    // The index counts within the cluster and starts again at 0 in each; the cluster key is what
    // separates segment 0 of one cluster from segment 0 of the next.
    static DataKey segment(const QByteArray& cluster, quint32 index) {
        return DataKey(hkdf(cluster, {}, withIndex("AEA_SK", index), 80));
    }

private:
    QByteArray m_main;
};

QByteArray sha256(const char* data, qint64 size) {
    unsigned char out[32];
    unsigned int length = 0;
    if (EVP_Digest(data, size_t(size), out, &length, EVP_sha256(), nullptr) != 1) cryptoFailed();
    return QByteArray(reinterpret_cast<const char*>(out), 32);
}

// Anything but 0 and 1 counts as 32 bytes; the reader refuses numbers above 2 in the root header
// first, so only SHA-256 gets there.
int checksumSize(quint8 algorithm) { return algorithm == 0 ? 0 : algorithm == 1 ? 8 : 32; }

// Taken over the plain, decompressed bytes. The 64-bit hash is stored little-endian, as a reader
// compares the bytes and not the number.
QByteArray checksum(quint8 algorithm, const QByteArray& data) {
    if (algorithm == 0) return {};
    if (algorithm == 1) {
        const quint64 little = qToLittleEndian(murmurHash64A(data.constData(), data.size(), kMurmurSeed));
        return QByteArray(reinterpret_cast<const char*>(&little), 8);
    }
    return sha256(data.constData(), data.size());
}

QByteArray fileHeaderBytes(quint32 profile, quint32 authSize) {
    QByteArray header("AEA1");
    appendUInt32LE(header, profile);  // profile (24 bits) and scrypt strength 0
    appendUInt32LE(header, authSize);
    return header;
}

// Gives the plain bytes of a container one segment at a time, holding the current cluster's
// headers and MACs and one decoded segment. It goes strictly forward through the input, since each
// cluster needs the MAC handed on by the one before it.
class EncryptedInput final : public ArchiveByteInput {
public:
    // Reads everything up to the first cluster and checks it, so a wrong key shows here and not at
    // the first read().
    EncryptedInput(ArchiveByteInput& file, const QByteArray& key) : m_file(file) {
        const QByteArray header = file.readExactly(4);
        if (!startsEncryptedArchive(header))
            throw AppleArchiveError(AppleArchiveError::Kind::notEncrypted, "no encrypted container");
        ByteReader rest(file.readExactly(kFileHeaderSize - 4));
        const quint32 profileAndStrength = rest.readUInt32LE();
        const quint32 authSize = rest.readUInt32LE();
        // Another profile (signed, asymmetric, scrypt) is no archive this program can open with a key.
        if (profileAndStrength != kProfile)
            throw AppleArchiveError(AppleArchiveError::Kind::wrongKey, "another encryption profile");
        if (authSize > kMaxAuthData) damaged(AppleArchiveError::Kind::badHeader, "auth data too large");
        // Read only for the root MAC, which covers it; its content isn't used otherwise.
        const QByteArray auth = file.readExactly(authSize);
        const QByteArray salt = file.readExactly(kSaltSize);
        const QByteArray rootMac = file.readExactly(kMacSize);
        QByteArray root = file.readExactly(kRootHeaderSize);
        m_nextMac = file.readExactly(kMacSize);

        // Only the four profile bytes go into the main key. The auth data size is cut off by
        // mid(4, 4), so the 0 passed for it has no effect.
        m_keys = std::make_unique<KeySchedule>(key, salt, fileHeaderBytes(profileAndStrength, 0).mid(4, 4));
        const DataKey rootKey = m_keys->rootHeader();
        // The MAC covers the encrypted header, the first cluster's MAC and the auth data. It must
        // pass before decryption: with a wrong key the fields below would be noise.
        if (!constantTimeEquals(mac(rootKey.macKey, root.constData(), root.size(), m_nextMac + auth),
                                rootMac))
            throw AppleArchiveError(AppleArchiveError::Kind::wrongKey, "root header MAC");
        rootKey.crypt(root.data(), root.size());
        ByteReader fields(root);
        m_remaining = fields.readUInt64LE();
        fields.readUInt64LE();  // the container's size
        m_segmentSize = fields.readUInt32LE();
        m_segmentsPerCluster = fields.readUInt32LE();
        m_compression = char(fields.readUInt8());
        m_checksum = fields.readUInt8();
        // Zero sizes would leave no segment to read or no slot to read it from, and the upper
        // bounds limit what later reads allocate.
        if (m_segmentSize == 0 || m_segmentSize > kMaxSegmentSize || m_segmentsPerCluster == 0 ||
            m_segmentsPerCluster > kMaxSegmentsPerCluster || m_checksum > 2)
            damaged(AppleArchiveError::Kind::badHeader, "root header out of range");
    }

    // Returns at most the rest of the current segment, so a caller may get less than it asked for
    // before the end; 0 for a positive max means all plain bytes were given.
    qint64 read(char* into, qint64 max) override {
        while (m_offset >= m_segment.size()) {
            if (m_remaining == 0) return 0;
            nextSegment();
        }
        const qint64 count = std::min<qint64>(max, m_segment.size() - m_offset);
        std::memcpy(into, m_segment.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }

private:
    // Reads a cluster's fixed part: segment headers, the next cluster's MAC, then the segment
    // MACs. The MAC kept from the previous cluster, or from the prologue for the first, must match
    // all three before the headers are decrypted.
    void nextCluster() {
        m_clusterKey = m_keys->cluster(m_clusterIndex++);
        const qint64 entrySize = 8 + checksumSize(m_checksum);
        QByteArray headers = m_file.readExactly(entrySize * m_segmentsPerCluster);
        const QByteArray next = m_file.readExactly(kMacSize);
        m_segmentMacs = m_file.readExactly(kMacSize * m_segmentsPerCluster);
        const DataKey headerKey = KeySchedule::clusterHeader(m_clusterKey);
        if (!constantTimeEquals(
                mac(headerKey.macKey, headers.constData(), headers.size(), next + m_segmentMacs), m_nextMac))
            damaged(AppleArchiveError::Kind::badChecksum, "cluster header MAC");
        headerKey.crypt(headers.data(), headers.size());
        m_headers = headers;
        // Replaced only after the check above has used the old value.
        m_nextMac = next;
        m_segmentIndex = 0;
    }

    void nextSegment() {
        // An empty key means no cluster was read yet. A new one is read only when another segment
        // is due, so the MAC in the last cluster's slot for a next one is never checked against
        // anything.
        if (m_clusterKey.isEmpty() || m_segmentIndex >= m_segmentsPerCluster) nextCluster();
        const quint32 index = m_segmentIndex++;
        const qint64 entrySize = 8 + checksumSize(m_checksum);
        ByteReader header(m_headers, index * entrySize);
        const quint32 rawSize = header.readUInt32LE();
        const quint32 storedSize = header.readUInt32LE();
        const QByteArray expected = header.readBytes(checksumSize(m_checksum));
        // A raw size of 0 would bring no progress, and one above m_remaining would make the
        // unsigned subtraction below wrap round. Stored data is never larger than raw, because a
        // segment that doesn't shrink is kept uncompressed.
        if (rawSize == 0 || rawSize > m_segmentSize || storedSize > rawSize || rawSize > m_remaining)
            damaged(AppleArchiveError::Kind::badBlock, "segment size out of range");
        QByteArray data = m_file.readExactly(storedSize);
        const DataKey key = KeySchedule::segment(m_clusterKey, index);
        if (!constantTimeEquals(mac(key.macKey, data.constData(), data.size(), {}),
                                m_segmentMacs.mid(index * kMacSize, kMacSize)))
            damaged(AppleArchiveError::Kind::badChecksum, "segment MAC");
        key.crypt(data.data(), data.size());
        // Equal sizes mark a segment stored uncompressed: a raw size of 1,048,576 with the same
        // stored size skips the decoder, one of 700,000 goes through it.
        if (storedSize < rawSize) {
            auto decoded = decodeArchiveBlock(m_compression, data.constData(), data.size(), rawSize);
            if (!decoded) damaged(AppleArchiveError::Kind::badBlock, "segment does not decompress");
            data = std::move(*decoded);
        }
        if (checksum(m_checksum, data) != expected)
            damaged(AppleArchiveError::Kind::badChecksum, "segment checksum");
        // State changes only after every check has passed, so read() never hands out bytes of a
        // refused segment.
        m_remaining -= rawSize;
        m_segment = std::move(data);
        m_offset = 0;
    }

    ArchiveByteInput& m_file;
    std::unique_ptr<KeySchedule> m_keys;
    // Plain bytes not yet decoded, from the root header; it ends the reading, not the end of the
    // file.
    quint64 m_remaining = 0;
    quint32 m_segmentSize = 0;
    quint32 m_segmentsPerCluster = 0;
    char m_compression = 0;
    quint8 m_checksum = 0;
    quint32 m_clusterIndex = 0;
    QByteArray m_clusterKey;
    QByteArray m_headers;
    QByteArray m_segmentMacs;
    QByteArray m_nextMac;  // of the cluster to read next
    quint32 m_segmentIndex = 0;
    QByteArray m_segment;
    qint64 m_offset = 0;
};

// Writes a container in one pass of segments and then goes back for the headers. Each cluster's
// encrypted headers and MACs stay in memory until finish(), 72 bytes a segment or 18,432 a
// cluster. The prologue goes in last, so a file without a completed finish() lacks the magic.
class EncryptedOutput final : public BlockedByteOutput {
public:
    EncryptedOutput(int fd, const QString& displayPath, const QByteArray& key)
        : BlockedByteOutput(kWriteSegmentSize),
          m_fd(fd),
          m_displayPath(displayPath),
          m_salt(randomBytes(kSaltSize)) {
        m_keys = std::make_unique<KeySchedule>(key, m_salt, fileHeaderBytes(kProfile, 0).mid(4, 4));
        // Leaves the first 156 bytes (12 + 32 + 32 + 48 + 32) for finish() to fill.
        m_position = prologueSize();
    }

    void finish() override {
        flushRest();
        // Does nothing when the last segment filled its cluster or there was no data.
        closeCluster();
        // Each cluster's header MAC covers the MAC of the one after it: they are made last to first.
        QByteArray next = randomBytes(kMacSize);
        // After each round `next` is the MAC of cluster i, which the following round stores in
        // cluster i - 1; after the loop it is the first cluster's and goes into the prologue. The
        // last cluster has none after it and gets the random bytes. Without clusters these go into
        // the prologue, and a reader stops at a plain size of 0.
        for (qsizetype i = m_clusters.size() - 1; i >= 0; --i) {
            const Cluster& cluster = m_clusters[i];
            writeAt(cluster.offset + cluster.headers.size(), next);
            const DataKey headerKey = KeySchedule::clusterHeader(m_keys->cluster(quint32(i)));
            next = mac(headerKey.macKey, cluster.headers.constData(), cluster.headers.size(),
                       next + cluster.macs);
        }
        QByteArray root;
        appendUInt64LE(root, m_plainSize);
        // All segments are placed by now, so the position is the size of the whole file.
        appendUInt64LE(root, quint64(m_position));
        appendUInt32LE(root, kWriteSegmentSize);
        appendUInt32LE(root, kWriteSegmentsPerCluster);
        root.append('e');
        root.append(char(2));  // SHA-256 checksums
        root.append(QByteArray(kRootHeaderSize - root.size(), '\0'));
        const DataKey rootKey = m_keys->rootHeader();
        rootKey.crypt(root.data(), root.size());
        // The auth data is empty here, so the salt is the first cluster's MAC alone.
        const QByteArray rootMac = mac(rootKey.macKey, root.constData(), root.size(), next);
        writeAt(0, fileHeaderBytes(kProfile, 0) + m_salt + rootMac + root + next);
    }

private:
    struct Cluster {
        qint64 offset = 0;   // of its segment headers
        QByteArray headers;  // encrypted
        QByteArray macs;
    };

    static qint64 prologueSize() {
        return kFileHeaderSize + kSaltSize + kMacSize + kRootHeaderSize + kMacSize;
    }
    // 256 × (40 bytes of header + 32 of MAC) + 32 for the next cluster's MAC = 18,464 bytes. It
    // has to agree with the offsets in closeCluster() and finish(), or headers would overwrite
    // segments.
    static qint64 clusterHeaderSize() {
        return qint64(kWriteSegmentsPerCluster) * (8 + 32 + kMacSize) + kMacSize;
    }

    static QByteArray randomBytes(qint64 count) {
        QByteArray bytes(count, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1)
            throw std::runtime_error("the system's random source failed");
        return bytes;
    }

    // Takes the offset explicitly, as segments, cluster headers and the prologue aren't written in
    // file order.
    void writeAt(qint64 offset, const QByteArray& bytes) {
        if (!writeFullyAt(m_fd, bytes.constData(), bytes.size(), offset))
            throw OperationError::writeFailed(QUrl::fromLocalFile(m_displayPath), errno);
    }

    // One segment: its header, its bytes (LZFSE where that makes them smaller) encrypted, their MAC.
    void flushBlock(QByteArray& segment) override {
        // The first segment of a cluster opens it and reserves the space of its headers, which are
        // known only when it closes. Opening it this late means data ending on a cluster boundary
        // leaves no empty cluster behind.
        if (m_clusterKey.isEmpty()) {
            m_clusterKey = m_keys->cluster(quint32(m_clusters.size()));
            Cluster cluster;
            cluster.offset = m_position;
            m_clusters.append(cluster);
            m_position += clusterHeaderSize();
        }
        Cluster& cluster = m_clusters.last();
        const quint32 index = m_segmentIndex++;
        QByteArray packed = lzfseEncode(segment.constData(), segment.size());
        // Refers to the segment itself when compression gains nothing; on a tie it stays
        // uncompressed, which a reader tells from the equal sizes.
        QByteArray& stored = packed.size() < segment.size() ? packed : segment;
        appendUInt32LE(cluster.headers, quint32(segment.size()));
        appendUInt32LE(cluster.headers, quint32(stored.size()));
        // Has to come before the encryption: `stored` may be the segment's own buffer, which
        // crypt() overwrites.
        cluster.headers += sha256(segment.constData(), segment.size());
        const DataKey key = KeySchedule::segment(m_clusterKey, index);
        key.crypt(stored.data(), stored.size());
        // Over the encrypted bytes, so a reader can check them before it decrypts or decompresses.
        cluster.macs += mac(key.macKey, stored.constData(), stored.size(), {});
        writeAt(m_position, stored);
        m_position += stored.size();
        m_plainSize += quint64(segment.size());
        if (m_segmentIndex == kWriteSegmentsPerCluster) closeCluster();
    }

    // Pads the cluster's unused segment slots, encrypts its headers and writes them and its MACs;
    // the slot of the next cluster's MAC stays for finish().
    void closeCluster() {
        if (m_clusterKey.isEmpty()) return;
        Cluster& cluster = m_clusters.last();
        // A reader expects all 256 slots. After 3 segments, 253 are padded; it never uses them,
        // since the plain size runs out first.
        for (quint32 i = m_segmentIndex; i < kWriteSegmentsPerCluster; ++i) {
            cluster.headers += QByteArray(8 + 32, '\0');
            cluster.macs += randomBytes(kMacSize);
        }
        // The encrypted form stays in the list because finish() computes the header MAC over it.
        KeySchedule::clusterHeader(m_clusterKey).crypt(cluster.headers.data(), cluster.headers.size());
        writeAt(cluster.offset, cluster.headers);
        // The headers take 256 × 40 = 10,240 bytes, so the MACs start 10,272 bytes into the
        // cluster, past the 32-byte slot.
        writeAt(cluster.offset + cluster.headers.size() + kMacSize, cluster.macs);
        // An empty key means that no cluster is open; flushBlock() then starts the next one.
        m_clusterKey.clear();
        m_segmentIndex = 0;
    }

    int m_fd;
    QString m_displayPath;
    QByteArray m_salt;
    std::unique_ptr<KeySchedule> m_keys;
    QList<Cluster> m_clusters;
    QByteArray m_clusterKey;
    quint32 m_segmentIndex = 0;
    qint64 m_position = 0;
    quint64 m_plainSize = 0;
};

}  // namespace

// Salt, round count and digest all shape the key: with any of them changed, the same password
// would no longer open existing archives.
QByteArray deriveArchiveKey(const QString& password) {
    // The salt is fixed: archives written by earlier versions were made with it and must still open.
    static const QByteArray kSalt("Plomb.xyz.hkd.w2");
    const QByteArray bytes = zipAESPasswordBytes(password);
    QByteArray key(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(bytes.constData(), int(bytes.size()),
                          reinterpret_cast<const unsigned char*>(kSalt.constData()), int(kSalt.size()),
                          210000, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(key.data())) != 1)
        cryptoFailed();
    return key;
}

// Fewer than four bytes are never a match.
bool startsEncryptedArchive(const QByteArray& first) { return first.startsWith("AEA1"); }

// The reader keeps a reference to `file`, which must outlive it. The header is read and checked
// within this call, so its errors come from here.
std::unique_ptr<ArchiveByteInput> openEncryptedArchive(ArchiveByteInput& file, const QByteArray& key) {
    return std::make_unique<EncryptedInput>(file, key);
}

// The descriptor stays the caller's to close, and it must be open until finish() has returned.
std::unique_ptr<ArchiveByteOutput> createEncryptedArchive(int fd, const QString& displayPath,
                                                          const QByteArray& key) {
    return std::make_unique<EncryptedOutput>(fd, displayPath, key);
}

quint64 murmurHash64A(const char* data, qint64 size, quint64 seed) {
    constexpr quint64 m = 0xC6A4A7935BD1E995ull;
    constexpr int r = 47;
    quint64 h = seed ^ (quint64(size) * m);
    // Rounds down to a multiple of 8: of 13 bytes, 8 go through the loop and 5 form the tail.
    const qint64 whole = size & ~qint64(7);
    for (qint64 i = 0; i < whole; i += 8) {
        quint64 k;
        // Copied because the data may not be aligned for a 64-bit read; the conversion after it
        // gives the same hash on either byte order.
        std::memcpy(&k, data + i, 8);
        k = qFromLittleEndian(k);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    if (size & 7) {
        quint64 tail = 0;
        // Puts the remaining bytes together as a little-endian number, the first at the lowest
        // place. The cast to quint8 keeps bytes from 0x80 up from being sign-extended over the
        // higher ones.
        for (qint64 i = whole; i < size; ++i) tail |= quint64(quint8(data[i])) << (8 * (i - whole));
        h ^= tail;
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

}  // namespace zintu
