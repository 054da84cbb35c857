/*
 * Produces random bytes and tokens, password hashes, MACs, digests and base64url text on top of
 * libsodium and Qt. The functions keep no state of their own, but initialize() has to succeed
 * before the others are used, as libsodium requires. Randomness flows from randomBytes() through
 * base64Url() into randomToken().
 */
#include "Crypto.h"

#include <sodium.h>

namespace nivola::devservice::crypto {

bool initialize()
{
    // sodium_init() returns 1 when the library is already set up, so calling this again also
    // succeeds.
    return sodium_init() >= 0;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return bytes;
}

QString randomToken()
{
    // 32 bytes are 256 bits, which gives 43 characters once the padding is dropped.
    return QString::fromLatin1(base64Url(randomBytes(32)));
}

QString hashPassword(const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // Fails mainly when the memory for hashing cannot be had; verifyPassword() rejects the empty
    // string returned then.
    if (crypto_pwhash_str(hash, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(hash);
}

bool verifyPassword(const QString& hash, const QString& password)
{
    const QByteArray stored = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    // The verifier reads a C string whose terminator must fit within crypto_pwhash_STRBYTES, so a
    // longer text cannot be a valid hash.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    // The multi-part calls take a key of any length, where the one-shot function expects a fixed
    // size.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.constData()),
                                static_cast<size_t>(key.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.constData()),
                                  static_cast<unsigned long long>(data.size()));
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    return mac;
}

QByteArray sha256(const QByteArray& data)
{
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    return digest;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    // sodium_memcmp() reads the same number of bytes from both arrays, so the sizes must match
    // first.
    return a.size() == b.size() &&
           sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> fromBase64Url(const QByteArray& text)
{
    // Without the abort flag Qt skips illegal characters, and different texts could decode to the
    // same bytes.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

} // namespace nivola::devservice::crypto
