// Digests and HMACs of the input's UTF-8 bytes, in lower-case hexadecimal.

#include "operations/texttools/TextTools.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zintu::texttools {

namespace {

// Maps the enum to the algorithm name handed to OpenSSL, both for fetching a digest and as the
// HMAC's digest argument. The sha256 case breaks out to the final return, and so does a value
// without a case, so a new enumerator needs its own case here or it is computed as SHA256.
const char* digestName(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::sha1:
            return "SHA1";
        case HashAlgorithm::sha384:
            return "SHA384";
        case HashAlgorithm::sha512:
            return "SHA512";
        case HashAlgorithm::md5:
            return "MD5";
        case HashAlgorithm::sha256:
            break;
    }
    return "SHA256";
}

// Joins the strings from hexByteStrings in order with no separator, so the result is one unbroken
// run of digits.
std::string hex(std::string_view bytes) {
    std::string out;
    for (const std::string& pair : hexByteStrings(bytes)) out += pair;
    return out;
}

// The names compared here are the hyphenated choices of the tool's "algo" control, not the names
// digestName returns. Text that matches none of them leaves the SHA-256 default in place. For
// example "SHA-384" selects sha384, digestBytes returns 48 raw bytes, and the output is 96 hex
// digits.
std::string hashTransform(std::string_view input, const ToolOptions& options) {
    const std::string algo = options.string("algo", "SHA-256");
    HashAlgorithm algorithm = HashAlgorithm::sha256;
    if (algo == "SHA-1")
        algorithm = HashAlgorithm::sha1;
    else if (algo == "SHA-384")
        algorithm = HashAlgorithm::sha384;
    else if (algo == "SHA-512")
        algorithm = HashAlgorithm::sha512;
    else if (algo == "MD5")
        algorithm = HashAlgorithm::md5;
    return hex(digestBytes(algorithm, input));
}

std::string hmacTransform(std::string_view input, const ToolOptions& options) {
    const std::string key = options.string("key", "");
    // hmacBytes accepts an empty key, so this check is what makes the tool insist on one. It runs
    // before the algorithm is read.
    if (key.empty()) throw ToolError("Enter a secret key to compute the HMAC.");
    const std::string algo = options.string("algo", "SHA-256");
    // Only SHA-512 and SHA-1 are looked for; other text, including "MD5" or "SHA-384", is computed
    // with SHA-256.
    HashAlgorithm algorithm = HashAlgorithm::sha256;
    if (algo == "SHA-512")
        algorithm = HashAlgorithm::sha512;
    else if (algo == "SHA-1")
        algorithm = HashAlgorithm::sha1;
    return hex(hmacBytes(algorithm, key, input));
}

}  // namespace

// Returns the raw digest bytes, not hex; the transforms pass them through hex() themselves.
std::string digestBytes(HashAlgorithm algorithm, std::string_view bytes) {
    EVP_MD* md = EVP_MD_fetch(nullptr, digestName(algorithm), nullptr);
    if (!md) throw std::runtime_error("digest unavailable");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const int ok = EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
    // The fetched digest is owned here, so it is released before the result is checked and the
    // throwing path does not leak it.
    EVP_MD_free(md);
    if (ok != 1) throw std::runtime_error("digest failed");
    // The length is passed explicitly because a digest may contain zero bytes, which would
    // otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string hmacBytes(HashAlgorithm algorithm, std::string_view key, std::string_view message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // An empty key still needs a valid pointer.
    static const unsigned char kNothing = 0;
    // The key length passed below stays 0 for an empty key, so the placeholder byte never becomes
    // part of the key.
    const void* keyData = key.empty() ? &kNothing : static_cast<const void*>(key.data());
    // EVP_Q_mac returns a null pointer on failure, and otherwise fills the buffer and sets the
    // length.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digestName(algorithm), nullptr, keyData, key.size(),
                   reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, sizeof out,
                   &length))
        throw std::runtime_error("hmac failed");
    return std::string(reinterpret_cast<const char*>(out), length);
}

// The control's id and choices must match the strings hashTransform compares. A choice added only
// here would be offered to the user but hashed as SHA-256.
ZINTU_TEXT_TOOL(HashTextOperation){
    .operation = opensInWorkbench({.id = "dev.hash",
                                   .title = "Hash Text",
                                   .icon = "lock.shield",
                                   .category = OperationCategory::dev,
                                   .keywords = {"hash", "sha256", "sha", "md5", "checksum", "digest", "sha1",
                                                "sha512"}}),
    .shortName = "hash",
    .blurb = "Compute a cryptographic hash (SHA-256/1/384/512 or MD5) of the input.",
    .inputPlaceholder = "Paste or type here\u2026",
    .controls = {ToolControl::choice("algo", "Algorithm", {"SHA-256", "SHA-1", "SHA-384", "SHA-512", "MD5"},
                                     "SHA-256")},
    .sampleInput = "hello",
    .transform = hashTransform,
};

namespace {
// The key's default is the person's own setting; what ships is only its first value.
ToolControl hmacKeyField() {
    // The "key" id is the option name hmacTransform reads; under another id it would get its empty
    // fallback and throw.
    ToolControl key = ToolControl::field("key", "Key", "wabbit", "wabbit");
    key.settingKey = "textTools/hmacDefaultKey";
    return key;
}
}  // namespace

ZINTU_TEXT_TOOL(HMACOperation){
    .operation = opensInWorkbench({.id = "dev.hmac",
                                   .title = "HMAC",
                                   .icon = "key.horizontal",
                                   .category = OperationCategory::dev,
                                   .keywords = {"hmac", "mac", "signature", "hmac-sha256", "keyed hash"}}),
    .shortName = "hmac",
    .blurb = "Compute an HMAC (SHA-256/512/1) of the input using a secret key.",
    .inputPlaceholder = "Paste or type here\u2026",
    .controls = {ToolControl::choice("algo", "Algorithm", {"SHA-256", "SHA-512", "SHA-1"}, "SHA-256"),
                 hmacKeyField()},
    .sampleInput = "message",
    .transform = hmacTransform,
};

}  // namespace zintu::texttools
