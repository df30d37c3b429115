#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace zintu {

// WinZip AES entry encryption (AE-1/AE-2). A payload is salt, 2-byte password verifier,
// ciphertext (AES in counter mode, little-endian counter from 1) and a 10-byte HMAC-SHA1 code.

// Key strength byte of the AES extra field: 1, 2, 3 for 128, 192, 256-bit keys.
int zipAESSaltLength(int strength);  // 0 for an unknown strength
inline int zipAESOverhead(int strength) { return zipAESSaltLength(strength) + 2 + 10; }

// The password's bytes as the key derivation takes them: UTF-8 up to the first NUL.
QByteArray zipAESPasswordBytes(const QString& password);
// PBKDF2-HMAC-SHA1 with 1000 rounds: keys, then the password verifier. It uses the processor's
// SHA instructions where there are some; `portable` is the path taken where there are none.
QByteArray zipAESKeyMaterial(const QByteArray& passwordBytes, const QByteArray& salt, int length,
                             bool portable = false);

// The running counter-mode transform and authentication code of one entry. The same object
// encrypts (transform, then authenticate the output) or decrypts (authenticate, then transform).
class ZipAESCipher {
public:
    // Derives the keys from the password and salt (PBKDF2-HMAC-SHA1, 1000 rounds).
    ZipAESCipher(const QString& password, const QByteArray& salt, int strength = 3);
    ZipAESCipher(const QByteArray& passwordBytes, const QByteArray& salt, int strength);
    ~ZipAESCipher();
    ZipAESCipher(const ZipAESCipher&) = delete;
    ZipAESCipher& operator=(const ZipAESCipher&) = delete;

    QByteArray verifier() const { return m_verifier; }
    // XORs the key stream into the bytes in place; the stream carries on between calls, also
    // when a call ends inside a block.
    void transform(char* bytes, qint64 count);
    void authenticate(const char* bytes, qint64 count);
    // The first 10 bytes of the HMAC over everything authenticated.
    QByteArray code();

private:
    struct State;
    std::unique_ptr<State> m_state;
    QByteArray m_verifier;
};

// A fresh random salt for the strength. Throws std::runtime_error when the system's random source
// fails: a predictable salt is never used.
QByteArray zipAESRandomSalt(int strength = 3);

// Whole payloads in memory (AES-256).
QByteArray zipAESEncrypt(const QByteArray& plaintext, const QString& password);
// None when the payload is too short, or the verifier or code does not match.
std::optional<QByteArray> zipAESDecrypt(const QByteArray& payload, const QString& password, int strength = 3);

bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

}  // namespace zintu
