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

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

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

// U1 of PBKDF2's block `index`: the code of the salt and the block's number.
void firstRound(const HmacSha1& prf, const QByteArray& salt, quint32 index, unsigned char* u) {
    const unsigned char counter[4] = {
        static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
        static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    SHA_CTX running = prf.inner;
    SHA1_Update(&running, salt.constData(), static_cast<size_t>(salt.size()));
    SHA1_Update(&running, counter, sizeof counter);
    prf.finish(running, u);
}

// PBKDF2 with HMAC-SHA1 (RFC 8018). Every later round hashes a 20-byte digest after a 64-byte
// key block, so its padding is fixed: each round is two block transforms on a prepared block.
void pbkdf2Portable(const HmacSha1& prf, const QByteArray& salt, int rounds, unsigned char* out, int length) {
    unsigned char block[SHA_CBLOCK] = {};
    block[kDigest] = 0x80;
    constexpr int kBits = (SHA_CBLOCK + kDigest) * 8;
    block[SHA_CBLOCK - 2] = static_cast<unsigned char>(kBits >> 8);
    block[SHA_CBLOCK - 1] = static_cast<unsigned char>(kBits & 0xFF);
    unsigned char t[kDigest];
    for (quint32 index = 1; length > 0; ++index) {
        firstRound(prf, salt, index, block);
        std::memcpy(t, block, kDigest);
        for (int round = 1; round < rounds; ++round) {
            SHA_CTX running = prf.inner;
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

#if defined(__x86_64__)
// The processor's SHA-1 instructions, four PBKDF2 blocks at a time: one block's rounds depend on
// each other, four blocks' do not, and the processor overlaps them. A digest stays in registers
// from round to round as the next round's message: words A..D in the lanes SHA1RNDS4 takes them
// (A highest) and E in the top lane of its own register.
constexpr int kLanes = 4;

struct ShaState {
    __m128i abcd;
    __m128i e;
};

bool hasShaInstructions() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
    }();
    return has;
}

// Each lane's `abcd`/`e` is a 20-byte message; it becomes the state `from` after that message,
// padded as the 84th byte onwards of a hash that began with one 64-byte block.
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void compressDigest(const ShaState& from,
                                                                                      __m128i (&abcd)[kLanes],
                                                                                      __m128i (&e)[kLanes]) {
    __m128i m[kLanes][4], ee[kLanes][2], a[kLanes];
    const __m128i top = _mm_set_epi32(-1, 0, 0, 0);
    const __m128i pad = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
    for (int l = 0; l < kLanes; ++l) {
        m[l][0] = abcd[l];
        m[l][1] = _mm_or_si128(_mm_and_si128(e[l], top), pad);
        m[l][2] = _mm_setzero_si128();
        m[l][3] = _mm_set_epi32(0, 0, 0, (SHA_CBLOCK + kDigest) * 8);
        a[l] = from.abcd;
        ee[l][0] = _mm_add_epi32(from.e, m[l][0]);
        ee[l][1] = a[l];
        a[l] = _mm_sha1rnds4_epu32(a[l], ee[l][0], 0);
    }
    // Rounds 4i to 4i + 3; the message schedule runs three steps ahead.
#define ZINTU_SHA1_STEP(i, f)                                                                               \
    for (int l = 0; l < kLanes; ++l) {                                                                      \
        ee[l][(i) % 2] = _mm_sha1nexte_epu32(ee[l][(i) % 2], m[l][(i) % 4]);                                \
        ee[l][((i) + 1) % 2] = a[l];                                                                        \
        if ((i) >= 3 && (i) <= 18)                                                                          \
            m[l][((i) + 1) % 4] = _mm_sha1msg2_epu32(m[l][((i) + 1) % 4], m[l][(i) % 4]);                   \
        a[l] = _mm_sha1rnds4_epu32(a[l], ee[l][(i) % 2], f);                                                \
        if ((i) >= 1 && (i) <= 16)                                                                          \
            m[l][((i) + 3) % 4] = _mm_sha1msg1_epu32(m[l][((i) + 3) % 4], m[l][(i) % 4]);                   \
        if ((i) >= 2 && (i) <= 17) m[l][((i) + 2) % 4] = _mm_xor_si128(m[l][((i) + 2) % 4], m[l][(i) % 4]); \
    }
    ZINTU_SHA1_STEP(1, 0)
    ZINTU_SHA1_STEP(2, 0)
    ZINTU_SHA1_STEP(3, 0)
    ZINTU_SHA1_STEP(4, 0)
    ZINTU_SHA1_STEP(5, 1)
    ZINTU_SHA1_STEP(6, 1)
    ZINTU_SHA1_STEP(7, 1)
    ZINTU_SHA1_STEP(8, 1)
    ZINTU_SHA1_STEP(9, 1)
    ZINTU_SHA1_STEP(10, 2)
    ZINTU_SHA1_STEP(11, 2)
    ZINTU_SHA1_STEP(12, 2)
    ZINTU_SHA1_STEP(13, 2)
    ZINTU_SHA1_STEP(14, 2)
    ZINTU_SHA1_STEP(15, 3)
    ZINTU_SHA1_STEP(16, 3)
    ZINTU_SHA1_STEP(17, 3)
    ZINTU_SHA1_STEP(18, 3)
    ZINTU_SHA1_STEP(19, 3)
#undef ZINTU_SHA1_STEP
    for (int l = 0; l < kLanes; ++l) {
        e[l] = _mm_sha1nexte_epu32(ee[l][0], from.e);
        abcd[l] = _mm_add_epi32(a[l], from.abcd);
    }
}

__attribute__((target("sha,sse4.1,ssse3"))) void laneRounds(const ShaState& inner, const ShaState& outer,
                                                            __m128i (&abcd)[kLanes], __m128i (&e)[kLanes],
                                                            int rounds) {
    __m128i t[kLanes], te[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        t[l] = abcd[l];
        te[l] = e[l];
    }
    for (int round = 1; round < rounds; ++round) {
        compressDigest(inner, abcd, e);
        compressDigest(outer, abcd, e);
        for (int l = 0; l < kLanes; ++l) {
            t[l] = _mm_xor_si128(t[l], abcd[l]);
            te[l] = _mm_xor_si128(te[l], e[l]);
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        abcd[l] = t[l];
        e[l] = te[l];
    }
}

ShaState shaState(const SHA_CTX& c) {
    return {_mm_set_epi32(static_cast<int>(c.h0), static_cast<int>(c.h1), static_cast<int>(c.h2),
                          static_cast<int>(c.h3)),
            _mm_set_epi32(static_cast<int>(c.h4), 0, 0, 0)};
}

void pbkdf2Lanes(const HmacSha1& prf, const QByteArray& salt, int rounds, unsigned char* out, int length) {
    const ShaState inner = shaState(prf.inner);
    const ShaState outer = shaState(prf.outer);
    for (quint32 first = 1; length > 0; first += kLanes) {
        __m128i abcd[kLanes], e[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            unsigned char u[kDigest];
            firstRound(prf, salt, first + static_cast<quint32>(l), u);
            const quint32 w[5] = {qFromBigEndian<quint32>(u), qFromBigEndian<quint32>(u + 4),
                                  qFromBigEndian<quint32>(u + 8), qFromBigEndian<quint32>(u + 12),
                                  qFromBigEndian<quint32>(u + 16)};
            abcd[l] = _mm_set_epi32(static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                                    static_cast<int>(w[3]));
            e[l] = _mm_set_epi32(static_cast<int>(w[4]), 0, 0, 0);
            OPENSSL_cleanse(u, sizeof u);
        }
        laneRounds(inner, outer, abcd, e, rounds);
        for (int l = 0; l < kLanes && length > 0; ++l) {
            quint32 a[4], ev[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a), abcd[l]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ev), e[l]);
            unsigned char t[kDigest];
            qToBigEndian<quint32>(a[3], t);
            qToBigEndian<quint32>(a[2], t + 4);
            qToBigEndian<quint32>(a[1], t + 8);
            qToBigEndian<quint32>(a[0], t + 12);
            qToBigEndian<quint32>(ev[3], t + 16);
            const int n = std::min(length, kDigest);
            std::memcpy(out, t, static_cast<size_t>(n));
            OPENSSL_cleanse(t, sizeof t);
            out += n;
            length -= n;
        }
    }
}
#endif

void pbkdf2Sha1(const QByteArray& password, const QByteArray& salt, int rounds, unsigned char* out,
                int length, bool portable) {
    const HmacSha1 prf(reinterpret_cast<const unsigned char*>(password.constData()),
                       static_cast<size_t>(password.size()));
#if defined(__x86_64__)
    if (!portable && hasShaInstructions()) return pbkdf2Lanes(prf, salt, rounds, out, length);
#endif
    pbkdf2Portable(prf, salt, rounds, out, length);
}

}  // namespace

int zipAESSaltLength(int strength) { return keyLength(strength) / 2; }

QByteArray zipAESPasswordBytes(const QString& password) {
    QByteArray bytes = password.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    return bytes;
}

QByteArray zipAESKeyMaterial(const QByteArray& passwordBytes, const QByteArray& salt, int length,
                             bool portable) {
    QByteArray material(length, '\0');
    pbkdf2Sha1(passwordBytes, salt, kRounds, reinterpret_cast<unsigned char*>(material.data()), length,
               portable);
    return material;
}

struct ZipAESCipher::State {
    EVP_CIPHER_CTX* cipher = nullptr;
    std::optional<HmacSha1> mac;
    SHA_CTX running;  // the code's inner hash over what was authenticated so far
    unsigned char counter[16] = {};
    unsigned char stream[16] = {};  // the last block's key stream, of which `left` bytes are unused
    int left = 0;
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
// counter mode (big-endian) does not produce after the first block. A call may end inside a block:
// the rest of that block's key stream is kept for the next call.
void ZipAESCipher::transform(char* bytes, qint64 count) {
    State& s = *m_state;
    for (; count > 0 && s.left > 0; --count, --s.left) *bytes++ ^= static_cast<char>(s.stream[16 - s.left]);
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
        s.left = blockCount * 16 - piece;
        if (s.left > 0) std::copy(blocks + 16 * (blockCount - 1), blocks + 16 * blockCount, s.stream);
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
