#pragma once

#include "archive/AppleArchive.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace zintu {

// The encrypted container of profile hkdf_sha256_aesctr_hmac__symmetric__none ("AEA1", profile 1):
// every key comes from the 32-byte symmetric key by HKDF-SHA256; a root header and clusters of
// segment headers and segments, each encrypted with AES-256-CTR and authenticated with
// HMAC-SHA256, a cluster's header MAC being kept in the cluster before it.

// The archive key of a password: PBKDF2-HMAC-SHA256, 210,000 rounds, over the password's UTF-8
// bytes up to its first NUL, with the fixed salt every archive of this program has used.
QByteArray deriveArchiveKey(const QString& password);

// Whether these first bytes open an encrypted container.
bool startsEncryptedArchive(const QByteArray& first);

// Reads an encrypted container from `file` (positioned at its start) and gives the plain bytes.
// Throws AppleArchiveError: notEncrypted without the magic, wrongKey when the root header's MAC
// does not match, damaged for anything else.
std::unique_ptr<ArchiveByteInput> openEncryptedArchive(ArchiveByteInput& file, const QByteArray& key);

// Writes an encrypted container into the open file `fd` (empty, positioned at 0): segments of
// 1 MiB, LZFSE-compressed where that makes them smaller, SHA-256 checksums, 256 segments a cluster. finish()
// writes the headers, which depend on what follows them.
std::unique_ptr<ArchiveByteOutput> createEncryptedArchive(int fd, const QString& displayPath,
                                                          const QByteArray& key);

// MurmurHash64A, the container's cheaper segment checksum.
quint64 murmurHash64A(const char* data, qint64 size, quint64 seed);

}  // namespace zintu
