// The SHA-1 functions below the EVP layer are marked deprecated, but only they copy a hash state
// without an allocation: key derivation copies one twice per round, 2,000 times per 20 bytes.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "archive/ZipAES.h"

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zintu {

namespace {

// OpenSSL keeps an error state per thread and frees it when the thread ends, through a
// thread-local key that its exit-time cleanup deletes. Initialised lazily, that cleanup would run
// before the worker pools (made earlier) are joined, and every worker's state would be lost. Taken
// at load and without the exit-time cleanup, the key outlives the pools.
[[maybe_unused]] const bool kOpenSslReady = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

constexpr int kPieceSize = 65536;
constexpr int kRounds = 1000;
constexpr int kDigest = SHA_DIGEST_LENGTH;

int keyLength(int strength) { return strength == 1 ? 16 : strength == 2 ? 24 : strength == 3 ? 32 : 0; }

// Fetched once for the process: a fetch searches the providers under a lock, which every entry of
// every archive would otherwise queue for.
const EVP_CIPHER* ecbCipher(int strength) {
    static EVP_CIPHER* const ciphers[] = {EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
                                          EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
                                          EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)};
    return ciphers[std::clamp(strength, 1, 3) - 1];
}

// HMAC-SHA1 with its key folded into the two hash states once; each message then costs a copy of
// those states and no allocation.
struct HmacSha1 {
    SHA_CTX inner;
    SHA_CTX outer;

    HmacSha1(const unsigned char* key, size_t length) {
        unsigned char block[SHA_CBLOCK] = {};
        if (length > SHA_CBLOCK)
            SHA1(key, length, block);
        else if (length > 0)
            std::memcpy(block, key, length);
        unsigned char pad[SHA_CBLOCK];
        for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = static_cast<unsigned char>(block[i] ^ 0x36);
        SHA1_Init(&inner);
        SHA1_Update(&inner, pad, SHA_CBLOCK);
        for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = static_cast<unsigned char>(block[i] ^ 0x5c);
        SHA1_Init(&outer);
        SHA1_Update(&outer, pad, SHA_CBLOCK);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~HmacSha1() {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
    }

    // The code of a running inner hash (a copy of `inner` fed with the message).
    void finish(SHA_CTX& running, unsigned char* out) const {
        SHA1_Final(out, &running);
        SHA_CTX o = outer;
        SHA1_Update(&o, out, kDigest);
        SHA1_Final(out, &o);
    }
};

void putDigest(const SHA_CTX& state, unsigned char* out) {
    const quint32 words[5] = {qToBigEndian<quint32>(state.h0), qToBigEndian<quint32>(state.h1),
                              qToBigEndian<quint32>(state.h2), qToBigEndian<quint32>(state.h3),
                              qToBigEndian<quint32>(state.h4)};
    std::memcpy(out, words, sizeof words);
}

// PBKDF2 with HMAC-SHA1 (RFC 8018). Every round hashes a 20-byte digest after a 64-byte key
// block, so its padding is fixed: each round is two block transforms on a prepared block.
void pbkdf2Sha1(const QByteArray& password, const QByteArray& salt, int rounds, unsigned char* out,
                int length) {
    const HmacSha1 prf(reinterpret_cast<const unsigned char*>(password.constData()),
                       static_cast<size_t>(password.size()));
    unsigned char block[SHA_CBLOCK] = {};
    block[kDigest] = 0x80;
    constexpr int kBits = (SHA_CBLOCK + kDigest) * 8;
    block[SHA_CBLOCK - 2] = static_cast<unsigned char>(kBits >> 8);
    block[SHA_CBLOCK - 1] = static_cast<unsigned char>(kBits & 0xFF);
    unsigned char t[kDigest];
    for (quint32 index = 1; length > 0; ++index) {
        const unsigned char counter[4] = {
            static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
            static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
        SHA_CTX running = prf.inner;
        SHA1_Update(&running, salt.constData(), static_cast<size_t>(salt.size()));
        SHA1_Update(&running, counter, sizeof counter);
        prf.finish(running, block);
        std::memcpy(t, block, kDigest);
        for (int round = 1; round < rounds; ++round) {
            running = prf.inner;
            SHA1_Transform(&running, block);
            putDigest(running, block);
            running = prf.outer;
            SHA1_Transform(&running, block);
            putDigest(running, block);
            for (int i = 0; i < kDigest; ++i) t[i] ^= block[i];
        }
        const int n = std::min(length, kDigest);
        std::memcpy(out, t, static_cast<size_t>(n));
        out += n;
        length -= n;
    }
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(t, sizeof t);
}

}  // namespace

int zipAESSaltLength(int strength) { return keyLength(strength) / 2; }

QByteArray zipAESPasswordBytes(const QString& password) {
    QByteArray bytes = password.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    return bytes;
}

QByteArray zipAESKeyMaterial(const QByteArray& passwordBytes, const QByteArray& salt, int length) {
    QByteArray material(length, '\0');
    pbkdf2Sha1(passwordBytes, salt, kRounds, reinterpret_cast<unsigned char*>(material.data()), length);
    return material;
}

struct ZipAESCipher::State {
    EVP_CIPHER_CTX* cipher = nullptr;
    std::optional<HmacSha1> mac;
    SHA_CTX running;  // the code's inner hash over what was authenticated so far
    unsigned char counter[16] = {};
    QByteArray blocks;  // counter blocks, then the key stream
    ~State() {
        EVP_CIPHER_CTX_free(cipher);
        OPENSSL_cleanse(&running, sizeof running);
    }
};

ZipAESCipher::ZipAESCipher(const QString& password, const QByteArray& salt, int strength)
    : ZipAESCipher(zipAESPasswordBytes(password), salt, strength) {}

ZipAESCipher::ZipAESCipher(const QByteArray& passwordBytes, const QByteArray& salt, int strength)
    : m_state(std::make_unique<State>()) {
    const int keyBytes = keyLength(strength);
    if (keyBytes == 0 || salt.size() != keyBytes / 2) throw std::invalid_argument("bad AES strength or salt");
    QByteArray material = zipAESKeyMaterial(passwordBytes, salt, 2 * keyBytes + 2);
    m_verifier = material.mid(2 * keyBytes, 2);
    const auto* key = reinterpret_cast<const unsigned char*>(material.constData());

    State& s = *m_state;
    s.cipher = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* ecb = ecbCipher(strength);
    if (!s.cipher || !ecb || EVP_EncryptInit_ex2(s.cipher, ecb, key, nullptr, nullptr) != 1) {
        OPENSSL_cleanse(material.data(), static_cast<size_t>(material.size()));
        throw std::runtime_error("AES setup failed");
    }
    EVP_CIPHER_CTX_set_padding(s.cipher, 0);
    s.mac.emplace(key + keyBytes, static_cast<size_t>(keyBytes));
    s.running = s.mac->inner;
    OPENSSL_cleanse(material.data(), static_cast<size_t>(material.size()));
}

ZipAESCipher::~ZipAESCipher() = default;

// Counter mode built by hand: the WinZip counter is little-endian, which the library's own
// counter mode (big-endian) does not produce after the first block.
void ZipAESCipher::transform(char* bytes, qint64 count) {
    State& s = *m_state;
    if (count > 0 && s.blocks.isEmpty())
        s.blocks.resize(static_cast<qsizetype>((std::min<qint64>(count, kPieceSize) + 15) / 16 * 16));
    while (count > 0) {
        const int piece = static_cast<int>(std::min<qint64>(count, kPieceSize));
        const int blockCount = (piece + 15) / 16;
        if (s.blocks.size() < blockCount * 16) s.blocks.resize(blockCount * 16);
        auto* blocks = reinterpret_cast<unsigned char*>(s.blocks.data());
        for (int b = 0; b < blockCount; ++b) {
            for (int i = 0; i < 16 && ++s.counter[i] == 0; ++i) {
            }
            std::copy(s.counter, s.counter + 16, blocks + 16 * b);
        }
        int moved = 0;
        if (EVP_EncryptUpdate(s.cipher, blocks, &moved, blocks, blockCount * 16) != 1 ||
            moved != blockCount * 16) {
            throw std::runtime_error("AES failed");
        }
        for (int i = 0; i < piece; ++i) bytes[i] = static_cast<char>(bytes[i] ^ blocks[i]);
        bytes += piece;
        count -= piece;
    }
}

void ZipAESCipher::authenticate(const char* bytes, qint64 count) {
    if (count > 0) SHA1_Update(&m_state->running, bytes, static_cast<size_t>(count));
}

QByteArray ZipAESCipher::code() {
    unsigned char out[kDigest];
    SHA_CTX running = m_state->running;
    m_state->mac->finish(running, out);
    return QByteArray(reinterpret_cast<const char*>(out), 10);
}

QByteArray zipAESRandomSalt(int strength) {
    QByteArray salt(zipAESSaltLength(strength), '\0');
    if (salt.isEmpty() ||
        RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
        throw std::runtime_error("no random bytes for the salt");
    }
    return salt;
}

QByteArray zipAESEncrypt(const QByteArray& plaintext, const QString& password) {
    const QByteArray salt = zipAESRandomSalt(3);
    ZipAESCipher cipher(password, salt, 3);
    QByteArray body = plaintext;
    cipher.transform(body.data(), body.size());
    cipher.authenticate(body.constData(), body.size());
    return salt + cipher.verifier() + body + cipher.code();
}

std::optional<QByteArray> zipAESDecrypt(const QByteArray& payload, const QString& password, int strength) {
    const int saltLength = zipAESSaltLength(strength);
    if (saltLength == 0 || payload.size() < zipAESOverhead(strength)) return std::nullopt;
    ZipAESCipher cipher(password, payload.left(saltLength), strength);
    if (!constantTimeEquals(cipher.verifier(), payload.mid(saltLength, 2))) return std::nullopt;
    QByteArray body = payload.mid(saltLength + 2, payload.size() - zipAESOverhead(strength));
    cipher.authenticate(body.constData(), body.size());
    if (!constantTimeEquals(cipher.code(), payload.right(10))) return std::nullopt;
    cipher.transform(body.data(), body.size());
    return body;
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace zintu
