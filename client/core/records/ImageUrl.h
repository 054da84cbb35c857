#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace nivola::client::json {

// An image address from the wire, taken only as an absolute http or https URL with a host:
// anything else (file:, qrc:, data:, a relative path) would let a server or another user make
// the client read local files or embedded resources. What is not taken reads as none.
[[nodiscard]] inline std::optional<QString> imageUrl(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return text;
}

[[nodiscard]] inline std::optional<QString> imageUrl(const QJsonObject& object, QLatin1StringView key)
{
    return imageUrl(object.value(key));
}

} // namespace nivola::client::json
