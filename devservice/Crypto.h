#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Thin wrappers over libsodium for the service's passwords, tokens and signatures.
namespace nivola::devservice::crypto {

[[nodiscard]] bool initialize();
[[nodiscard]] QByteArray randomBytes(int count);
// An unguessable token for humans to carry around (refresh tokens, handoff codes).
[[nodiscard]] QString randomToken();

// Argon2id with libsodium's interactive limits; the result embeds salt and parameters.
[[nodiscard]] QString hashPassword(const QString& password);
[[nodiscard]] bool verifyPassword(const QString& hash, const QString& password);

[[nodiscard]] QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
[[nodiscard]] QByteArray sha256(const QByteArray& data);
[[nodiscard]] bool equalConstantTime(const QByteArray& a, const QByteArray& b);

[[nodiscard]] QByteArray base64Url(const QByteArray& data);
// Strict: any character outside the base64url alphabet fails.
[[nodiscard]] std::optional<QByteArray> fromBase64Url(const QByteArray& text);

} // namespace nivola::devservice::crypto
