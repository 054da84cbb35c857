#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

// Reading wire records defensively: a field of the wrong type reads as its default, never throws.
namespace nivola::client::json {

[[nodiscard]] inline QString text(const QJsonObject& object, QLatin1StringView key,
                                  const QString& fallback = {})
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

// "string or none": absent, null or not a string reads as none.
[[nodiscard]] inline std::optional<QString> optionalText(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

[[nodiscard]] inline bool boolean(const QJsonObject& object, QLatin1StringView key, bool fallback = false)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

[[nodiscard]] inline qint64 integer(const QJsonObject& object, QLatin1StringView key, qint64 fallback = 0)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return fallback;
    // Out-of-range numbers would make the conversion undefined; clamp them first.
    constexpr double limit = 9.0e18;
    const double number = value.toDouble();
    return std::isfinite(number) ? static_cast<qint64>(std::clamp(number, -limit, limit)) : fallback;
}

[[nodiscard]] inline QStringList textList(const QJsonObject& object, QLatin1StringView key)
{
    QStringList list;
    for (const QJsonValue& value : object.value(key).toArray()) {
        if (value.isString())
            list.append(value.toString());
    }
    return list;
}

[[nodiscard]] inline QJsonValue orNull(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The objects of an array field, parsed with T::fromJson; non-objects are skipped, and so are
// records that say they are unusable (`isUsable()`, for records addressed by their id).
template <typename T>
[[nodiscard]] QList<T> list(const QJsonValue& array)
{
    QList<T> items;
    for (const QJsonValue& value : array.toArray()) {
        if (!value.isObject())
            continue;
        T item = T::fromJson(value.toObject());
        if constexpr (requires { item.isUsable(); }) {
            if (!item.isUsable())
                continue;
        }
        items.append(std::move(item));
    }
    return items;
}

} // namespace nivola::client::json
