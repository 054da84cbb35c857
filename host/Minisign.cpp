/*
 * Decides whether a block of data carries a valid minisign signature from a given public key. Key
 * and signature first pass through the same unwrapping and line splitting, which accept plain text
 * or base64 of it, and each binary field must then have its exact length before bytes are copied
 * out at fixed offsets. Verification goes from format to algorithm, key id, data signature and
 * last the signature over the trusted comment, and the first failure ends it with a reason. An
 * empty result means success, so callers must not read a returned string as a good sign.
 */
#include "Minisign.h"

#include <QList>

#include <sodium.h>

#include <array>
#include <cstring>

namespace nivola::host {

namespace {

constexpr qsizetype kKeyIdBytes = 8;
// Both binary layouts start with a 2-byte algorithm tag and the 8-byte key id. With libsodium's
// Ed25519 sizes a key is 2 + 8 + 32 = 42 bytes and a signature 2 + 8 + 64 = 74.
constexpr qsizetype kPublicKeyBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr qsizetype kSignatureBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;
const QByteArray kUntrusted = QByteArrayLiteral("untrusted comment:");
// The trailing space is part of the prefix: its length is cut off to get the signed comment text,
// so dropping the space here would make every global signature fail.
const QByteArray kTrusted = QByteArrayLiteral("trusted comment: ");

// Strict base64: a stray character makes the whole value unusable rather than silently shorter.
std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Splits into lines for LF and CRLF text alike and drops blank lines at the end only, since
// callers compare the line count exactly: "a\r\nb\n\n" gives "a" and "b". A blank line in the
// middle still counts.
QList<QByteArray> textLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

// A value given either as text or as base64 of that text; the text is recognised by its
// untrusted-comment line.
QByteArray unwrapFile(const QByteArray& value)
{
    const QByteArray trimmed = value.trimmed();
    if (trimmed.startsWith(kUntrusted))
        return trimmed;
    if (const auto decoded = strictBase64(trimmed); decoded && decoded->startsWith(kUntrusted))
        return *decoded;
    // Neither form matched, as with a bare key line, whose base64 decodes to "Ed" and binary data;
    // the caller judges the text itself.
    return trimmed;
}

struct PublicKey
{
    std::array<unsigned char, kKeyIdBytes> keyId{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// Accepts a bare key line or a two-line key file, and rejects whatever does not decode to exactly
// 42 bytes tagged "Ed". That length check is what keeps the two copies below inside the buffer.
std::optional<PublicKey> parsePublicKey(const QByteArray& value)
{
    const QByteArray text = unwrapFile(value);
    QByteArray keyLine;
    if (text.startsWith(kUntrusted)) {
        const QList<QByteArray> lines = textLines(text);
        if (lines.size() != 2)
            return std::nullopt;
        keyLine = lines.at(1);
    } else {
        keyLine = text;
    }
    const auto raw = strictBase64(keyLine);
    if (!raw || raw->size() != kPublicKeyBytes || !raw->startsWith("Ed"))
        return std::nullopt;
    PublicKey key;
    std::memcpy(key.keyId.data(), raw->constData() + 2, kKeyIdBytes);
    std::memcpy(key.key.data(), raw->constData() + 2 + kKeyIdBytes, key.key.size());
    return key;
}

bool sodiumReady()
{
    // Runs once per process, as a function-local static. sodium_init answers 1 when the library
    // was already initialised, so only a negative value is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

std::optional<QString> verifyMinisign(const QByteArray& data, const QByteArray& signature,
                                      const QByteArray& publicKey)
{
    if (!sodiumReady())
        return QStringLiteral("the signature library could not start");
    const auto key = parsePublicKey(publicKey);
    if (!key)
        return QStringLiteral("the public key is malformed");

    // The four lines are the untrusted comment, the data signature, the trusted comment and the
    // global signature.
    const QList<QByteArray> lines = textLines(unwrapFile(signature));
    if (lines.size() != 4 || !lines.at(0).startsWith(kUntrusted) || !lines.at(2).startsWith(kTrusted))
        return QStringLiteral("the signature is malformed");
    const auto raw = strictBase64(lines.at(1));
    const auto global = strictBase64(lines.at(3));
    if (!raw || raw->size() != kSignatureBytes || !global || global->size() != crypto_sign_BYTES)
        return QStringLiteral("the signature is malformed");

    const QByteArray algorithm = raw->left(2);
    const bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed")
        return QStringLiteral("the signature uses an unknown algorithm");
    // Comparing key ids first gives a wrong key its own message; the id proves nothing by itself,
    // and the signature checks below still decide.
    if (std::memcmp(raw->constData() + 2, key->keyId.data(), kKeyIdBytes) != 0)
        return QStringLiteral("the signature was made with another key");

    // Points into `raw`, which must stay alive and unchanged until the last use below.
    const auto* signatureBytes = reinterpret_cast<const unsigned char*>(raw->constData() + 2 + kKeyIdBytes);
    int verified = -1;
    if (prehashed) {
        // The signature then covers this 64-byte digest and not the data, so the digest length has
        // to stay at the BLAKE2b maximum.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(),
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<unsigned long long>(data.size()), nullptr, 0);
        verified = crypto_sign_verify_detached(signatureBytes, digest.data(), digest.size(), key->key.data());
    } else {
        verified = crypto_sign_verify_detached(signatureBytes,
                                               reinterpret_cast<const unsigned char*>(data.constData()),
                                               static_cast<unsigned long long>(data.size()), key->key.data());
    }
    if (verified != 0)
        return QStringLiteral("the signature does not match the data");

    // The global signature covers the data signature followed by the trusted comment.
    QByteArray covered(reinterpret_cast<const char*>(signatureBytes), crypto_sign_BYTES);
    // The comment goes in without its "trusted comment: " prefix, byte for byte as it stands in
    // the file; trimming it here would break the check.
    covered += lines.at(2).mid(kTrusted.size());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->constData()),
                                    reinterpret_cast<const unsigned char*>(covered.constData()),
                                    static_cast<unsigned long long>(covered.size()), key->key.data()) != 0)
        return QStringLiteral("the trusted comment's signature does not match");
    return std::nullopt;
}

} // namespace nivola::host

namespace nivola::host {

// Looks at the form only and makes no libsodium call, so it does not depend on the library having
// started.
bool isMinisignPublicKey(const QByteArray& publicKey)
{
    return parsePublicKey(publicKey).has_value();
}

} // namespace nivola::host
