/*
 * Stores uploaded objects as files in one folder, with a database row for each key, and decides
 * which reads are allowed. createUploadTarget signs an upload policy; acceptUpload checks that
 * signature and the policy's limits, then writes file and row. Downloads enter through
 * serveSigned, which checks a signed link, or servePublic, which checks the key's prefix, and both
 * end in serve. Issued forms and links are not recorded: the signature made with m_secret vouches
 * for them, so a changed secret voids those still open.
 */
#include "Storage.h"

#include "Crypto.h"
#include "Database.h"
#include "Multipart.h"
#include "ObjectKeys.h"
#include "Users.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>

namespace nivola::devservice {

namespace {

// The trailing slash is part of the match: "avatars/1/a.png" is public, "avatars-old/1/a.png" is
// not.
const QStringList kPublicPrefixes{QStringLiteral("avatars/"), QStringLiteral("icons/"),
                                  QStringLiteral("backgrounds/"), QStringLiteral("emojis/")};

Response refused(int status, const QString& code, const QString& message)
{
    return Response::error(status, code, message);
}

} // namespace

QJsonObject Storage::UploadTarget::toJson() const
{
    QJsonObject object{{"uploadUrl", uploadUrl}, {"fields", fields}, {"objectKey", objectKey}};
    if (!publicUrl.isEmpty())
        object.insert(QStringLiteral("publicUrl"), publicUrl);
    return object;
}

Storage::Storage(Database& db, QString areaPath, QByteArray secret)
    : m_db(db), m_area(std::move(areaPath)), m_secret(std::move(secret))
{
    QDir().mkpath(m_area);
}

bool Storage::areaExists() const
{
    return QDir(m_area).exists();
}

// The folder is made only in the constructor, so after this uploads answer 404 and stored objects
// can no longer be opened, although their rows remain.
void Storage::removeArea()
{
    QDir(m_area).removeRecursively();
}

// The same key gives the same path each time, which is how serve finds what acceptUpload wrote.
// The name is 64 hex digits whatever the key's length or characters.
QString Storage::filePathFor(const QString& key) const
{
    // Keys never reach the file system as paths; their digest names the file.
    return m_area + QLatin1Char('/') + QString::fromLatin1(crypto::sha256(key.toUtf8()).toHex());
}

Storage::UploadTarget Storage::createUploadTarget(const QString& origin, const QString& prefix,
                                                  const QString& fileName, const QString& contentType,
                                                  qint64 maxBytes, qint64 lifetimeSeconds) const
{
    UploadTarget target;
    target.objectKey = prefix + QLatin1Char('/') + newId() + QLatin1Char('/') + keySafeName(fileName);
    // The policy is signed as its base64url text, not as JSON, so acceptUpload can check the very
    // bytes it receives before it decodes them.
    const QByteArray policy = crypto::base64Url(
        QJsonDocument(QJsonObject{{"key", target.objectKey},
                                  {"contentType", contentType},
                                  {"maxBytes", maxBytes},
                                  {"expiresAt", QDateTime::currentSecsSinceEpoch() + lifetimeSeconds}})
            .toJson(QJsonDocument::Compact));
    target.uploadUrl = origin + QStringLiteral("/storage/upload");
    target.fields = QJsonObject{
        {"key", target.objectKey},
        {"Content-Type", contentType},
        {"policy", QString::fromLatin1(policy)},
        {"signature", QString::fromLatin1(crypto::base64Url(crypto::hmacSha256(m_secret, policy)))}};
    // The key begins with the prefix and a slash, so prefix "icons" yields "icons/..." and gets a
    // public URL, while "attachments/test" gets none and toJson leaves the field out.
    for (const QString& publicPrefix : kPublicPrefixes) {
        if (target.objectKey.startsWith(publicPrefix))
            target.publicUrl = publicUrl(origin, target.objectKey);
    }
    return target;
}

// Checks run from the form's shape to its signature, then the signed limits, and the disk is
// touched last. Values from the policy count only once the signature holds; the plain form fields
// are merely compared with them.
Response Storage::acceptUpload(const Request& request)
{
    if (!areaExists())
        return refused(404, QStringLiteral("storage.area_missing"),
                       QStringLiteral("The storage area does not exist."));
    const auto parts = parseMultipart(request.header("Content-Type"), request.body);
    if (!parts)
        return refused(400, QStringLiteral("storage.form_invalid"),
                       QStringLiteral("The upload form is malformed."));

    // When a name comes twice, the last part wins, for the file as well as for fields. The file
    // pointer refers into parts, which must stay alive until the write is done.
    QHash<QString, QByteArray> fields;
    const FormPart* file = nullptr;
    for (const FormPart& part : *parts) {
        if (part.name == QLatin1String("file"))
            file = &part;
        else
            fields.insert(part.name, part.data);
    }
    const QByteArray policyText = fields.value(QStringLiteral("policy"));
    const auto signature = crypto::fromBase64Url(fields.value(QStringLiteral("signature")));
    // An undecodable signature is refused like a wrong one. The comparison takes constant time so
    // that its duration does not tell how many leading bytes matched.
    if (policyText.isEmpty() || !signature ||
        !crypto::equalConstantTime(*signature, crypto::hmacSha256(m_secret, policyText)))
        return refused(403, QStringLiteral("storage.signature_invalid"),
                       QStringLiteral("The upload form is not signed."));

    // A policy that does not decode or parse becomes an empty object; its expiresAt then reads as
    // 0, and the form is refused as expired.
    const auto policyJson = crypto::fromBase64Url(policyText);
    const QJsonObject policy = QJsonDocument::fromJson(policyJson.value_or(QByteArray())).object();
    if (static_cast<qint64>(policy.value("expiresAt").toDouble()) < QDateTime::currentSecsSinceEpoch())
        return refused(403, QStringLiteral("storage.policy_expired"),
                       QStringLiteral("The upload form has expired."));
    const QString key = policy.value("key").toString();
    if (key.isEmpty() || QString::fromUtf8(fields.value(QStringLiteral("key"))) != key)
        return refused(403, QStringLiteral("storage.key_mismatch"),
                       QStringLiteral("The key is not the signed one."));
    // The field name is looked up by exact case, so both spellings are accepted. With neither
    // present the type is empty and must equal the signed one.
    const QByteArray declaredType = fields.contains(QStringLiteral("Content-Type"))
                                        ? fields.value(QStringLiteral("Content-Type"))
                                        : fields.value(QStringLiteral("content-type"));
    if (QString::fromUtf8(declaredType) != policy.value("contentType").toString())
        return refused(403, QStringLiteral("storage.content_type_mismatch"),
                       QStringLiteral("The content type is not the signed one."));
    if (!file)
        return refused(400, QStringLiteral("storage.file_missing"),
                       QStringLiteral("The form carries no file."));
    // The limit itself is allowed: with maxBytes 1000, a file of 1000 bytes passes and one of 1001
    // is refused.
    if (file->data.size() > static_cast<qint64>(policy.value("maxBytes").toDouble()))
        return refused(413, QStringLiteral("storage.file_too_large"),
                       QStringLiteral("The file is larger than the form allows."));

    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier object under this key whole.
    QSaveFile out(filePathFor(key));
    if (!out.open(QIODevice::WriteOnly) || out.write(file->data) != file->data.size() || !out.commit())
        return refused(500, QStringLiteral("storage.write_failed"),
                       QStringLiteral("The file could not be stored."));
    // The row follows the commit, so a failed write adds no index entry. Posting the same form
    // again before it expires replaces both file and row.
    m_db.exec(QStringLiteral("INSERT OR REPLACE INTO objects (key, file, content_type, size, created_at) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {key, filePathFor(key), QString::fromUtf8(declaredType), file->data.size(), nowIso()});
    return Response::noContent();
}

// The signature covers the key, a newline and the expiry text. At time 1000 with a lifetime of 300
// the signed text is the key followed by "\n1300"; serveSigned must rebuild exactly this, so
// change both together.
QString Storage::signedUrl(const QString& origin, const QString& key, qint64 lifetimeSeconds) const
{
    const QString expires = QString::number(QDateTime::currentSecsSinceEpoch() + lifetimeSeconds);
    const QByteArray signature =
        crypto::base64Url(crypto::hmacSha256(m_secret, key.toUtf8() + '\n' + expires.toLatin1()));
    return origin + QStringLiteral("/storage/objects?key=") +
           QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral("&expires=") + expires +
           QStringLiteral("&signature=") + QString::fromLatin1(signature);
}

QString Storage::publicUrl(const QString& origin, const QString& key) const
{
    return origin + QStringLiteral("/media?key=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

Response Storage::serveSigned(const Request& request) const
{
    // The key was percent-encoded for the link and must be fully decoded here, or the signature
    // would be computed over different bytes.
    const QString key = request.query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    const QString expires = request.query.queryItemValue(QStringLiteral("expires"));
    const auto signature =
        crypto::fromBase64Url(request.query.queryItemValue(QStringLiteral("signature")).toLatin1());
    if (!signature || !crypto::equalConstantTime(
                          *signature, crypto::hmacSha256(m_secret, key.toUtf8() + '\n' + expires.toLatin1())))
        return refused(403, QStringLiteral("storage.signature_invalid"),
                       QStringLiteral("The link is not valid."));
    // A link still works in its last second: with expires=1300 it is served at 1300 and refused at
    // 1301.
    if (expires.toLongLong() < QDateTime::currentSecsSinceEpoch())
        return refused(403, QStringLiteral("storage.url_expired"), QStringLiteral("The link has expired."));
    return serve(key);
}

Response Storage::servePublic(const Request& request) const
{
    const QString key = request.query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    for (const QString& prefix : kPublicPrefixes) {
        if (key.startsWith(prefix))
            return serve(key);
    }
    // Answers the same 404 as for an absent object, so a non-public key does not show whether it
    // exists.
    return refused(404, QStringLiteral("storage.object_not_found"), QStringLiteral("No such object."));
}

std::optional<Storage::StoredObject> Storage::find(const QString& key) const
{
    const auto row =
        m_db.one(QStringLiteral("SELECT key, content_type, size FROM objects WHERE key = ?"), {key});
    if (!row)
        return std::nullopt;
    return StoredObject{row->value("key").toString(), row->value("content_type").toString(),
                        row->value("size").toLongLong()};
}

// Does no access check of its own; callers must have settled that. An object needs both its row,
// for the content type, and its file, and lacking either is a 404.
Response Storage::serve(const QString& key) const
{
    const auto object = find(key);
    QFile file(filePathFor(key));
    if (!object || !file.open(QIODevice::ReadOnly))
        return refused(404, QStringLiteral("storage.object_not_found"), QStringLiteral("No such object."));
    Response response = Response::bytes(file.readAll(), object->contentType.toUtf8());
    // A client may reuse its copy for 300 seconds, even if the signed link expires meanwhile;
    // shared caches may not keep it.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("private, max-age=300")));
    return response;
}

} // namespace nivola::devservice
