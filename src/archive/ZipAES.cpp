#include "archive/ZipAES.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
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

int keyLength(int strength) { return strength == 1 ? 16 : strength == 2 ? 24 : strength == 3 ? 32 : 0; }

const EVP_CIPHER* ecbCipher(int strength) {
    return strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}
}  // namespace

int zipAESSaltLength(int strength) { return keyLength(strength) / 2; }

QByteArray zipAESPasswordBytes(const QString& password) {
    QByteArray bytes = password.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    return bytes;
}

struct ZipAESCipher::State {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* macContext = nullptr;
    unsigned char counter[16] = {};
    QByteArray blocks;  // counter blocks, then the key stream
    ~State() {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MAC_CTX_free(macContext);
        EVP_MAC_free(mac);
    }
};

ZipAESCipher::ZipAESCipher(const QString& password, const QByteArray& salt, int strength)
    : m_state(std::make_unique<State>()) {
    const int keyBytes = keyLength(strength);
    if (keyBytes == 0 || salt.size() != keyBytes / 2) throw std::invalid_argument("bad AES strength or salt");
    const QByteArray pass = zipAESPasswordBytes(password);
    QByteArray material(2 * keyBytes + 2, '\0');
    if (PKCS5_PBKDF2_HMAC(pass.constData(), static_cast<int>(pass.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), kRounds, EVP_sha1(),
                          static_cast<int>(material.size()),
                          reinterpret_cast<unsigned char*>(material.data())) != 1) {
        throw std::runtime_error("key derivation failed");
    }
    m_verifier = material.mid(2 * keyBytes, 2);

    State& s = *m_state;
    s.cipher = EVP_CIPHER_CTX_new();
    if (!s.cipher ||
        EVP_EncryptInit_ex(s.cipher, ecbCipher(strength), nullptr,
                           reinterpret_cast<const unsigned char*>(material.constData()), nullptr) != 1) {
        throw std::runtime_error("AES setup failed");
    }
    EVP_CIPHER_CTX_set_padding(s.cipher, 0);

    s.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    s.macContext = s.mac ? EVP_MAC_CTX_new(s.mac) : nullptr;
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!s.macContext ||
        EVP_MAC_init(s.macContext, reinterpret_cast<const unsigned char*>(material.constData()) + keyBytes,
                     static_cast<size_t>(keyBytes), params) != 1) {
        throw std::runtime_error("HMAC setup failed");
    }
    s.blocks.resize(kPieceSize);
}

ZipAESCipher::~ZipAESCipher() = default;

// Counter mode built by hand: the WinZip counter is little-endian, which the library's own
// counter mode (big-endian) does not produce after the first block.
void ZipAESCipher::transform(char* bytes, qint64 count) {
    State& s = *m_state;
    while (count > 0) {
        const int piece = static_cast<int>(std::min<qint64>(count, kPieceSize));
        const int blockCount = (piece + 15) / 16;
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
    if (count > 0 && EVP_MAC_update(m_state->macContext, reinterpret_cast<const unsigned char*>(bytes),
                                    static_cast<size_t>(count)) != 1) {
        throw std::runtime_error("HMAC failed");
    }
}

QByteArray ZipAESCipher::code() {
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_final(m_state->macContext, out, &length, sizeof out) != 1 || length < 10) {
        throw std::runtime_error("HMAC failed");
    }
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
