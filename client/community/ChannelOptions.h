#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace nivola::client {

// Slowmode: the choices in seconds, and their labels. The label keys exist only in Turkish, so
// every language shows them in Turkish.
[[nodiscard]] QList<qint64> slowmodeChoices();

struct SlowmodeLabel
{
    QString key;
    QVariantMap parameters; // {count} for seconds, minutes and hours

    bool operator==(const SlowmodeLabel&) const = default;
};

// Off at 0; "{count} sn" below a minute; "{count} dk" below an hour (minutes, rounded);
// "{count} saat" above (hours, rounded).
[[nodiscard]] SlowmodeLabel slowmodeLabelKey(qint64 seconds);
[[nodiscard]] QString slowmodeLabel(qint64 seconds, const QString& locale);

// A channel's notification level, sent as it is, with its label and success keys.
struct NotificationLevelChoice
{
    QString level;
    QString labelKey;
    QString successKey;
};
[[nodiscard]] const QList<NotificationLevelChoice>& notificationLevels();

// A "mute for…" choice: a number of minutes, "forever" or "clear".
struct MuteChoice
{
    QString key;
    std::optional<qint64> minutes; // none for "forever" and "clear"
    QString labelKey;
    QString successKey;
};
[[nodiscard]] const QList<MuteChoice>& muteChoices();

// The `mutedUntil` to send for a choice at `now`: now plus the minutes as ISO 8601 UTC text;
// for "forever" now plus 100 years of 365 days; for "clear" null. Nothing for an unknown key.
[[nodiscard]] std::optional<QJsonValue> mutedUntil(const QString& choiceKey, const QDateTime& now);

} // namespace nivola::client
